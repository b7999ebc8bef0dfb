/*
 * Reads the files under the server's root folder for what they tell of its queues: the device URI
 * saved for one, how long to wait until a change is saved, and which queues still carry the
 * watermark. The functions work on the files alone, without a connection to the server, and keep
 * no state between calls. An unreadable configuration file leads to a default or a shorter answer,
 * while a ppd folder that cannot be opened is a Failure.
 */
#include "server_files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "device_uri.h"
#include "platform/files/regular_file.h"
#include "ppd_watermark.h"
#include "queue/cups_server.h"

namespace wm::queue {

namespace {

constexpr std::size_t kConfigLimit = 16u << 20;
constexpr std::size_t kPpdLimit = 64u << 20;

// A time value of cupsd.conf in seconds: a number with an optional unit (s, m, h, d, w).
int seconds(const std::string& value) {
  char* end = nullptr;
  const long number = std::strtol(value.c_str(), &end, 10);
  // Text without a leading number also ends here, as strtol then gives 0.
  if (number <= 0) return 0;
  const char unit = end ? *end : '\0';
  const long scale = unit == 'm'   ? 60
                     : unit == 'h' ? 3600
                     : unit == 'd' ? 24 * 3600
                     : unit == 'w' ? 7 * 24 * 3600
                                   : 1;
  // "5m" gives 5 * 60 = 300. The inner cap limits the number before it is scaled, the outer one
  // the result: "2w" is 1209600 and becomes 1000000.
  return static_cast<int>(std::min(std::min(number, 1000000L) * scale, 1000000L));
}

}  // namespace

SavedDevice savedDevice(const std::string& root, const std::string& queue) {
  SavedDevice saved;
  Result<std::string> text = readWholeFile(root + "/printers.conf", kConfigLimit);
  // A server without queues may have written no printers.conf yet.
  saved.readable = text.ok() || text.error() == Error::fileMissing;
  if (!text) return saved;
  bool inQueue = false;
  for (const auto& [name, value] : configDirectives(*text)) {
    if (name == "<Printer" || name == "<DefaultPrinter") {
      // For "<Printer Office>" the value is "Office>", so the bracket is cut off before the exact
      // comparison; "Office2" does not match.
      inQueue = !value.empty() && value.back() == '>' && value.substr(0, value.size() - 1) == queue;
    } else if (name == "</Printer>" || name == "</DefaultPrinter>") {
      inQueue = false;
    } else if (inQueue && name == "DeviceURI") {
      saved.uri = value;
      break;
    }
  }
  return saved;
}

int deviceSaveSeconds(const std::string& root) {
  constexpr int kLoop = 2;     // cupsd looks at its timers about once a second
  constexpr int kLimit = 120;  // a longer interval is waited for no more than this
  int interval = 30;
  if (Result<std::string> text = readWholeFile(root + "/cupsd.conf", kConfigLimit); text) {
    for (const auto& [name, value] : configDirectives(*text)) {
      // The last such line of the file wins; without one, or without a readable file, the 30 above
      // stands.
      if (name == "DirtyCleanInterval") interval = seconds(value);
    }
  }
  // An interval of 300 is cut to 120 and gives 122; an interval of 0 still gives 2.
  return std::clamp(interval, 0, kLimit) + kLoop;
}

Result<std::vector<std::string>> queuesWithWatermarkFiles(const std::string& root) {
  const std::filesystem::path folder = std::filesystem::path(root) / "ppd";
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return Failure(Error::fileUnreadable, folder.string() + ": " + ec.message());
  std::vector<std::string> queues;
  for (const auto& entry : it) {
    const std::filesystem::path& path = entry.path();
    // The suffix must be the last one: "Office.ppd" counts as queue "Office", "Office.ppd.O" is
    // passed over.
    if (path.extension() != ".ppd" || !entry.is_regular_file(ec)) continue;
    Result<std::string> ppd = readWholeFile(path.string(), kPpdLimit);
    if (ppd && hasWatermarkEdits(*ppd)) queues.push_back(path.stem().string());
  }
  // Queues whose device goes through the watermark backend, when printers.conf can be read.
  if (Result<std::string> conf = readWholeFile(root + "/printers.conf", kConfigLimit); conf) {
    std::string queue;
    for (const auto& [name, value] : configDirectives(*conf)) {
      if ((name == "<Printer" || name == "<DefaultPrinter") && !value.empty()) {
        queue = value.substr(0, value.size() - 1);
      } else if (name == "DeviceURI" && isWatermarkDeviceUri(value) && !queue.empty()) {
        queues.push_back(queue);
      }
    }
  }
  // A queue can be found by both its PPD and its device; sorting puts equal names side by side,
  // which unique needs.
  std::sort(queues.begin(), queues.end());
  queues.erase(std::unique(queues.begin(), queues.end()), queues.end());
  return queues;
}

}  // namespace wm::queue
