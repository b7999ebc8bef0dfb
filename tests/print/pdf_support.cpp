/*
 * Builds small PDF files as strings and runs programs for the tests, handing back exit status,
 * output text or gray page images. PdfBuilder collects the objects, and finish() writes them with
 * a cross-reference table of their real offsets; simplePdf() and hostilePdf() reserve the catalog
 * and page tree first, because pages and tree name each other. The programs go through run(),
 * which forks, redirects the three standard streams and waits for the child to end. The renderers
 * write PGM files into a temporary folder, and the pages are loaded into memory before the call
 * returns.
 */
#include "print/pdf_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "support/lines_starting_with.h"
#include "support/temp_dir.h"

// POSIX leaves it to the program to declare this; runPdfFilter() copies the environment from it.
extern char** environ;

namespace wm::test {

namespace {

// Runs argv (argv[0] by path, or found on PATH) with `env` replacing the environment when
// given; standard input from `input`, output and errors into files in `folder` (the output
// elsewhere when `output` says so).
ToolRun run(const std::vector<std::string>& argv, const std::vector<std::string>* env,
            const std::string& input, const std::string& folder,
            FilterOutput output = FilterOutput::file) {
  const std::string outPath = folder + "/tool.out";
  const std::string errPath = folder + "/tool.err";
  ToolRun result;
  const pid_t child = ::fork();
  // Without a child the caller gets ToolRun's initial status.
  if (child < 0) return result;
  if (child == 0) {
    const int in = ::open(input.c_str(), O_RDONLY);
    int out = -1;
    if (output == FilterOutput::file) {
      out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else if (output == FilterOutput::full) {
      // Each write to /dev/full fails with "no space left on device", which plays the part of a
      // full disk.
      out = ::open("/dev/full", O_WRONLY);
    } else {
      // A pipe whose reading end is already closed: a write raises SIGPIPE, or fails with EPIPE
      // where that signal is ignored. It is made after the fork, so the parent holds no reading
      // end that would keep it alive.
      int ends[2];
      if (::pipe(ends) == 0) {
        ::close(ends[0]);
        out = ends[1];
      }
    }
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit, not exit, so that the child does not flush output buffers or run exit handlers copied
    // from the test process. 127 is also what a shell returns for a command it cannot find.
    if (in < 0 || out < 0 || err < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // exec wants a null-terminated array of writable char pointers. They point into this copy,
    // which must therefore stay alive and unchanged until the call.
    std::vector<std::string> args = argv;
    std::vector<char*> a;
    for (std::string& s : args) a.push_back(s.data());
    a.push_back(nullptr);
    // execve does not search PATH, so a call that gives an environment must give argv[0] as a
    // path; execvp searches it and keeps the current environment.
    if (env != nullptr) {
      std::vector<std::string> e = *env;
      std::vector<char*> ep;
      for (std::string& s : e) ep.push_back(s.data());
      ep.push_back(nullptr);
      ::execve(a[0], a.data(), ep.data());
    } else {
      ::execvp(a[0], a.data());
    }
    ::_exit(127);
  }
  int status = 0;
  // Only a normal exit sets the status; a child ended by a signal leaves the initial value. The
  // wait also has to come before the files are read, or the output could be incomplete.
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  const std::vector<std::uint8_t> out = readBytes(outPath);
  const std::vector<std::uint8_t> err = readBytes(errPath);
  result.out.assign(out.begin(), out.end());
  result.err.assign(err.begin(), err.end());
  return result;
}

}  // namespace

// Object numbers start at 1, so the size after the push is the new object's number: the first
// body, at index 0, is object 1.
int PdfBuilder::add(const std::string& body) {
  objects_.push_back(body);
  return static_cast<int>(objects_.size());
}

int PdfBuilder::addStream(const std::string& dictionary, const std::string& bytes) {
  std::string d = dictionary;
  // "<< ... >>" gets its /Length before the closing brackets.
  const std::size_t close = d.rfind(">>");
  // The last ">>" is the outer one, so nested dictionaries are left alone. "<< >>" with five bytes
  // gets "/Length 5" inside. The length counts the bytes alone, without the line breaks around
  // them.
  d.insert(close, " /Length " + std::to_string(bytes.size()) + " ");
  return add(d + "\nstream\n" + bytes + "\nendstream");
}

// Hands out a number before the body is known, for objects that refer to each other or to
// themselves; the object stays null until set() replaces it.
int PdfBuilder::reserve() { return add("null"); }

void PdfBuilder::set(int number, const std::string& body) {
  // The number must come from add(), addStream() or reserve(); it is not checked here.
  objects_[static_cast<std::size_t>(number - 1)] = body;
}

std::string PdfBuilder::finish(int root, const std::string& extraTrailer) const {
  std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    // Taken just before the object is written, so the offset points at its number, as the table
    // requires.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // Entry 0 is the head of the free list, which is why the count here and /Size are one more than
  // the number of objects.
  out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[32];
    // An entry must be exactly 20 bytes, as readers find one by multiplying: ten digits, a space,
    // five digits, a space, n, a space and the line feed.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " +
         std::to_string(root) + " 0 R " + extraTrailer + " >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

// The catalog is object 1 and the tree object 2; each page then takes two numbers, its content
// first, so the first page is object 4 and the second object 6. The tree entries land on the page
// tree node, from which pages inherit attributes such as MediaBox.
std::string simplePdf(const std::vector<PdfPageSpec>& pages, const std::string& treeEntries) {
  PdfBuilder pdf;
  const int catalog = pdf.reserve();
  const int tree = pdf.reserve();
  std::string kids;
  for (const PdfPageSpec& page : pages) {
    const int content = pdf.addStream("<< >>", page.content);
    const int object = pdf.add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R " +
                               page.entries + " /Contents " + std::to_string(content) + " 0 R >>");
    kids += std::to_string(object) + " 0 R ";
  }
  pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
                    " " + treeEntries + " >>");
  return pdf.finish(catalog);
}

HostilePdf hostilePdf() {
  // A black square of two inches, one inch from the page's left and bottom edges.
  const std::string square = "0 g 72 72 144 144 re f ";
  // Narrows the clip to one point in the corner without a save before it, so whatever is drawn
  // later in the same graphics state hardly shows.
  const std::string clip = "0 0 1 1 re W n ";
  test::PdfBuilder pdf;
  const int catalog = pdf.reserve();
  const int tree = pdf.reserve();
  const std::string parent = " /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] ";
  // Keeps the object number beside the page's description, for the /Kids array written at the end.
  struct Page {
    HostilePage page;
    int number;
  };
  std::vector<Page> pages;
  // The extra entries are put straight before /Contents, and squareShows is passed on to the test
  // with the page's name.
  const auto page = [&](const std::string& what, const std::string& content,
                        const std::string& entries = {}, bool squareShows = true) {
    const int stream = pdf.addStream("<< >>", content);
    pages.push_back({{what, squareShows},
                     pdf.add("<< /Type /Page" + parent + entries + "/Contents " +
                             std::to_string(stream) + " 0 R >>")});
  };
  // One gray pixel of 8 bits is the single data byte A, with EI right after it. A scanner that
  // looks for white space before EI misses the end and takes the clip and the unmatched q for
  // image data.
  page("inline image data glued to its EI",
       square + "BI /W 1 /H 1 /BPC 8 /CS /G ID AEI " + clip + "q");
  // The string is never closed, so the two Q in it are text and not restores, and operators
  // appended after it would be swallowed as well.
  page("ends in a string", square + clip + "(Q Q");
  page("ends in a hex string", square + clip + "<51");
  page("ends in a dictionary", square + clip + "<< /Q");
  page("ends in an array", square + clip + "[ Q");
  page("ends in a comment", square + clip + "% Q");
  // There is no q to match these, so counting must cope with a depth below zero; the clip after
  // them still holds at the end.
  page("restores more than it saves", square + "Q Q Q " + clip);
  // Content whose stream does not inflate: passed on as it is stored, for the renderer to read
  // what it can.
  const int broken = pdf.addStream("<< /Filter /FlateDecode >>", "x\x9c not deflate data");
  pages.push_back(
      {{"a stream that does not inflate", false},
       pdf.add("<< /Type /Page" + parent + "/Contents " + std::to_string(broken) + " 0 R >>")});
  // A stamp that prints, whose appearance paints the whole page white.
  const int white = pdf.addStream("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] >>",
                                  "1 g 0 0 612 792 re f");
  const int stamp = pdf.add("<< /Type /Annot /Subtype /Stamp /F 4 /Rect [0 0 612 792] /AP << /N " +
                            std::to_string(white) + " 0 R >> >>");
  page("a printable stamp over the page", square, "/Annots [" + std::to_string(stamp) + " 0 R] ",
       false);
  // A square annotation without an appearance, which some renderers make one for.
  page("an annotation without an appearance", square,
       "/Annots [<< /Type /Annot /Subtype /Square /F 4 /Rect [0 0 612 792] /IC [1 1 1] "
       "/C [1 1 1] >>] ",
       true);
  // Resources whose XObject dictionary is themselves.
  const int selfish = pdf.reserve();
  // Following /XObject leads back to the same dictionary each time, so a walk over resources needs
  // a guard against cycles to end.
  pdf.set(selfish, "<< /XObject " + std::to_string(selfish) + " 0 R >>");
  page("resources that refer to themselves", square,
       "/Resources " + std::to_string(selfish) + " 0 R ");
  // One content split over two streams, the second left open.
  const int first = pdf.addStream("<< >>", square + clip);
  // A page's content streams are read as one, so the clip set in the first still holds when the
  // second ends inside its string.
  const int second = pdf.addStream("<< >>", "(Q");
  pages.push_back({{"content over two streams", true},
                   pdf.add("<< /Type /Page" + parent + "/Contents [" + std::to_string(first) +
                           " 0 R " + std::to_string(second) + " 0 R] >>")});
  std::string kids;
  HostilePdf out;
  // One loop fills both lists, so out.pages[i] describes page i + 1 of the PDF.
  for (const Page& p : pages) {
    kids += std::to_string(p.number) + " 0 R ";
    out.pages.push_back(p.page);
  }
  pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  pdf.set(tree,
          "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");

  out.bytes = pdf.finish(catalog);
  return out;
}

std::vector<std::string> ToolRun::lines(const std::string& prefix) const {
  return linesStartingWith(err, prefix);
}

ToolRun runPdfFilter(const std::string& folder, const PdfFilterCall& call) {
  std::vector<std::string> argv;
  // strace goes in front of the filter's own command line. It follows child processes, and its log
  // goes to a file so that the trace does not mix with the filter's messages on standard error.
  if (call.straceLog) {
    argv = {"/usr/bin/strace",
            "-f",
            "-qq",
            "-o",
            *call.straceLog,
            "-e",
            "trace=process,%file,memfd_create"};
  }
  argv.push_back(std::string(WM_BUILD_DIR) + "/" + call.program);
  // As CUPS calls a filter: the job's five arguments, and the file when there is one.
  for (const char* a : {"42", "tester", "a title", "1"}) argv.emplace_back(a);
  argv.push_back(call.options);
  if (call.inputAsFileArgument) argv.push_back(call.input);
  std::vector<std::string> env;
  std::optional<std::string> asan;  // ASAN_OPTIONS as given
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    // rfind from position 0 tests for a prefix. These variables are dropped so that the
    // surroundings of the test run do not reach the filter; PPD and TMPDIR come back only when the
    // call sets them.
    if (entry.rfind("PPD=", 0) == 0 || entry.rfind("TMPDIR=", 0) == 0 ||
        entry.rfind("FINAL_CONTENT_TYPE=", 0) == 0) {
      continue;
    }
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
      asan = entry.substr(13);
      continue;
    }
    env.push_back(entry);
  }
  // The sanitizer build's leak check cannot run under ptrace (strace).
  if (call.straceLog) {
    // Options are separated by colons and a later one wins, so detect_leaks=0 goes last: a given
    // "a=1" becomes "a=1:detect_leaks=0".
    env.push_back("ASAN_OPTIONS=" + (asan ? *asan + ":" : std::string()) + "detect_leaks=0");
  } else if (asan) {
    env.push_back("ASAN_OPTIONS=" + *asan);
  }
  if (call.ppd) env.push_back("PPD=" + *call.ppd);
  if (call.tmpdir) env.push_back("TMPDIR=" + *call.tmpdir);
  // With the file named as an argument, standard input is empty, so only that file can supply the
  // document.
  return run(argv, &env, call.inputAsFileArgument ? "/dev/null" : call.input, folder, call.output);
}

ToolRun runTool(const std::vector<std::string>& argv) {
  TempDir dir;
  return run(argv, nullptr, "/dev/null", dir.path().string());
}

bool haveProgram(const std::string& name) {
  // command is built into the shell, hence the sh. The name is pasted into the command line as it
  // is, so it must be a plain program name.
  return runTool({"sh", "-c", "command -v " + name}).status == 0;
}

namespace {

// A binary PGM file (P5, 8 bits); empty pixels when it is not one.
GrayImage readPgm(const std::string& path) {
  const std::vector<std::uint8_t> bytes = readBytes(path);
  // P5, comments, width, height, maxval, one white-space byte, the samples.
  std::size_t at = 0;
  std::vector<long> fields;
  while (fields.size() < 4 && at < bytes.size()) {
    if (bytes[at] == '#') {
      while (at < bytes.size() && bytes[at] != '\n') ++at;
    } else if (std::isspace(bytes[at])) {
      ++at;
    } else {
      std::string token;
      while (at < bytes.size() && !std::isspace(bytes[at])) token += static_cast<char>(bytes[at++]);
      // The first field is the P5 mark, kept as a 0 to hold its place; width and height are then
      // fields 1 and 2.
      fields.push_back(fields.empty() ? 0 : std::stol(token));
    }
  }
  // Exactly one byte is skipped after maxval, as a sample may itself have the value of a space or
  // line feed.
  ++at;
  GrayImage image;
  if (fields.size() == 4) {
    image.width = static_cast<std::int32_t>(fields[1]);
    image.height = static_cast<std::int32_t>(fields[2]);
    const std::size_t size =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    // A file cut short leaves the pixels empty, which readPages() takes as a page that was not
    // written.
    if (bytes.size() >= at + size)
      image.pixels.assign(bytes.begin() + static_cast<long>(at),
                          bytes.begin() + static_cast<long>(at + size));
  }
  return image;
}

// The pages a renderer wrote as PGM files named by `name(page)`, pages 1 to `count`.
template <typename Name>
std::vector<GrayImage> readPages(int count, const Name& name, const std::string& renderer,
                                 std::string* why) {
  std::vector<GrayImage> pages;
  for (int page = 1; page <= count; ++page) {
    GrayImage image = readPgm(name(page));
    if (image.pixels.empty()) {
      if (why) *why = renderer + " wrote no page " + std::to_string(page);
      // All pages or none: one missing page empties the result, so a caller need not check single
      // images.
      return {};
    }
    pages.push_back(std::move(image));
  }
  return pages;
}

}  // namespace

std::vector<GrayImage> renderWithGhostscript(const std::string& pdf, int dpi, int first, int last,
                                             std::string* why) {
  TempDir dir;
  const std::string pattern = dir.file("page-%d.pgm");
  ToolRun gs =
      runTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dUseCropBox", "-sDEVICE=pgmraw",
               "-r" + std::to_string(dpi), "-dFirstPage=" + std::to_string(first),
               "-dLastPage=" + std::to_string(last), "-sOutputFile=" + pattern, pdf});
  if (gs.status != 0) {
    if (why) *why = "gs failed: " + gs.err;
    return {};
  }
  // Ghostscript numbers its output files from 1 whatever the first page is: pages 3 to 5 arrive as
  // page-1 to page-3.
  return readPages(
      last - first + 1, [&](int page) { return dir.file("page-" + std::to_string(page) + ".pgm"); },
      "gs", why);
}

std::vector<GrayImage> renderWithPoppler(const std::string& pdf, int dpi, int first, int last,
                                         std::string* why) {
  TempDir dir;
  std::vector<GrayImage> pages;
  // One page a run, so that the file name does not depend on the page count's digits.
  for (int page = first; page <= last; ++page) {
    const std::string prefix = dir.file("page");
    const ToolRun run =
        runTool({"pdftoppm", "-gray", "-singlefile", "-r", std::to_string(dpi), "-f",
                 std::to_string(page), "-l", std::to_string(page), pdf, prefix});
    if (run.status != 0) {
      if (why) *why = "pdftoppm failed: " + run.err;
      return {};
    }
    // Each run writes the same file name, so the page has to be loaded before the next run
    // replaces it.
    std::vector<GrayImage> one = readPages(
        1, [&](int) { return prefix + ".pgm"; }, "pdftoppm", why);
    // readPages() has already filled in the reason.
    if (one.empty()) return {};
    pages.push_back(std::move(one.front()));
  }
  return pages;
}

}  // namespace wm::test
