// The watermark backend's decision for one document of a job on a queue whose watermark is
// required (cupsd starts the backend once per document there): a document reaches the printer
// only when it passed a watermark step. Raw jobs (`lp -o raw`, and
// any job that no filter touched) are refused, and so is every job while the queue's PPD leaves
// a way to the printer without a step, or whose last filter's type (FINAL_CONTENT_TYPE) no line
// through a step delivers. Pure: the PPD's text and what cupsd told the backend in,
// a reason out.
#pragma once

#include <optional>
#include <string>

namespace wm::queue {

// What cupsd tells a backend about the job it runs for.
struct JobFacts {
  std::string contentType;       // CONTENT_TYPE: the document's type as submitted
  std::string finalContentType;  // FINAL_CONTENT_TYPE: the type the filters hand on
  bool fileArgument = false;     // the backend was given the spool file: no filter ran
  std::string printer;           // PRINTER: the queue's name
};

// Nothing when the job may go to the printer; else why it may not, in words for the job's
// message (outside text escaped).
std::optional<std::string> whyJobRefused(const std::string& ppd, const JobFacts& job);

}  // namespace wm::queue
