#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/files/regular_file.h"
#include "platform/plist/property_list.h"

namespace wm {

namespace {

PlistDocument fileFailure(PlistStatus status, int error = 0) {
  PlistDocument document;
  document.status = status;
  if (error != 0) document.detail = std::error_code(error, std::generic_category()).message();
  return document;
}

}  // namespace

PlistDocument readPropertyListFile(const std::string& path, const PlistLimits& limits) {
  const OpenedFile file = openRegularFile(path, /*followLinks=*/true);
  switch (file.status) {
    case OpenStatus::ok: break;
    case OpenStatus::missing: return fileFailure(PlistStatus::noFile);
    case OpenStatus::link:
    case OpenStatus::notRegular: return fileFailure(PlistStatus::notRegularFile);
    case OpenStatus::failed: return fileFailure(PlistStatus::unreadable, file.error);
  }
  if (file.size > limits.maxBytes) return fileFailure(PlistStatus::tooLarge);

  // The file may change while it is read: never keep more than maxBytes + 1 bytes.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(file.size));
  char chunk[65536];
  for (;;) {
    const std::int64_t got = readUpTo(file.handle, chunk, sizeof chunk);
    if (got < 0) return fileFailure(PlistStatus::unreadable, errno);
    if (got == 0) break;
    if (bytes.size() + static_cast<std::uint64_t>(got) > limits.maxBytes) {
      return fileFailure(PlistStatus::tooLarge);
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return parsePropertyList(bytes, limits);
}

}  // namespace wm
