#include "server_files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "device_uri.h"
#include "platform/files/regular_file.h"
#include "ppd_watermark.h"

namespace wm::queue {

namespace {

constexpr std::size_t kConfigLimit = 16u << 20;
constexpr std::size_t kPpdLimit = 64u << 20;

// The lines of a CUPS configuration file, each split into its directive and the rest.
std::vector<std::pair<std::string, std::string>> directives(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == '#') continue;
    const std::size_t e = line.find_first_of(" \t", b);
    std::string name = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
    std::string value;
    if (e != std::string::npos) {
      const std::size_t v = line.find_first_not_of(" \t", e);
      if (v != std::string::npos) value = line.substr(v);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    }
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

// A time value of cupsd.conf in seconds: a number with an optional unit (s, m, h, d, w).
int seconds(const std::string& value) {
  char* end = nullptr;
  const long number = std::strtol(value.c_str(), &end, 10);
  if (number <= 0) return 0;
  const char unit = end ? *end : '\0';
  const long scale = unit == 'm'   ? 60
                     : unit == 'h' ? 3600
                     : unit == 'd' ? 24 * 3600
                     : unit == 'w' ? 7 * 24 * 3600
                                   : 1;
  return static_cast<int>(std::min(std::min(number, 1000000L) * scale, 1000000L));
}

}  // namespace

std::string serverRoot() {
  if (const char* env = std::getenv("CUPS_SERVERROOT"); env && *env) return env;
  return "/etc/cups";
}

Result<std::string> readWholeFile(const std::string& path, std::size_t limit) {
  Result<OpenedFile> file = openRegularFile(path, true);
  if (!file) return file.failure();
  if (file->size > limit) return Error::fileTooLarge;
  std::string bytes(static_cast<std::size_t>(file->size), '\0');
  const std::int64_t n = readUpTo(file->handle, bytes.data(), bytes.size());
  if (n < 0) return Error::fileUnreadable;
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

SavedDevice savedDevice(const std::string& root, const std::string& queue) {
  SavedDevice saved;
  Result<std::string> text = readWholeFile(root + "/printers.conf", kConfigLimit);
  // A server without queues may have written no printers.conf yet.
  saved.readable = text.ok() || text.error() == Error::fileMissing;
  if (!text) return saved;
  bool inQueue = false;
  for (const auto& [name, value] : directives(*text)) {
    if (name == "<Printer" || name == "<DefaultPrinter") {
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
    for (const auto& [name, value] : directives(*text)) {
      if (name == "DirtyCleanInterval") interval = seconds(value);
    }
  }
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
    if (path.extension() != ".ppd" || !entry.is_regular_file(ec)) continue;
    Result<std::string> ppd = readWholeFile(path.string(), kPpdLimit);
    if (ppd && hasWatermarkEdits(*ppd)) queues.push_back(path.stem().string());
  }
  // Queues whose device goes through the watermark backend, when printers.conf can be read.
  if (Result<std::string> conf = readWholeFile(root + "/printers.conf", kConfigLimit); conf) {
    std::string queue;
    for (const auto& [name, value] : directives(*conf)) {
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

RunIdentity filterIdentity(const std::string& root) {
  RunIdentity id;
  Result<std::string> text = readWholeFile(root + "/cups-files.conf", kConfigLimit);
  if (!text) return id;
  for (const auto& [name, value] : directives(*text)) {
    if (name == "User" && !value.empty()) id.user = value;
    if (name == "Group" && !value.empty()) id.group = value.substr(0, value.find_first_of(" \t"));
  }
  return id;
}

}  // namespace wm::queue
