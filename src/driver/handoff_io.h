// The hand-off file on disk: written whole through a temporary file and a rename, read without
// following links, removed without following links. The picture pass's side effects; the
// decisions about its content are in settings/placement.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "errors/result.h"

namespace wm {

inline constexpr char kHandoffPath[] = "/tmp/watermarkvalue";

// How long a picture pass of a mode other than 2 waits before it reads the hand-off file, so that
// a mode-2 pass started at the same time has written it.
inline constexpr std::chrono::seconds kHandoffWait{2};

// Replaces whatever is at `path` (a planted link too, never written through) with `size` bytes,
// or leaves it untouched (fileNotWritten).
Status writeHandoffFile(const std::string& path, const void* data, std::size_t size);

// Opens `path` without following a link and without blocking on a pipe, refuses anything but a
// regular file (fileIsLink, fileNotRegular), and reads up to `maxBytes` bytes.
Result<std::string> readHandoffFile(const std::string& path, std::size_t maxBytes);

// Removes the directory entry at `path` (a link itself, not its target). Nothing to remove is
// not an error.
Status removeHandoffFile(const std::string& path);

}  // namespace wm
