/*
 * Reads a regular file into memory chunk by chunk under a byte limit, then parses it; any earlier
 * failure returns a document with only its status set.
 */
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/files/regular_file.h"
#include "platform/plist/property_list.h"

namespace wm {

namespace {

PlistDocument fileFailure(Failure failure) {
  PlistDocument document;
  document.status = std::move(failure);
  return document;
}

}  // namespace

PlistDocument readPropertyListFile(const std::string& path, const PlistLimits& limits) {
  const Result<OpenedFile> file = openRegularFile(path, /*followLinks=*/true);
  if (!file) return fileFailure(file.failure());
  if (file->size > limits.maxBytes) return fileFailure(Error::fileTooLarge);

  // The file may change while it is read: never keep more than maxBytes + 1 bytes.
  std::string bytes;
  // The size check above caps this reservation at maxBytes.
  bytes.reserve(static_cast<std::size_t>(file->size));
  char chunk[65536];
  for (;;) {
    const std::int64_t got = readUpTo(file->handle, chunk, sizeof chunk);
    if (got < 0) return fileFailure(Failure(Error::fileUnreadable, std::strerror(errno)));
    if (got == 0) break;
    // Tested before appending, so a file that grew cannot overrun: with maxBytes 100000, a second
    // full chunk would make 131072 and is refused.
    if (bytes.size() + static_cast<std::uint64_t>(got) > limits.maxBytes) {
      return fileFailure(Error::fileTooLarge);
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  // An empty file gets this far and comes back as plistEmpty.
  return parsePropertyList(bytes, limits);
}

}  // namespace wm
