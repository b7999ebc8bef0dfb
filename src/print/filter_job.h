// What both print filters do before they read a page: take CUPS' arguments and environment, read
// the queue's PPD, decide which watermark the job asks for, and load its settings entries. Both
// filters report through one message function, so that every line that carries outside text is
// escaped and bounded, and end with the same statuses.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/result.h"
#include "print/back_side.h"
#include "print/job_watermark.h"
#include "print/message_text.h"
#include "print/watermark_request.h"

namespace wm {

// A filter's exit status.
enum FilterStatus : int {
  kFilterDone = 0,         // every page written (with its watermark, or unchanged when none)
  kFilterNoWatermark = 1,  // the job's watermark cannot be drawn, the PPD cannot be read, or
                           // the filter was called with the wrong arguments
  kFilterBadInput = 2,     // the input cannot be read, or is damaged or cut short
  kFilterNotWritten = 3,   // the output could not be written
};

// What CUPS gives a filter.
struct FilterInvocation {
  std::vector<std::string> args;                // job user title copies options [file]
  std::optional<std::string> ppdPath;           // $PPD
  std::optional<std::string> finalContentType;  // $FINAL_CONTENT_TYPE
  std::optional<std::string> printer;           // $PRINTER: the queue's name
  std::time_t startedAt = 0;                    // when the filter started ({date} and {time})
  int input = 0;                                // the document when there is no file argument
  int output = 1;
};

// Receives each message: its kind and its text (outside text in it already escaped by
// outsideText or quotedText). The programs write messageLine(level, text) to standard error;
// tests collect them.
using FilterLog = std::function<void(MessageLevel level, std::string_view text)>;

// The job as both filters see it before the first page.
struct FilterJob {
  WatermarkRequest request;
  std::optional<JobWatermark> watermark;  // when the request asks for any
  BackSideRule backSide;                  // how the queue turns back sides in raster
  std::optional<std::string> pdfDrawing;  // *WatermarkPdfDrawing, as the PPD says it
  std::int32_t resolution = 300;          // dots per inch the pages are printed at
                                          // (device_resolution.h)
  std::optional<PpdPageSize> pageSize;    // the job's page size, as the PPD marks it
};

// The filter's status for a failure: kFilterBadInput for damaged input (rasterDamaged,
// pdfDamaged), kFilterNotWritten for fileNotWritten, kFilterNoWatermark for every other.
int filterStatusFor(const Failure& failure);

// Checks the arguments (`program` names the filter in the usage line), reads the PPD, decides the
// request and loads its entries. Says what the job asks for (INFO: on success, ERROR: on
// failure) through `log`. On failure, the filter ends with filterStatusFor(the failure).
Result<FilterJob> startFilterJob(const FilterInvocation& invocation, std::string_view program,
                                 const FilterLog& log);

// Opens the job's document: the file argument when there is one (closed by the owner), else the
// invocation's input. Fails with fileUnreadable and the system's words.
class JobInput {
 public:
  JobInput() = default;
  JobInput(const JobInput&) = delete;
  JobInput& operator=(const JobInput&) = delete;
  JobInput(JobInput&& other) noexcept;
  JobInput& operator=(JobInput&&) = delete;
  ~JobInput();
  static Result<JobInput> open(const FilterInvocation& invocation);
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool owned_ = false;
};

}  // namespace wm
