#include "server_files.h"

#include <algorithm>
#include <filesystem>

#include "device_uri.h"
#include "platform/files/regular_file.h"
#include "ppd_watermark.h"
#include "queue/cups_server.h"

namespace wm::queue {

namespace {

constexpr std::size_t kConfigLimit = 16u << 20;
constexpr std::size_t kPpdLimit = 64u << 20;

}  // namespace

std::optional<std::string> savedDeviceUri(const std::string& root, const std::string& queue) {
  Result<std::string> text = readWholeFile(root + "/printers.conf", kConfigLimit);
  if (!text) return std::nullopt;
  bool inQueue = false;
  for (const auto& [name, value] : configDirectives(*text)) {
    if (name == "<Printer" || name == "<DefaultPrinter") {
      inQueue = !value.empty() && value.back() == '>' && value.substr(0, value.size() - 1) == queue;
    } else if (name == "</Printer>" || name == "</DefaultPrinter>") {
      inQueue = false;
    } else if (inQueue && name == "DeviceURI") {
      return value;
    }
  }
  return std::nullopt;
}

Result<std::vector<std::string>> queuesWithWatermarkFiles(const std::string& root) {
  const std::filesystem::path folder = std::filesystem::path(root) / "ppd";
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return Failure(Error::fileUnreadable, folder.string() + ": " + ec.message());
  std::vector<std::string> queues;
  for (const auto& entry : it) {
    const std::filesystem::path& path = entry.path();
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
  std::sort(queues.begin(), queues.end());
  queues.erase(std::unique(queues.begin(), queues.end()), queues.end());
  return queues;
}

}  // namespace wm::queue
