// Reading a picture file whole into memory: regular files only, the size checked before anything
// is allocated.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "errors/result.h"

namespace wm {

// Largest picture file read: room for the largest uncompressed picture that is decoded (2^28
// pixels of 4 bytes) and more.
inline constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t{2} << 30;

struct FileBytes {
  std::unique_ptr<std::uint8_t[]> data;  // the whole file (null when empty)
  std::size_t size = 0;

  std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// Reads the file at `path` (followed if a link). Opening never blocks (a FIFO or device is refused
// as not a regular file). Fails with the file's error code (fileTooLarge beyond 2 GiB,
// fileChanged when it shrinks while read, outOfMemory), with plain words in the detail.
Result<FileBytes> readPictureFile(const std::string& path);

}  // namespace wm
