// How a print filter ends a job it cannot finish, decided here alone: each kind of stop has its
// exit status (the one the filters' man pages list) and the words of its ERROR: line. Every
// filter's failing return goes through stopJob.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "errors/result.h"
#include "print/message_text.h"

namespace wm {

// A filter's exit status.
enum FilterStatus : int {
  kFilterDone = 0,         // every page written (with its watermark, or unchanged when none)
  kFilterNoWatermark = 1,  // the job's watermark cannot be drawn, the PPD cannot be read, or
                           // the filter was called with the wrong arguments
  kFilterBadInput = 2,     // the input cannot be read, or is damaged or cut short
  kFilterNotWritten = 3,   // the output could not be written
};

// Receives each message: its kind and its text (outside text in it already escaped by
// outsideText or quotedText). The programs write messageLine(level, text) to standard error;
// tests collect them.
using FilterLog = std::function<void(MessageLevel level, std::string_view text)>;

// Why a job stops.
enum class JobStop {
  notStarted,        // the arguments, the PPD or the watermark's settings (said as they failed)
  inputUnreadable,   // the job's document cannot be read
  inputDamaged,      // the job's document is damaged or cut short at a page
  spoolUnwritable,   // the private copy of a document read from standard input cannot be made
  outputUnwritable,  // the filter's output cannot be written
  notDrawable,       // the job's watermark cannot be drawn on a page
  noPagesFound,      // no page of the job's PostScript is marked (%%Page:): none can be drawn on
  outOfMemory,       // memory ran out on a page
};

// Where a job stopped: what the filter reads ("PDF", "PostScript", "raster") and the page (1 up;
// 0 when the stop belongs to no page).
struct StopPlace {
  std::string_view document;
  std::uint64_t page = 0;
};

// The status for a stop: the failure's own code decides where it says more than the stop (out
// of memory: 1; an output that cannot be written: 3; damaged input: 2), else the stop's kind.
int jobStopStatus(JobStop stop, Error code);

// The ERROR: line's words for a stop, the reading and writing libraries' words escaped as
// outside text; empty for notStarted (said as it failed).
std::string jobStopWords(JobStop stop, const StopPlace& place, std::string_view words);

// Says why the job stops (once, through `log`) and gives the filter's status.
int stopJob(const FilterLog& log, JobStop stop, const StopPlace& place, const Failure& failure);

}  // namespace wm
