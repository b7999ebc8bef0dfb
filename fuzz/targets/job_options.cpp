// Fuzz target: what a job says and what its queue's PPD says, read as both filters read them. The
// input is a PPD (any bytes), then the job's options argument, then one byte: the options' length.
// Invariants beyond "no crash, leak, hang or undefined behaviour": every message line is one line
// under the limit, free of control bytes; without a PPD, a job's non-empty watermark-text and
// watermark-picture options are exactly the keys asked for.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "libcups_leaks.h"
#include "memory_file.h"
#include "message_checks.h"
#include "platform/cups/ppd_file.h"
#include "print/filter_job.h"
#include "print/watermark_request.h"
#include "queue/queue_contract.h"

namespace {

// A job option's asked key matches the option, or nothing when the option is absent or empty.
void checkKey(const std::optional<wm::RequestedWatermark>& asked,
              const std::optional<std::string>& option) {
  if (!option || option->empty()) {
    if (asked) std::abort();
    return;
  }
  if (!asked || asked->key != *option) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size - 1);
  const std::size_t optionBytes = std::min<std::size_t>(data[size - 1], bytes.size());
  const std::string_view ppd = bytes.substr(0, bytes.size() - optionBytes);
  const std::string options(bytes.substr(bytes.size() - optionBytes));

  const std::vector<wm::JobOption> parsed = wm::parseJobOptions(options);
  const wm::WatermarkRequest alone = wm::decideWatermarkRequest(parsed, wm::QueueWatermarks{});
  const std::optional<std::string> text = wm::findJobOption(parsed, wm::kTextOption);
  const std::optional<std::string> picture = wm::findJobOption(parsed, wm::kPictureOption);
  if (text || picture) {
    checkKey(alone.text, text);
    checkKey(alone.picture, picture);
  } else if (alone.any()) {
    std::abort();
  }

  static wm::fuzz::MemoryFile file;
  file.assign(reinterpret_cast<const std::uint8_t*>(ppd.data()), ppd.size());
  wm::FilterInvocation invocation;
  invocation.args = {"1", "fuzz", "title", "1", options};
  invocation.ppdPath = file.path();
  (void)wm::startFilterJob(invocation, "rastertowatermark", wm::fuzz::checkMessageLine);
  return 0;
}
