#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

namespace wm {

namespace {

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      failed_(other.failed_),
      tempPath_(std::move(other.tempPath_)),
      targetPath_(std::move(other.targetPath_)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    abandon();
    fd_ = std::exchange(other.fd_, -1);
    failed_ = other.failed_;
    tempPath_ = std::move(other.tempPath_);
    targetPath_ = std::move(other.targetPath_);
  }
  return *this;
}

AtomicFile::~AtomicFile() { abandon(); }

void AtomicFile::abandon() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

bool AtomicFile::open(const std::string& targetPath) {
  abandon();
  failed_ = false;
  targetPath_ = targetPath;
  // The temporary name starts with a dot and ends in random characters; mkostemp creates it
  // exclusively (O_EXCL), so nothing planted in the folder can be opened through it.
  std::string pattern = folderOf(targetPath) + "/." + baseNameOf(targetPath) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    failed_ = true;
    return false;
  }
  fd_ = fd;
  tempPath_ = name.data();
  // mkostemp makes the file 0600; an ordinary new file is 0666 less the umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd_, static_cast<mode_t>(0666 & ~mask)) != 0) {
    failed_ = true;
    abandon();
    return false;
  }
  return true;
}

bool AtomicFile::write(const void* data, std::size_t size) {
  if (failed_ || fd_ < 0) return false;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t done = ::write(fd_, bytes, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    if (done == 0) {
      failed_ = true;
      return false;
    }
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

bool AtomicFile::commit() {
  if (failed_ || fd_ < 0) {
    abandon();
    return false;
  }
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) {
    failed_ = true;
    abandon();
    return false;
  }
  // rename replaces whatever the target is (a link is replaced, not followed) in one step, so a
  // reader sees either the previous file or the whole new one.
  if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) {
    failed_ = true;
    abandon();
    return false;
  }
  tempPath_.clear();
  return true;
}

bool writeFileAtomically(const std::string& targetPath, const void* data, std::size_t size) {
  AtomicFile file;
  return file.open(targetPath) && file.write(data, size) && file.commit();
}

}  // namespace wm
