// wm-bench: measures whole passes of the renderer side by side with two floors (a white page
// written from a whole buffer, or from one block again and again), libvips and ImageMagick, each
// producing the same gray raster file. Run from the repository's top folder (bench/run does).
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "jobs.h"
#include "measure.h"
#include "raster_check.h"
#include "report.h"

namespace {

using namespace bench;

struct Options {
  std::string program;
  std::string baseline;  // another build of the renderer, measured beside it; empty: none
  std::string maker;     // wm-bench-picture, for jobs whose picture is made at bench time
  std::string floor;
  std::string preview;
  std::string work;
  std::string magickPolicyDir = "bench/imagemagick";
  std::string previews;  // folder for PNG previews of each tool's first output; empty: none
  std::string results;   // Markdown file; empty for none
  std::vector<std::string> jobs;
  std::vector<std::string> pages;
  std::vector<std::string> about;
  // Timed rounds per job. parseOptions() keeps it within 1 to 1000, and main() sizes the sample
  // list of each tool in each cell by it.
  int pairs = 7;
  // May be larger than pairs. There is no round beyond the last one, so with 5 here and 3 pairs
  // ImageMagick runs 3 times; the printed counts use the smaller of the two for that reason.
  int convertRuns = 1;
  int timeoutSeconds = 600;
};

void usage() {
  std::fprintf(
      stderr,
      "usage: wm-bench --program PATH --floor PATH --work DIR [options]\n"
      "  --baseline PATH    another build of the renderer, run beside it in every round\n"
      "  --maker PATH       wm-bench-picture, which makes the big-16384 job's picture\n"
      "  --pairs N          timed rounds per job (default 7)\n"
      "  --convert-runs N   rounds that also run ImageMagick (default 1; 0: never)\n"
      "  --jobs a,b         only these jobs (text, centre-200, centre-600, tile-200,\n"
      "                     tile-600, tile-1x1, big-16384)\n"
      "  --pages A4,A3      only these pages\n"
      "  --previews DIR     PNG preview of each tool's first output, per job and page (needs\n"
      "                     --preview PATH of watermark-preview)\n"
      "  --results FILE     also write the tables as Markdown\n"
      "  --magick-policy D  folder of the ImageMagick policy.xml (bench/imagemagick)\n"
      "  --timeout S        kill a tool's run after S seconds (default 600)\n"
      "  --about TEXT       a line for the results' header (repeatable)\n");
}

// Splits at commas and drops empty items: "A4,,A3," gives A4 and A3. A text of commas alone gives
// an empty list, which selectByName() takes as a request for everything.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// Accepts a whole number from 0 to 1000 and leaves *out untouched otherwise. "7x" fails because
// parsing stops before the end, and an empty text because nothing was parsed. A number too large
// for long comes back from strtol as the largest or smallest long, so the range test turns it down
// too.
bool parseCount(const char* text, int* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 1000) return false;
  *out = static_cast<int>(value);
  return true;
}

// Fills *o on top of its defaults and returns false on the first argument it cannot use; main()
// then prints the usage and exits with 2. An option given twice keeps its last value, except
// --about, which collects its lines.
bool parseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;  // every option takes a value
    // Stepping i here consumes the value, so a value that itself begins with "--" is taken as it
    // stands and not read as an option.
    const char* value = argv[++i];
    if (arg == "--program")
      o->program = value;
    else if (arg == "--baseline")
      o->baseline = value;
    else if (arg == "--maker")
      o->maker = value;
    else if (arg == "--floor")
      o->floor = value;
    else if (arg == "--preview")
      o->preview = value;
    else if (arg == "--work")
      o->work = value;
    else if (arg == "--magick-policy")
      o->magickPolicyDir = value;
    else if (arg == "--previews")
      o->previews = value;
    else if (arg == "--results")
      o->results = value;
    else if (arg == "--jobs")
      o->jobs = splitList(value);
    else if (arg == "--pages")
      o->pages = splitList(value);
    else if (arg == "--about")
      o->about.push_back(value);
    else if (arg == "--pairs") {
      // At least one timed round is needed, while --convert-runs below may be 0, which keeps
      // ImageMagick out of every round.
      if (!parseCount(value, &o->pairs) || o->pairs < 1) return false;
    } else if (arg == "--convert-runs") {
      if (!parseCount(value, &o->convertRuns)) return false;
    } else if (arg == "--timeout") {
      if (!parseCount(value, &o->timeoutSeconds) || o->timeoutSeconds < 1) return false;
    } else {
      return false;
    }
  }
  // The renderer, the floor program and the work folder have no defaults. Previews also need the
  // program that draws them, so a folder without it is turned down before the long run starts.
  return !o->program.empty() && !o->floor.empty() && !o->work.empty() &&
         (o->previews.empty() || !o->preview.empty());
}

// Copies the items named, in the order of the names and not of the table; a name given twice is
// taken twice and gets its own row or column of results. No names means all items. An unknown name
// is reported and ends the search, with *out perhaps partly filled, so the caller must stop on
// false.
template <typename T>
bool selectByName(const std::vector<T>& all, const std::vector<std::string>& names,
                  std::vector<T>* out) {
  if (names.empty()) {
    *out = all;
    return true;
  }
  for (const auto& name : names) {
    bool found = false;
    for (const auto& item : all) {
      if (item.name == name) {
        out->push_back(item);
        found = true;
      }
    }
    if (!found) {
      std::fprintf(stderr, "wm-bench: no job or page named %s\n", name.c_str());
      return false;
    }
  }
  return true;
}

std::string firstLineOf(const std::string& path, const std::string& prefix) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 can match only at the start of the line, so this is a starts-with test
    // that does not search the rest. An unreadable file gives no lines and so an empty result.
    if (prefix.empty() || line.rfind(prefix, 0) == 0) return line;
  }
  return {};
}

// Gives the value of a "name : value" line as found in /proc: "MemTotal:  16 kB" becomes "16 kB".
// A line without a colon comes back whole, and one with only blanks after the colon comes back
// empty.
std::string afterColon(const std::string& line) {
  const auto colon = line.find(':');
  if (colon == std::string::npos) return line;
  const auto start = line.find_first_not_of(" \t", colon + 1);
  return start == std::string::npos ? std::string() : line.substr(start);
}

std::string loadAverage() {
  std::istringstream in(firstLineOf("/proc/loadavg", ""));
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
  return text;
}

// Quotes an argument for a shell only where it needs it. Inside single quotes a quote cannot be
// escaped, so each one closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. An empty argument becomes '' so that it stays visible as an argument.
std::string quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" ()'\"%$&;|<>*?!") == std::string::npos) return arg;
  std::string out = "'";
  for (const char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The command as a shell line, with the private folder shown as $WORK and paths inside the
// repository relative to it.
std::string shownCommand(const ToolRun& run, const Command& command, const std::string& work) {
  std::string line;
  for (const auto& env : run.environment) line += quoted(env) + " ";
  for (const auto& arg : command.argv) line += quoted(arg) + " ";
  if (command.out == Stdout::raster) line += "(stdout: after the header)";
  if (command.out == Stdout::rasterPipe) line += "(stdout: piped, copied after the header)";
  // This comes after quoting, since the $ of $WORK would otherwise make quoted() put quotes round
  // each such path. It also comes before the current folder is removed below: a work folder inside
  // the repository would lose its leading part there and no longer match.
  for (std::size_t at = line.find(work); at != std::string::npos; at = line.find(work)) {
    line.replace(at, work.size(), "$WORK");
  }
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) != nullptr) {
    // The slash at the end belongs to the text removed, so /repo/bench/x shows as bench/x, and a
    // neighbour such as /repo2 is not cut.
    const std::string here = std::string(cwd) + "/";
    for (std::size_t at = line.find(here); at != std::string::npos; at = line.find(here)) {
      line.erase(at, here.size());
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The tool's name as part of a file name, for its log and its previews. toolName() gives the form
// for people, which holds spaces, colons and brackets.
std::string slug(Tool tool) {
  switch (tool) {
    case Tool::baseline:
      return "watermark-before";
    case Tool::floorStream:
      return "floor-stream";
    case Tool::floorBuffer:
      return "floor-buffer";
    case Tool::watermark:
      return "watermark";
    case Tool::vips:
      return "vips";
    case Tool::convert:
      return "convert";
  }
  return "tool";
}

// Round -1 is the warm-up. ImageMagick takes seconds where the others take tenths, so it skips
// the warm-up and runs only in the first rounds.
bool runsInRound(Tool tool, const Job& job, int round, const Options& o) {
  if (tool == Tool::baseline) return !o.baseline.empty();
  // With convertRuns at 1 only round 0 passes; the warm-up, being -1, fails the round >= 0 test.
  // The other tools run in every round, the baseline only when a path was given.
  return tool != Tool::convert || (job.magick && round >= 0 && round < o.convertRuns);
}

// Exit status of each tool that ran in one round.
using RoundStatuses = std::array<std::optional<int>, kToolCount>;

// One round of one job on one page: every tool once, in kToolOrder.
RoundStatuses runRound(const Setup& setup, const Options& o, const Job& job, const Page& page,
                       int round, Cell* cell) {
  // Starts with every entry empty. A tool that is skipped stays empty, which checkOutputs() tells
  // apart from one that ran and failed.
  RoundStatuses statuses;
  for (const Tool tool : kToolOrder) {
    if (!runsInRound(tool, job, round, o)) continue;
    const std::size_t t = toolIndex(tool);
    const ToolRun run = toolRun(setup, job, page, tool);
    const Measurement m = measureRun(run, setup.work + "/" + slug(tool) + ".log", o.timeoutSeconds);
    statuses[t] = m.status;
    // Keeps and prints only the first problem of a tool in this cell, so a tool that fails in each
    // round does not flood the output. Later failures still reach the samples through their
    // status.
    if (m.status != 0 && cell->problems[t].empty()) {
      cell->problems[t] = m.problem;
      // The log's name holds the tool but neither job nor page, so its first line is read now,
      // before the tool's next run uses the same file.
      const std::string log = firstLineOf(setup.work + "/" + slug(tool) + ".log", "");
      std::printf("  %s %s %s: %s%s%s\n", job.name.c_str(), page.name.c_str(), toolName(tool),
                  m.problem.c_str(), log.empty() ? "" : ": ", log.c_str());
    }
    // The warm-up must not get here: its round of -1 would turn into a huge index. Failed runs are
    // stored with their status, so that the report can count them.
    if (round >= 0) {
      cell->rounds[t][static_cast<std::size_t>(round)] = Sample{m.seconds, m.peakRssKiB, m.status};
    }
  }
  return statuses;
}

// After a round: checks the file of every tool that ran in it and has not been checked yet,
// against the renderer's page of this round, and makes its preview.
void checkOutputs(const Setup& setup, const Options& o, const Job& job, const Page& page,
                  const RoundStatuses& statuses, Cell* cell) {
  // The renderer's own entry decides whether its page can serve as the reference for the other
  // tools in this round.
  const auto& ours = statuses[toolIndex(Tool::watermark)];
  // /tmp/watermark holds this page only when the renderer's pass of this round succeeded.
  const bool haveReference = ours && *ours == 0;
  for (const Tool tool : kToolOrder) {
    const std::size_t t = toolIndex(tool);
    // The baseline's page is replaced by the renderer's right after it: not checked here.
    if (!statuses[t] || cell->checks[t] || tool == Tool::baseline) continue;
    // After a failed pass the file may be a page from an earlier run, so the renderer's check
    // stays open and a later round can still fill it. The other tools are checked even then, but
    // get no reference to compare with.
    if (tool == Tool::watermark && !haveReference) continue;
    const std::string path = outputPath(setup, tool);
    cell->checks[t] = checkRaster(path, page.width, page.height,
                                  haveReference && tool != Tool::watermark ? kRendererOutput : "");
    // Since a tool is checked once per job and page, it also gets at most one preview there, made
    // from that same file.
    if (!o.previews.empty() && cell->checks[t]->wellFormed) {
      const std::string png =
          o.previews + "/" + job.name + "-" + page.name + "-" + slug(tool) + ".png";
      captureOutput({o.preview, "--fit", "1200", path, png});
    }
  }
}

std::string machineSection(const Options& o, const std::string& loadBefore,
                           const std::string& loadAfter, const std::string& date) {
  std::string out;
  out += "- date: " + date + "\n";
  // /proc/cpuinfo repeats its entries for each processor; the first "model name" line stands for
  // all of them.
  out += "- cpu: " + afterColon(firstLineOf("/proc/cpuinfo", "model name")) + ", " +
         std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + " online (nproc)\n";
  out += "- memory: " + afterColon(firstLineOf("/proc/meminfo", "MemTotal")) + "\n";
  out += "- load average (1, 5, 15 min): " + loadBefore + " before, " + loadAfter + " after\n";
  for (const auto& line : o.about) out += "- " + line + "\n";
  out += "- rounds: 1 warm-up (checked, not timed), then " + std::to_string(o.pairs) +
         " timed; ImageMagick runs in the first " +
         std::to_string(std::min(o.convertRuns, o.pairs)) + " of the timed rounds only\n";
  return out;
}

// Fixed text for the results file, computed from nothing. It describes the tool order, the pairing
// of rounds and the commands built in jobs.cpp, so a change to any of these needs a change here.
const char* kMethod =
    "Each job runs on each page in rounds. Within a round the tools run one after another in\n"
    "the order floor: stream, watermark, vips, floor: buffer, convert, A4 then A3, so the\n"
    "renderer runs back to back with the streaming floor and with vips. Every ratio is the median\n"
    "over rounds of t_A / t_B from the same round (A3 / A4 too), so that drift of the shared\n"
    "machine cancels; the 1 % tile goal divides two medians. Wall time runs from the start of a\n"
    "tool's first command to the exit of its last; peak RSS is the largest that the kernel\n"
    "reported for any of its commands (multi-command pipelines: times summed, memory the max),\n"
    "the largest over the rounds. Runs that fail are left out and counted in the status.\n"
    "ImageMagick, seconds per run, skips the warm-up and runs only in the first timed rounds\n"
    "(--convert-runs) to keep the whole run within minutes; its numbers are for orientation.\n"
    "\n"
    "Every tool writes the same file: the 12-byte header (width, height, width) and the gray rows\n"
    "of the page. The renderer writes /tmp/watermark itself; the floors write a new file and\n"
    "rename it, as the renderer does; for vips and convert the harness opens the file, writes\n"
    "the header, and the last command's output follows it (vips saves raw rows to a link to\n"
    "/dev/stdout, read through a pipe, since it truncates the file it opens). vips and convert\n"
    "draw the same watermark as closely as their command lines allow: the text from the same\n"
    "font at the same pixel size and gray, baseline midpoint at the centre (positions computed\n"
    "once from `vips text`); pictures converted to gray and flattened on white, enlarged with a\n"
    "linear filter, or repeated with the tile grid at x = 20 mm. Neither tool draws a tile\n"
    "smaller than a pixel: for the 1 % tile of a 1 x 1 picture both repeat the pixel itself,\n"
    "which gives the same page (vips through a 256 x 256 block: repeating one pixel directly\n"
    "takes it seconds). ImageMagick fills the page with the logo as a pattern (-tile, -draw),\n"
    "several times faster than tile: for these tiles. It runs under bench/imagemagick/policy.xml,\n"
    "Debian's limits with more room for its pixel cache (an A3 page does not fit the stock\n"
    "limits). The command lines of every tool for the A4 page follow below.\n";

}  // namespace

// Exits with 2 for bad options or unknown names and with 1 when the setup or the results file
// fails. A tool that fails does not change the exit status: it shows up in the printed problems
// and in the tables.
int main(int argc, char** argv) {
  Options o;
  // Help is handled apart because parseOptions() expects a value after each option and would
  // reject a lone -h.
  if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
    usage();
    return 0;
  }
  if (!parseOptions(argc, argv, &o)) {
    usage();
    return 2;
  }
  std::vector<Job> jobs;
  std::vector<Page> pages;
  if (!selectByName(allJobs(), o.jobs, &jobs) || !selectByName(allPages(), o.pages, &pages)) {
    return 2;
  }
  // The result is not looked at, since the folder may well exist already. Only the last part of
  // the path is created.
  if (!o.previews.empty()) ::mkdir(o.previews.c_str(), 0755);

  Setup setup;
  setup.program = o.program;
  setup.baseline = o.baseline;
  setup.floor = o.floor;
  setup.work = o.work;
  char policy[4096];
  // ImageMagick gets this folder through its environment, so it is made absolute here. If it
  // cannot be resolved, the text is kept as given.
  setup.magickPolicyDir =
      ::realpath(o.magickPolicyDir.c_str(), policy) != nullptr ? policy : o.magickPolicyDir;
  // The vips commands write their last image through this link, so it has to exist before the
  // first round. symlink() fails on an existing name, hence the removal of a link left by an
  // earlier run.
  const std::string link = setup.work + "/stdout.raw";
  ::unlink(link.c_str());
  if (::symlink("/dev/stdout", link.c_str()) != 0) {
    std::fprintf(stderr, "wm-bench: cannot make %s\n", link.c_str());
    return 1;
  }
  // Needs setup.work and must come before any toolRun() for vips or ImageMagick on a text job,
  // because both place the text by these sizes. The sizes do not depend on the page, so one
  // measurement serves all.
  setup.text = measureVipsText(setup);
  for (const Job& job : jobs) {
    // Jobs whose picture lies in the repository need nothing made. With no --jobs list the
    // big-16384 job is selected as well, and the run then stops below unless --maker was given.
    if (job.generatedSide <= 0) continue;
    std::printf("wm-bench: making the %d x %d picture of %s\n", job.generatedSide,
                job.generatedSide, job.name.c_str());
    std::fflush(stdout);
    if (o.maker.empty() || !makeGeneratedPicture(setup, job, o.maker)) {
      std::fprintf(stderr, "wm-bench: cannot make the picture of %s (--maker)\n", job.name.c_str());
      return 1;
    }
  }

  const std::string date = utcNow();
  // Read after the pictures are made and just before the rounds, so that "before" and "after"
  // enclose the measured work.
  const std::string loadBefore = loadAverage();
  Results results;
  results.jobs = jobs;
  results.pages = pages;
  results.pairs = o.pairs;
  results.convertRuns = o.convertRuns;
  // One cell per job and page, addressed as cells[job][page] in the order selected. Each tool's
  // list gets one empty sample per timed round; runRound() fills those that ran, and the rest stay
  // empty, as for ImageMagick beyond its first rounds.
  results.cells.assign(jobs.size(), std::vector<Cell>(pages.size()));
  for (auto& row : results.cells) {
    for (auto& cell : row) {
      for (auto& samples : cell.rounds)
        samples.assign(static_cast<std::size_t>(o.pairs), std::nullopt);
    }
  }

  std::printf("wm-bench: %zu jobs x %zu pages, %d timed rounds (ImageMagick in %d)\n", jobs.size(),
              pages.size(), o.pairs, std::min(o.convertRuns, o.pairs));
  std::fflush(stdout);
  // Pages are the innermost loop of the timed rounds, so the A4 and A3 runs of one round lie close
  // together in time. The A3 / A4 ratios pair exactly these two, and a slow spell of the machine
  // then touches both.
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    for (std::size_t p = 0; p < pages.size(); ++p) {
      const RoundStatuses warmUp = runRound(setup, o, jobs[j], pages[p], -1, &results.cells[j][p]);
      // Must follow its round at once: output paths do not hold the page or job, so the next round
      // writes over the same files.
      checkOutputs(setup, o, jobs[j], pages[p], warmUp, &results.cells[j][p]);
    }
    for (int round = 0; round < o.pairs; ++round) {
      for (std::size_t p = 0; p < pages.size(); ++p) {
        const RoundStatuses statuses =
            runRound(setup, o, jobs[j], pages[p], round, &results.cells[j][p]);
        // Tools checked in the warm-up are passed over here. What remains is ImageMagick after its
        // first run, and any tool whose check is still open.
        checkOutputs(setup, o, jobs[j], pages[p], statuses, &results.cells[j][p]);
      }
    }
    std::printf("  %s done\n", jobs[j].name.c_str());
    std::fflush(stdout);
  }
  const std::string loadAfter = loadAverage();
  // The mode-2 passes left their placement hand-off behind; a later pass must not pick it up.
  ::unlink("/tmp/watermarkvalue");

  const Table passes = passesTable(results);
  const Table goals = goalsTable(results);
  const Table scaling = scalingTable(results);
  const Table checks = checksTable(results);
  std::printf(
      "\n%s\n%s\nA3 / A4 (median of paired ratios)\n%s\nOutputs (first run of each tool)\n%s",
      asText(passes).c_str(), asText(goals).c_str(), asText(scaling).c_str(),
      asText(checks).c_str());

  if (!o.results.empty()) {
    std::string md =
        "# Benchmark results\n\nWritten by `bench/run`; every number comes from one run.\n\n";
    md += "## Machine\n\n" + machineSection(o, loadBefore, loadAfter, date) + "\n";
    md += "## Passes\n\n";
    for (const Job& job : jobs) md += "- `" + job.name + "`: " + job.title + "\n";
    md += "- pages: A4 4960 x 7016, A3 7016 x 9921 pixels (600 dpi)\n\n";
    md += asMarkdown(passes) + "\n## Goals\n\n" + asMarkdown(goals);
    md +=
        "\n## A3 / A4\n\nMedian over rounds of the A3 time over the A4 time of the same round "
        "(the page has 2.00 x the pixels).\n\n" +
        asMarkdown(scaling);
    md +=
        "\n## Outputs\n\nEach tool's file from its first run (the warm-up round; ImageMagick's "
        "first timed round), against the renderer's page of the same round.\n\n" +
        asMarkdown(checks);
    md += "\n## Method\n\n" + std::string(kMethod) + "\n## Commands (A4)\n\n";
    for (const Job& job : jobs) {
      md += "`" + job.name + "`:\n\n```sh\n";
      for (const Tool tool : kToolOrder) {
        // Built again only to be shown; nothing runs here. The front of allPages() is A4, so the
        // commands are for that page even when only A3 was measured.
        const ToolRun run = toolRun(setup, job, allPages().front(), tool);
        for (const Command& command : run.commands)
          md += shownCommand(run, command, setup.work) + "\n";
      }
      md += "```\n\n";
    }
    std::ofstream out(o.results);
    out << md;
    // A file that could not be opened leaves the stream in a failed state as well, so this one
    // test covers opening and writing.
    if (!out) {
      std::fprintf(stderr, "wm-bench: cannot write %s\n", o.results.c_str());
      return 1;
    }
    std::printf("\nwritten: %s\n", o.results.c_str());
  }
  return 0;
}
