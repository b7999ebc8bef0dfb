#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/plist/property_list.h"

namespace wm {

namespace {

// Owns one open file descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

PlistDocument fileFailure(PlistStatus status, int error = 0) {
  PlistDocument document;
  document.status = status;
  if (error != 0) document.detail = std::error_code(error, std::generic_category()).message();
  return document;
}

}  // namespace

PlistDocument readPropertyListFile(const std::string& path, const PlistLimits& limits) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    return fileFailure(PlistStatus::noFile);
  }
  // Non-blocking, so that a pipe planted at the path cannot stall the open; it is refused below.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return fileFailure(PlistStatus::noFile);
    return fileFailure(PlistStatus::unreadable, error);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fileFailure(PlistStatus::unreadable, errno);
  if (!S_ISREG(info.st_mode)) return fileFailure(PlistStatus::notRegularFile);
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > limits.maxBytes) {
    return fileFailure(PlistStatus::tooLarge);
  }

  // The file may change while it is read: never keep more than maxBytes + 1 bytes.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[65536];
  while (true) {
    const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fileFailure(PlistStatus::unreadable, errno);
    }
    if (got == 0) break;
    const auto count = static_cast<std::size_t>(got);
    if (bytes.size() + count > limits.maxBytes) return fileFailure(PlistStatus::tooLarge);
    bytes.append(chunk, count);
  }
  return parsePropertyList(bytes, limits);
}

}  // namespace wm
