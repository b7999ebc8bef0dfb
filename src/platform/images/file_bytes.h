// Reading a picture file whole into memory: regular files only, the size checked before anything
// is allocated.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace wm {

// Largest picture file read: room for the largest uncompressed picture that is decoded (2^28
// pixels of 4 bytes) and more.
inline constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t{2} << 30;

enum class FileReadStatus { ok, cannotOpen, notRegularFile, tooLarge, readError };

const char* fileReadStatusName(FileReadStatus status);

struct FileBytes {
  FileReadStatus status = FileReadStatus::cannotOpen;
  std::unique_ptr<std::uint8_t[]> data;  // the whole file when ok (null when empty)
  std::size_t size = 0;
  std::string problem;  // plain words when not ok

  std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// Reads the file at `path` (followed if a link). Opening never blocks (a FIFO or device is refused
// as not a regular file); a file that shrinks while being read is a read error.
FileBytes readPictureFile(const std::string& path);

}  // namespace wm
