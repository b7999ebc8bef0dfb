// Opening files that other users may plant or replace (settings, pictures, the hand-off file):
// regular files only, never blocking on a pipe or a device, links followed only when asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "errors/result.h"

namespace wm {

// Owns one open file descriptor; move-only.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle();

  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

struct OpenedFile {
  FileHandle handle;
  std::uint64_t size = 0;  // the size at the time of opening
};

// Opens `path` for reading. Fails with fileMissing (also for an empty path or one holding a NUL),
// fileIsLink (a link when links are not followed), fileNotRegular (a folder, pipe, device or
// socket: never read) or fileUnreadable (the system error in the detail).
Result<OpenedFile> openRegularFile(const std::string& path, bool followLinks);

// Reads up to `size` bytes into `out`, retrying interrupted reads. Returns how many were read
// (fewer only at the end of the file), or -1 on a read error (errno is kept).
std::int64_t readUpTo(const FileHandle& file, void* out, std::size_t size);

// The whole regular file at `path` (links followed), of at most `limit` bytes: openRegularFile's
// failures, fileTooLarge, or fileUnreadable on a read error.
Result<std::string> readWholeFile(const std::string& path, std::size_t limit);

}  // namespace wm
