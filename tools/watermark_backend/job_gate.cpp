#include "job_gate.h"

#include "filter_steps.h"
#include "ppd_text.h"
#include "ppd_watermark.h"
#include "print/message_text.h"
#include "step_routes.h"

namespace wm::queue {

namespace {

// The types under which a document reaches the printer as it was sent.
bool isRawType(const std::string& type) {
  const std::string key = mimeTypeKey(type);
  return key == "application/vnd.cups-raw" || key == "application/octet-stream";
}

}  // namespace

std::optional<std::string> whyJobRefused(const std::string& ppd, const JobFacts& job) {
  const WatermarkState state = readWatermarkState(ppd);
  if (state.unreadable) {
    return "the queue's PPD cannot be read as CUPS reads it (" + *state.unreadable +
           "), so whether its watermark is required cannot be known; run \"watermark-queue "
           "enable\" on the queue again";
  }
  if (!state.enabled || state.damaged || !state.required) {
    return std::string(
        "the queue's device goes through the watermark backend, but its PPD does not require a "
        "watermark; run \"watermark-queue enable\" on the queue again (with or without "
        "--require) to put the two in order");
  }
  if (job.fileArgument || isRawType(job.contentType) || isRawType(job.finalContentType)) {
    return "this queue requires a watermark on every page, and a raw job (" +
           quotedText(job.contentType) +
           ") would reach the printer without one; print the document without -o raw";
  }
  // Without it cupsd starts the backend for a job's first document only and pipes the later
  // ones into it, unchecked.
  if (!state.singleFile) {
    return std::string(
        "this queue requires a watermark on every page, but its PPD lets cupsd send a job's "
        "later documents to the printer without this check (it lacks *cupsSingleFile: True); "
        "run \"watermark-queue enable --require\" on the queue again");
  }
  if (mimeTypeKey(job.contentType) == kCommandType) {
    return std::nullopt;  // printer commands are not pages
  }
  const PpdText text = readPpdText(ppd);
  if (const auto route = unwatermarkedRoute(text)) {
    return "this queue requires a watermark on every page, but its PPD's line " +
           quotedText(*route) +
           " lets documents reach the printer without a watermark step; run "
           "\"watermark-queue enable --require\" on the queue again";
  }
  // The last filter's type must be one that only a line through a watermark step delivers.
  if (!finalTypePassesStep(text, {job.contentType, job.finalContentType, job.printer})) {
    return "this queue requires a watermark on every page, and the job's filters ended in " +
           quotedText(job.finalContentType) +
           ", which no watermark step of the queue's PPD delivers; run \"watermark-queue "
           "enable --require\" on the queue again";
  }
  return std::nullopt;
}

}  // namespace wm::queue
