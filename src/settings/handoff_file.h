// The file operations behind the hand-off file: written whole through a temporary file and a
// rename, read without following links, removed without following links.
#pragma once

#include <cstddef>
#include <string>

namespace wm {

// Replaces whatever is at `path` (a planted link too, never written through) with `size` bytes,
// or leaves it untouched. True when the new file is in place.
bool writeHandoffFile(const std::string& path, const void* data, std::size_t size);

struct HandoffRead {
  enum class Outcome { read, missing, notRegular, failed };
  Outcome outcome = Outcome::missing;
  std::string bytes;  // Outcome::read: the first bytes of the file, at most the asked number
};

// Opens `path` without following a link and without blocking on a pipe, refuses anything but a
// regular file, and reads up to `maxBytes` bytes.
HandoffRead readHandoffFile(const std::string& path, std::size_t maxBytes);

// Removes the directory entry at `path` (a link itself, not its target). Nothing to remove is
// not an error; the result is not examined by the pass.
bool removeHandoffFile(const std::string& path);

}  // namespace wm
