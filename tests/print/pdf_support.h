// What the PDF step's tests share: small PDFs written object by object (pages of any box,
// rotation, user unit, resources and content), build/pdftowatermark run as CUPS runs it (under
// strace when asked), Ghostscript's 8-bit gray rendering of each page at a resolution, and the
// gray pages it gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wm::test {

// A PDF written object by object: add() numbers the objects from 1 in the order given.
class PdfBuilder {
 public:
  // Adds an object (a dictionary, array, ... as PDF text) and returns its number.
  int add(const std::string& body);
  // Adds a stream with this dictionary text (without /Length) and these bytes.
  int addStream(const std::string& dictionary, const std::string& bytes);
  // Reserves a number for an object given later with set().
  int reserve();
  void set(int number, const std::string& body);
  // The whole file, with /Root `root` and a cross-reference table.
  std::string finish(int root, const std::string& extraTrailer = {}) const;

 private:
  std::vector<std::string> objects_;
};

// One page of simplePdf: its dictionary's entries besides /Type, /Parent, /Contents (for
// instance "/MediaBox [0 0 595 842] /Rotate 90") and its content.
struct PdfPageSpec {
  std::string entries;
  std::string content;
};
// A PDF of these pages under one page tree node whose own entries are `treeEntries`.
std::string simplePdf(const std::vector<PdfPageSpec>& pages, const std::string& treeEntries = {});

// A page written to hide what is drawn after it, and whether its black square (1 to 3 inches in
// from its bottom-left corner) still shows when the page is printed.
struct HostilePage {
  std::string what;
  bool squareShows = true;
};
// A Letter PDF of such pages: content that ends inside a string, a hex string, a dictionary, an
// array, a comment or inline image data glued to its EI, that restores more than it saves or
// leaves a clip, that does not inflate, that spans two streams; a printable stamp that paints the
// page white, an annotation without an appearance, resources that refer to themselves.
struct HostilePdf {
  std::string bytes;
  std::vector<HostilePage> pages;
};
HostilePdf hostilePdf();

struct ToolRun {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
  std::vector<std::string> lines(const std::string& prefix) const;
};

// Where a filter's output goes: a file, a device that is always full, or a pipe whose reader
// has gone.
enum class FilterOutput { file, full, closedPipe };

struct PdfFilterCall {
  std::string options;                   // argument 5
  std::optional<std::string> ppd;        // $PPD
  std::optional<std::string> tmpdir;     // $TMPDIR (unset when absent)
  std::string input;                     // a file: standard input, or...
  bool inputAsFileArgument = false;      // ...argument 6
  std::optional<std::string> straceLog;  // run under strace -f, its log written here
  FilterOutput output = FilterOutput::file;
  std::string program = "pdftowatermark";  // or pstowatermark, in the build folder
};

// Runs build/pdftowatermark (or the call's program) as CUPS does, its output and messages kept
// in `folder`.
ToolRun runPdfFilter(const std::string& folder, const PdfFilterCall& call);

// Runs a program (found on PATH) with standard input from /dev/null.
ToolRun runTool(const std::vector<std::string>& argv);

// A page in 8-bit gray, top row first.
struct GrayImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t at(std::int32_t x, std::int32_t y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// Ghostscript's rendering of pages [first, last] of `pdf` at `dpi`, in 8-bit gray, of the
// CropBox, as the pages are turned to be read. Empty when Ghostscript fails (`why` says why).
std::vector<GrayImage> renderWithGhostscript(const std::string& pdf, int dpi, int first, int last,
                                             std::string* why);

// The same by poppler's pdftoppm (as poppler's pdftops and the printers that take PDF render).
std::vector<GrayImage> renderWithPoppler(const std::string& pdf, int dpi, int first, int last,
                                         std::string* why);

bool haveProgram(const std::string& name);

}  // namespace wm::test
