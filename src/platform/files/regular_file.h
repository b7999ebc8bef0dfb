// Opening files that other users may plant or replace (settings, pictures, the hand-off file):
// regular files only, never blocking on a pipe or a device, links followed only when asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

enum class OpenStatus {
  ok,
  missing,     // nothing at the path (or a path that names no file: empty, or with a zero byte)
  link,        // a symbolic link, when links are not followed
  notRegular,  // a folder, pipe, device or socket: never read
  failed,      // could not be opened or examined (errno in `error`)
};

struct OpenedFile {
  OpenStatus status = OpenStatus::missing;
  int error = 0;
  FileHandle handle;
  std::uint64_t size = 0;  // when ok: the size at the time of opening
};

OpenedFile openRegularFile(const std::string& path, bool followLinks);

// Reads up to `size` bytes into `out`, retrying interrupted reads. Returns how many were read
// (fewer only at the end of the file), or -1 on a read error (errno is kept).
std::int64_t readUpTo(const FileHandle& file, void* out, std::size_t size);

}  // namespace wm
