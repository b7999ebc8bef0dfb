#include "settings/handoff_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files/atomic_file.h"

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

bool usablePath(const std::string& path) {
  return !path.empty() && path.find('\0') == std::string::npos;
}

}  // namespace

bool writeHandoffFile(const std::string& path, const void* data, std::size_t size) {
  return usablePath(path) && writeFileAtomically(path, data, size);
}

HandoffRead readHandoffFile(const std::string& path, std::size_t maxBytes) {
  HandoffRead result;
  if (!usablePath(path)) return result;
  const FileDescriptor file(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  if (file.get() < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      result.outcome = HandoffRead::Outcome::missing;
    } else if (error == ELOOP) {
      result.outcome = HandoffRead::Outcome::notRegular;  // a link at the path
    } else {
      result.outcome = HandoffRead::Outcome::failed;
    }
    return result;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    result.outcome = HandoffRead::Outcome::failed;
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.outcome = HandoffRead::Outcome::notRegular;
    return result;
  }
  std::vector<char> buffer(maxBytes);
  std::size_t filled = 0;
  while (filled < maxBytes) {
    const ssize_t got = ::read(file.get(), buffer.data() + filled, maxBytes - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      result.outcome = HandoffRead::Outcome::failed;
      return result;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  result.outcome = HandoffRead::Outcome::read;
  result.bytes.assign(buffer.data(), filled);
  return result;
}

bool removeHandoffFile(const std::string& path) {
  if (!usablePath(path)) return false;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace wm
