#include "platform/images/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace wm {

namespace {

// Owns one open file descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

FileBytes failure(FileReadStatus status, std::string problem) {
  FileBytes result;
  result.status = status;
  result.problem = std::move(problem);
  return result;
}

}  // namespace

const char* fileReadStatusName(FileReadStatus status) {
  switch (status) {
    case FileReadStatus::ok:
      return "ok";
    case FileReadStatus::cannotOpen:
      return "cannot open";
    case FileReadStatus::notRegularFile:
      return "not a regular file";
    case FileReadStatus::tooLarge:
      return "too large";
    case FileReadStatus::readError:
      return "read error";
  }
  return "?";
}

FileBytes readPictureFile(const std::string& path) {
  if (path.empty()) return failure(FileReadStatus::cannotOpen, "no picture path");
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) {
    return failure(FileReadStatus::cannotOpen,
                   std::string("cannot open the picture: ") + std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    return failure(FileReadStatus::readError,
                   std::string("cannot read the picture's size: ") + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return failure(FileReadStatus::notRegularFile, "the picture path does not name a regular file");
  }
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > kMaxPictureFileBytes) {
    return failure(FileReadStatus::tooLarge, "the picture file is larger than 2 GiB");
  }
  const auto size = static_cast<std::size_t>(info.st_size);

  FileBytes result;
  if (size > 0) {
    // Not zeroed: every byte is read into it below.
    result.data.reset(new (std::nothrow) std::uint8_t[size]);
    if (!result.data) {
      return failure(FileReadStatus::tooLarge, "not enough memory to read the picture file");
    }
  }
  result.size = size;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(file.get(), result.data.get() + done, size - done);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      return failure(FileReadStatus::readError,
                     std::string("cannot read the picture: ") + std::strerror(errno));
    }
    if (got == 0) return failure(FileReadStatus::readError, "the picture file shrank while read");
    done += static_cast<std::size_t>(got);
  }
  result.status = FileReadStatus::ok;
  return result;
}

}  // namespace wm
