// The filter lines of a PPD as cupsd reads them (cupsFilter, cupsFilter2, cupsPreFilter), each
// value split as cupsd splits it, and the families of document types those lines name. Pure text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ppd_text.h"

namespace wm::queue {

// A MIME type as cupsd compares it: without regard to case ("Application/PDF" is
// "application/pdf"). Filter lines and the types cupsd names to a backend are read through it.
std::string mimeTypeKey(std::string type);

// One filter line, its value split as cupsd splits it (its types through mimeTypeKey).
struct FilterLine {
  std::size_t entry = 0;    // index into PpdText::entries
  std::string keyword;      // "cupsFilter", "cupsFilter2" or "cupsPreFilter"
  bool readable = false;    // false when cupsd cannot split the value (the rest is then empty)
  std::string source;       // "image/pwg-raster"
  std::string destination;  // cupsFilter2 only
  long cost = 0;
  std::string maxsize;  // "maxsize(N)" as written, cupsFilter2 only; may be empty
  std::string program;  // "-" passes the document on as it is

  bool passesThrough() const { return program == "-"; }
  // The line written afresh with another program: `*cupsFilter2: "SRC DST COST PROGRAM"`.
  std::string withProgram(const std::string& other) const;
};

// The filter lines of `ppd` with keyword cupsFilter, cupsFilter2 or cupsPreFilter, in file order.
std::vector<FilterLine> filterLines(const PpdText& ppd);

// The keyword of the lines cupsd takes a PPD's routes to the printer from: cupsFilter2 when the
// PPD has any such line (its cupsFilter lines are then ignored), else cupsFilter.
std::string usedFilterKeyword(const std::vector<FilterLine>& lines);

// True when `program` (a filter line's program, perhaps a path) runs one of the watermark steps.
bool isWatermarkProgram(const std::string& program);

// What a document of a MIME type is, as far as the watermark's routes go.
enum class TypeFamily {
  raster,      // CUPS, PWG and Apple raster
  pdf,         // application/pdf, and application/vnd.cups-pdf (pdftopdf's output)
  postscript,  // application/postscript and the PostScript CUPS makes of it
  command,     // printer commands (cleaning, self-test), which are not pages
  other,
};
TypeFamily typeFamily(const std::string& type);

// True for CUPS' raster types (CUPS, PWG and Apple raster).
inline bool isRasterType(const std::string& type) { return typeFamily(type) == TypeFamily::raster; }

inline constexpr char kCommandType[] = "application/vnd.cups-command";
// The PDF that pdftopdf writes, which every document on its way to PDF or PostScript becomes.
inline constexpr char kCupsPdfType[] = "application/vnd.cups-pdf";
inline constexpr char kCupsPostScriptType[] = "application/vnd.cups-postscript";

}  // namespace wm::queue
