/*
 * Writes, reads and removes a file by its path, each after turning down a path that is empty or
 * holds a zero byte. Writing and removing answer with a bool; reading sorts the failures to open
 * into outcomes.
 */
#include "settings/handoff_file.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/regular_file.h"

namespace wm {

namespace {

bool usablePath(const std::string& path) {
  // c_str() ends at the first zero byte, so a longer string would otherwise act on a different,
  // shorter path.
  return !path.empty() && path.find('\0') == std::string::npos;
}

}  // namespace

bool writeHandoffFile(const std::string& path, const void* data, std::size_t size) {
  return usablePath(path) && writeFileAtomically(path, data, size);
}

HandoffRead readHandoffFile(const std::string& path, std::size_t maxBytes) {
  HandoffRead result;
  // An unusable path reads as missing, the outcome a new HandoffRead starts with.
  if (!usablePath(path)) return result;
  const Result<OpenedFile> file = openRegularFile(path, /*followLinks=*/false);
  if (!file) {
    switch (file.error()) {
      case Error::fileMissing: result.outcome = HandoffRead::Outcome::missing; return result;
      case Error::fileIsLink:
      case Error::fileNotRegular: result.outcome = HandoffRead::Outcome::notRegular; return result;
      default: result.outcome = HandoffRead::Outcome::failed; return result;
    }
  }
  std::vector<char> buffer(maxBytes);
  const std::int64_t got = readUpTo(file->handle, buffer.data(), maxBytes);
  if (got < 0) {
    result.outcome = HandoffRead::Outcome::failed;
    return result;
  }
  result.outcome = HandoffRead::Outcome::read;
  // Only the bytes read are copied, zero bytes among them included; the rest of the buffer is
  // dropped.
  result.bytes.assign(buffer.data(), static_cast<std::size_t>(got));
  return result;
}

bool removeHandoffFile(const std::string& path) {
  if (!usablePath(path)) return false;
  // An entry that is already gone counts as removed, so a second call also returns true.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace wm
