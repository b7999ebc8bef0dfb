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
#include "print/filter_ending.h"
#include "print/job_watermark.h"
#include "print/message_text.h"
#include "print/watermark_request.h"

namespace wm {

// What CUPS gives a filter.
struct FilterInvocation {
  std::vector<std::string> args;                // job user title copies options [file]
  std::optional<std::string> ppdPath;           // $PPD
  std::optional<std::string> finalContentType;  // $FINAL_CONTENT_TYPE
  std::optional<std::string> printer;           // $PRINTER: the queue's name
  std::time_t startedAt = 0;                    // when the filter started ({date} and {time})
  int input = 0;                                // the document when there is no file argument
  int output = 1;

  // The job's document comes as a file argument (CUPS names the spool file when the filter is the
  // job's first), not on `input`.
  bool documentIsFile() const { return args.size() == 6; }
};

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

// Checks the arguments (`program` names the filter in the usage line), reads the PPD, decides the
// request and loads its entries. Says what the job asks for (INFO: on success, ERROR: on
// failure) through `log`. On failure, the filter ends with stopJob(JobStop::notStarted, ...).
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
