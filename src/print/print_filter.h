// The CUPS filter rastertowatermark: reads a print job's raster page by page, draws the job's
// watermark into each page as its lines stream through, and writes the same kind of raster. It
// reports to CUPS on standard error with CUPS' prefixes (INFO:, WARNING:, ERROR:, DEBUG:, PAGE:)
// and ends with one of the statuses below.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wm {

enum FilterStatus : int {
  kFilterDone = 0,         // every page written (with its watermark, or unchanged when none)
  kFilterNoWatermark = 1,  // the job's watermark cannot be drawn, the PPD cannot be read, or
                           // the filter was called with the wrong arguments
  kFilterBadInput = 2,     // the input raster cannot be read, or is damaged or cut short
  kFilterNotWritten = 3,   // the output could not be written
};

// What CUPS gives a filter.
struct FilterInvocation {
  std::vector<std::string> args;                // job user title copies options [file]
  std::optional<std::string> ppdPath;           // $PPD
  std::optional<std::string> finalContentType;  // $FINAL_CONTENT_TYPE
  int input = 0;                                // the raster when there is no file argument
  int output = 1;
};

// Receives each message line (without its newline).
using FilterLog = std::function<void(std::string_view line)>;

// Runs the filter once and returns its status.
int runPrintFilter(const FilterInvocation& invocation, const FilterLog& log);

}  // namespace wm
