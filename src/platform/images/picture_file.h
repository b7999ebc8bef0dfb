// The bytes of a picture, read where they lie: from an open file, piece by piece and never whole,
// or from memory (tests and fuzzers). The readers take what they need through read() and
// sequential Cursors, so that a picture file costs a few buffers of memory whatever its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "errors/result.h"

namespace wm {

// Largest picture file opened.
inline constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t{2} << 30;

class FileHandle;

// Random access to a picture's bytes. Copies share the open file; reads never change it, so a
// PictureFile may be read from any number of places at once.
class PictureFile {
 public:
  PictureFile() = default;
  // The bytes at `data` (not copied: they must outlive every use).
  static PictureFile inMemory(std::span<const std::uint8_t> data);

  std::uint64_t size() const { return size_; }
  // Copies the `count` bytes at `offset` into `out`; false when they do not all lie inside the
  // file or cannot be read.
  bool read(std::uint64_t offset, void* out, std::size_t count) const;
  // Copies up to `count` bytes at `offset` into `out`: how many (0 at or past the end), or -1
  // when the file cannot be read.
  std::int64_t readSome(std::uint64_t offset, void* out, std::size_t count) const;
  // The bytes in memory, for a PictureFile made from memory; empty otherwise.
  std::span<const std::uint8_t> memory() const { return memory_; }

 private:
  friend Result<PictureFile> openPictureFile(const std::string& path);
  std::shared_ptr<const FileHandle> file_;
  std::span<const std::uint8_t> memory_;
  std::uint64_t size_ = 0;
};

// Opens the file at `path` (followed if a link). Opening never blocks (a FIFO or device is refused
// as not a regular file). Fails with the file's error code (fileTooLarge beyond 2 GiB), with plain
// words in the detail.
Result<PictureFile> openPictureFile(const std::string& path);

// Reads a PictureFile front to back through a buffer, for the libraries' read callbacks.
class Cursor {
 public:
  explicit Cursor(const PictureFile& file, std::uint64_t offset = 0, std::size_t buffer = 65536);
  // Copies up to `count` bytes into `out` and moves past them: how many (short only at the end
  // of the file or on a read error).
  std::size_t take(void* out, std::size_t count);
  // Points into the buffer at up to `count` (at least 1 unless at the end) bytes and moves past
  // them; empty at the end.
  std::span<const std::uint8_t> next(std::size_t count);
  void skip(std::uint64_t count);
  void seek(std::uint64_t offset);
  std::uint64_t offset() const { return offset_; }
  bool failed() const { return failed_; }

 private:
  bool fill();

  const PictureFile& file_;
  std::uint64_t offset_;  // position of the next byte handed out
  std::vector<std::uint8_t> buffer_;
  std::uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
  std::size_t bufferSize_ = 0;     // valid bytes in buffer_
  bool failed_ = false;
};

// Reads the whole file into `out` (WebP is decoded from memory only). Fails with outOfMemory or
// fileUnreadable.
Status readWholePicture(const PictureFile& file, std::vector<std::uint8_t>* out);

}  // namespace wm
