/*
 * Reduces the raw samples of each job, page and tool to medians, ranges, peaks and ratios, and
 * lays them out as tables of ready-made strings. The statistics skip samples that are missing or
 * have a nonzero status; when nothing is left they give an empty optional, which orDash prints as
 * "-". The table builders only read the Results and index cells[job][page] without a bounds check,
 * so cells must have an entry for each job and page. asText and asMarkdown know nothing but Table,
 * so rounding is settled before they run.
 */
#include "report.h"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

// snprintf stops at 63 characters plus the terminator, so a huge value is cut short instead of
// overrunning the buffer. 2.5 with 3 decimals gives "2.500".
std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string orDash(const std::optional<double>& value, int decimals) {
  return value ? fixed(*value, decimals) : "-";
}

// Takes its own copy, so sorting leaves the caller's order alone. There must be at least one
// value, since n = 0 would index before the start; both callers return early on an empty list. 4,
// 1, 3, 2 sorts to 1, 2, 3, 4 and gives 0.5 * (2 + 3) = 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// An empty optional is a round without a run. It is no success, but statusText does not count it
// as a failure either.
bool succeeded(const std::optional<Sample>& s) { return s && s->status == 0; }

// The reference points into r, so r must outlive it.
const std::vector<std::optional<Sample>>& samplesOf(const Results& r, std::size_t job,
                                                    std::size_t page, Tool tool) {
  return r.cells[job][page].rounds[toolIndex(tool)];
}

// Gives 0 when no run succeeded, so goalsTable asks successes() before it treats the result as a
// measurement.
std::int64_t peakRss(const std::vector<std::optional<Sample>>& samples) {
  std::int64_t peak = 0;
  for (const auto& s : samples) {
    if (succeeded(s)) peak = std::max(peak, s->peakRssKiB);
  }
  return peak;
}

double mib(std::int64_t kib) { return static_cast<double>(kib) / 1024.0; }

// "ok", or the first failing status with how many runs failed.
std::string statusText(const std::vector<std::optional<Sample>>& samples) {
  int failed = 0;
  int taken = 0;
  int firstStatus = 0;
  for (const auto& s : samples) {
    // Rounds without a run stay out of both counts: statuses 0, 2, none, 3 give "exit 2 (2/3)".
    if (!s) continue;
    ++taken;
    if (s->status != 0) {
      if (failed == 0) firstStatus = s->status;
      ++failed;
    }
  }
  // This also holds when nothing ran at all; passesTable leaves such tools out before it gets
  // here.
  if (failed == 0) return "ok";
  return "exit " + std::to_string(firstStatus) + " (" + std::to_string(failed) + "/" +
         std::to_string(taken) + ")";
}

// "fastest-slowest" of the successful runs.
std::string rangeText(const std::vector<std::optional<Sample>>& samples) {
  std::optional<double> low, high;
  for (const auto& s : samples) {
    if (!succeeded(s)) continue;
    // value_or starts both ends at the first successful sample, so no artificial start value can
    // leak into the range. 0.4 then 0.2 gives low 0.4, then 0.2, while high stays 0.4.
    low = std::min(low.value_or(s->seconds), s->seconds);
    high = std::max(high.value_or(s->seconds), s->seconds);
  }
  return low ? fixed(*low, 3) + "-" + fixed(*high, 3) : "-";
}

int successes(const std::vector<std::optional<Sample>>& samples) {
  return static_cast<int>(std::count_if(samples.begin(), samples.end(), succeeded));
}

// Gives the first job of that name, or nothing if it was not part of this run.
std::optional<std::size_t> jobIndex(const Results& r, const std::string& name) {
  for (std::size_t j = 0; j < r.jobs.size(); ++j) {
    if (r.jobs[j].name == name) return j;
  }
  return std::nullopt;
}

// The worst (largest) value of one goal over its cases, and where it occurred.
struct Worst {
  // Empty until a measured case arrives, which goalRow shows as "-" instead of a verdict.
  std::optional<double> value;
  std::string where;
  int unmeasured = 0;  // cases whose runs failed
  void take(const std::optional<double>& v, const std::string& place) {
    if (!v) {
      ++unmeasured;
      return;
    }
    // The strict comparison keeps the earliest place when two cases tie.
    if (!value || *v > *value) {
      value = v;
      where = place;
    }
  }
};

// The verdict uses the unrounded value and includes the limit itself: 2.004 against 2.00 prints
// "2.00" and still says "no". Unmeasured cases do not change the verdict; they are only counted
// beside the place, as in "job page; 2 not measured".
std::vector<std::string> goalRow(const std::string& goal, const std::string& limitText,
                                 double limit, const Worst& worst, int decimals) {
  std::string where = worst.where;
  if (worst.unmeasured > 0) {
    where += (where.empty() ? "" : "; ") + std::to_string(worst.unmeasured) + " not measured";
  }
  const std::string met = !worst.value ? "-" : (*worst.value <= limit ? "yes" : "no");
  return {goal, limitText, where.empty() ? "-" : where, orDash(worst.value, decimals), met};
}

}  // namespace

std::optional<double> medianSeconds(const std::vector<std::optional<Sample>>& samples) {
  std::vector<double> values;
  for (const auto& s : samples) {
    if (succeeded(s)) values.push_back(s->seconds);
  }
  if (values.empty()) return std::nullopt;
  return median(values);
}

// Index r must mean the same round in both lists. For a = 1, 6 and b = 2, 3 the ratios are 0.5 and
// 2, so the result is 1.25, where dividing the medians would give 3.5 / 2.5 = 1.4.
std::optional<double> pairedRatio(const std::vector<std::optional<Sample>>& a,
                                  const std::vector<std::optional<Sample>>& b) {
  std::vector<double> ratios;
  // Rounds beyond the shorter list have no partner and are ignored.
  for (std::size_t r = 0; r < std::min(a.size(), b.size()); ++r) {
    // A zero time in b would make the division meaningless, so that round is dropped too.
    if (succeeded(a[r]) && succeeded(b[r]) && b[r]->seconds > 0) {
      ratios.push_back(a[r]->seconds / b[r]->seconds);
    }
  }
  if (ratios.empty()) return std::nullopt;
  return median(ratios);
}

// The headers fix the number of columns: extra cells in a row are dropped and missing ones are
// printed as blanks. Widths count bytes, so text outside ASCII may not line up.
std::string asText(const Table& table) {
  std::vector<std::size_t> widths(table.headers.size(), 0);
  for (std::size_t c = 0; c < widths.size(); ++c) widths[c] = table.headers[c].size();
  for (const auto& row : table.rows) {
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
      widths[c] = std::max(widths[c], row[c].size());
    }
  }
  auto line = [&](const std::vector<std::string>& cells) {
    std::string out;
    for (std::size_t c = 0; c < widths.size(); ++c) {
      const std::string cell = c < cells.size() ? cells[c] : "";
      // The sizes are unsigned; the min keeps the subtraction from wrapping around.
      const std::string pad(widths[c] - std::min(widths[c], cell.size()), ' ');
      // numeric may be shorter than headers; a column without an entry is left-aligned.
      const bool right = c < table.numeric.size() && table.numeric[c];
      out += (c == 0 ? "" : "  ") + (right ? pad + cell : cell + pad);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out + "\n";
  };
  std::string out = line(table.headers);
  for (const auto& row : table.rows) out += line(row);
  return out;
}

std::string asMarkdown(const Table& table) {
  // A bar inside a cell would end the cell.
  auto cellText = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      if (c == '|') out += '\\';
      out += c;
    }
    return out;
  };
  std::string out = "|";
  // Each cell brings its own closing bar and the row its opening one, so cells a and n become "| a
  // | n |". Unlike asText, rows are not padded or cut, so each row needs as many cells as there
  // are headers.
  auto addCell = [&out, &cellText](const std::string& text) {
    out += ' ';
    out += cellText(text);
    out += " |";
  };
  for (const auto& h : table.headers) addCell(h);
  out += "\n|";
  for (std::size_t c = 0; c < table.headers.size(); ++c) {
    out += c < table.numeric.size() && table.numeric[c] ? "---:|" : "---|";
  }
  out += "\n";
  for (const auto& row : table.rows) {
    out += "|";
    for (const auto& cell : row) addCell(cell);
    out += "\n";
  }
  return out;
}

Table passesTable(const Results& r) {
  Table t;
  t.headers = {"job",          "page",           "tool",   "median s", "range s",
               "peak RSS MiB", "x stream floor", "x vips", "runs",     "status"};
  t.numeric = {false, false, false, true, true, true, true, true, true, false};
  // With a baseline build, each tool's time also as a ratio to it, round by round.
  bool withBaseline = false;
  // Looks through all cells before any row is built, because the extra column must be in the
  // headers and in each row or in none of them.
  for (const auto& row : r.cells) {
    for (const Cell& cell : row) {
      for (const auto& s : cell.rounds[toolIndex(Tool::baseline)]) withBaseline |= s.has_value();
    }
  }
  if (withBaseline) {
    // Position 8 lies between "x vips" and "runs". Headers, numeric and the row insert below share
    // this offset, so moving a column means changing all three.
    t.headers.insert(t.headers.begin() + 8, "x before");
    t.numeric.insert(t.numeric.begin() + 8, true);
  }
  for (std::size_t j = 0; j < r.jobs.size(); ++j) {
    for (std::size_t p = 0; p < r.pages.size(); ++p) {
      const auto& floorSamples = samplesOf(r, j, p, Tool::floorStream);
      const auto& vipsSamples = samplesOf(r, j, p, Tool::vips);
      const auto& baselineSamples = samplesOf(r, j, p, Tool::baseline);
      for (const Tool tool : kToolOrder) {
        const auto& samples = samplesOf(r, j, p, tool);
        // A tool that never ran gets no row, while one whose runs all failed keeps its row with
        // dashes and the exit status.
        if (std::none_of(samples.begin(), samples.end(),
                         [](const std::optional<Sample>& s) { return s.has_value(); })) {
          continue;
        }
        t.rows.push_back({r.jobs[j].name, r.pages[p].name, toolName(tool),
                          orDash(medianSeconds(samples), 3), rangeText(samples),
                          fixed(mib(peakRss(samples)), 1),
                          orDash(pairedRatio(samples, floorSamples), 2),
                          orDash(pairedRatio(samples, vipsSamples), 2),
                          std::to_string(successes(samples)), statusText(samples)});
        if (withBaseline) {
          t.rows.back().insert(t.rows.back().begin() + 8,
                               orDash(pairedRatio(samples, baselineSamples), 2));
        }
      }
    }
  }
  return t;
}

// Walks jobs and pages once, feeding each measured or failed case to the Worst of its goal, and
// turns those into rows at the end.
Table goalsTable(const Results& r) {
  Worst vsVips, pictureVsFloor, textVsFloor, memory, a3VsA4, tinyTile, bigMemory;
  for (std::size_t j = 0; j < r.jobs.size(); ++j) {
    for (std::size_t p = 0; p < r.pages.size(); ++p) {
      const std::string place = r.jobs[j].name + " " + r.pages[p].name;
      const auto& ours = samplesOf(r, j, p, Tool::watermark);
      vsVips.take(pairedRatio(ours, samplesOf(r, j, p, Tool::vips)), place);
      std::optional<double> rss;
      // Left empty without a success, so the case counts as unmeasured; a peak of 0 would pass as
      // an excellent value.
      if (successes(ours) > 0) rss = mib(peakRss(ours));
      // Such jobs skip the floor and ordinary memory goals, but they still count in the vips goal
      // above and the page comparison below.
      if (r.jobs[j].generatedSide > 0) {
        // Decoding a picture of hundreds of megabytes is no page pass: its own goal.
        bigMemory.take(rss, place);
        continue;
      }
      const auto vsFloor = pairedRatio(ours, samplesOf(r, j, p, Tool::floorStream));
      (r.jobs[j].kind == JobKind::text ? textVsFloor : pictureVsFloor).take(vsFloor, place);
      memory.take(rss, place);
    }
    // Divides page 1 by page 0, so the "A3 / A4" label holds only while pages lists A4 first.
    if (r.pages.size() == 2) {
      a3VsA4.take(
          pairedRatio(samplesOf(r, j, 1, Tool::watermark), samplesOf(r, j, 0, Tool::watermark)),
          r.jobs[j].name);
    }
  }
  const auto tiny = jobIndex(r, "tile-1x1");
  for (const char* full : {"tile-200", "tile-600"}) {
    const auto other = jobIndex(r, full);
    // A job left out of the run is skipped altogether and not counted as unmeasured.
    if (!tiny || !other) continue;
    for (std::size_t p = 0; p < r.pages.size(); ++p) {
      const auto a = medianSeconds(samplesOf(r, *tiny, p, Tool::watermark));
      const auto b = medianSeconds(samplesOf(r, *other, p, Tool::watermark));
      std::optional<double> ratio;
      // Medians of 0.03 s and 0.025 s give 1.2. A missing median or a zero divisor leaves the
      // ratio empty, which take counts as unmeasured.
      if (a && b && *b > 0) ratio = *a / *b;
      tinyTile.take(ratio, std::string("vs ") + full + " " + r.pages[p].name);
    }
  }
  Table t;
  t.headers = {"goal for the renderer", "limit", "worst case", "value", "met"};
  t.numeric = {false, false, false, true, false};
  // Each limit is given twice, as text and as the number compared, so change both together. The
  // tests read rows by position, so new goals belong after the existing ones.
  t.rows.push_back(goalRow("time / vips, every pass", "<= 0.20", 0.20, vsVips, 2));
  t.rows.push_back(
      goalRow("time / streaming floor, picture passes", "<= 2.00", 2.0, pictureVsFloor, 2));
  t.rows.push_back(goalRow("time / streaming floor, text pass", "<= 2.50", 2.5, textVsFloor, 2));
  t.rows.push_back(goalRow("peak RSS, MiB", "<= 16", 16.0, memory, 1));
  t.rows.push_back(goalRow("time A3 / A4, same job", "<= 2.20", 2.2, a3VsA4, 2));
  t.rows.push_back(goalRow("time 1 % tile / 100 % tile (medians)", "<= 1.50", 1.5, tinyTile, 2));
  // The row appears only if a job with a generated picture was run, even if its runs failed.
  if (bigMemory.value || bigMemory.unmeasured > 0) {
    t.rows.push_back(
        goalRow("peak RSS, 16384 x 16384 picture at 5 %, MiB", "<= 64", 64.0, bigMemory, 1));
  }
  return t;
}

Table scalingTable(const Results& r) {
  Table t;
  t.headers = {"job"};
  t.numeric = {false};
  for (const Tool tool : kToolOrder) {
    t.headers.push_back(toolName(tool));
    t.numeric.push_back(true);
  }
  // The ratio needs exactly two pages; otherwise the table has headers but no rows.
  if (r.pages.size() != 2) return t;
  for (std::size_t j = 0; j < r.jobs.size(); ++j) {
    std::vector<std::string> row = {r.jobs[j].name};
    for (const Tool tool : kToolOrder) {
      // Each tool is compared with itself, page 1 over page 0; one that did not run shows "-".
      row.push_back(orDash(pairedRatio(samplesOf(r, j, 1, tool), samplesOf(r, j, 0, tool)), 2));
    }
    t.rows.push_back(row);
  }
  return t;
}

Table checksTable(const Results& r) {
  Table t;
  t.headers = {"job",
               "page",
               "tool",
               "file",
               "mean gray",
               "mean difference from watermark",
               "pixels more than 16 apart"};
  t.numeric = {false, false, false, false, true, true, true};
  for (std::size_t j = 0; j < r.jobs.size(); ++j) {
    for (std::size_t p = 0; p < r.pages.size(); ++p) {
      const Cell& cell = r.cells[j][p];
      for (const Tool tool : kToolOrder) {
        const auto& check = cell.checks[toolIndex(tool)];
        if (!check) continue;
        // The watermark output is what the others are compared with, so its own comparison columns
        // stay "-".
        const bool self = tool == Tool::watermark;
        std::string share = "-";
        // shareOff16 is a fraction: 0.25 prints as "25.00 %".
        if (!self && check->shareOff16) share = fixed(100.0 * *check->shareOff16, 2) + " %";
        t.rows.push_back({r.jobs[j].name, r.pages[p].name, toolName(tool),
                          check->wellFormed ? "ok" : check->problem,
                          check->wellFormed ? fixed(check->meanGray, 2) : "-",
                          self ? "-" : orDash(check->meanAbsDifference, 2), share});
      }
    }
  }
  return t;
}

}  // namespace bench
