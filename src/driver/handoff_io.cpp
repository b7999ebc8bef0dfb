/*
 * Writes, reads and removes whole files by path, turning failures into Status or Result errors.
 * Each function rejects unusable paths before touching the file system.
 */
#include "driver/handoff_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/regular_file.h"

namespace wm {

namespace {

bool usablePath(const std::string& path) {
  // A zero byte would end the path early in c_str(), so unlink would act on a different, shorter
  // name.
  return !path.empty() && path.find('\0') == std::string::npos;
}

}  // namespace

Status writeHandoffFile(const std::string& path, const void* data, std::size_t size) {
  if (!usablePath(path) || !writeFileAtomically(path, data, size)) return Error::fileNotWritten;
  return {};
}

Result<std::string> readHandoffFile(const std::string& path, std::size_t maxBytes) {
  if (!usablePath(path)) return Error::fileMissing;
  const Result<OpenedFile> file = openRegularFile(path, /*followLinks=*/false);
  if (!file) return file.failure();
  std::vector<char> buffer(maxBytes);
  const std::int64_t got = readUpTo(file->handle, buffer.data(), maxBytes);
  if (got < 0) return Failure(Error::fileUnreadable, std::strerror(errno));
  // The string takes the count actually read, so unused buffer space is left out.
  return std::string(buffer.data(), static_cast<std::size_t>(got));
}

Status removeHandoffFile(const std::string& path) {
  if (!usablePath(path)) return Error::fileMissing;
  // A file that is already gone counts as removed, so repeating the call succeeds.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return Failure(Error::fileNotWritten, std::strerror(errno));
}

}  // namespace wm
