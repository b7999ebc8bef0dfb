/*
 * Opens a path for reading, checks what was really opened through the descriptor, and reads its
 * bytes. openRegularFile yields a handle with a size, readUpTo loops over such a handle, and
 * readWholeFile joins the two under a byte limit. System errors travel in errno, so it has to be
 * read before another call can overwrite it.
 */
#include "platform/files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace wm {

// The source is left at -1, so only one of the two destructors closes the descriptor.
FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

Failure systemFailure(int error) { return Failure(Error::fileUnreadable, std::strerror(error)); }

}  // namespace

Result<OpenedFile> openRegularFile(const std::string& path, bool followLinks) {
  // c_str() would end at an inner NUL, and open() would then see a shorter, different path.
  if (path.empty() || path.find('\0') != std::string::npos) return Error::fileMissing;
  // Non-blocking, so that a pipe planted at the path cannot stall the open; it is refused below.
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (!followLinks) flags |= O_NOFOLLOW;
  FileHandle file(::open(path.c_str(), flags));
  if (file.get() < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return Error::fileMissing;
    if (error == ELOOP && !followLinks) return Error::fileIsLink;
    return systemFailure(error);
  }
  struct stat info {};
  // Asks the descriptor, not the path, so the file checked is the file read even if the path is
  // replaced meanwhile.
  if (::fstat(file.get(), &info) != 0) return systemFailure(errno);
  if (!S_ISREG(info.st_mode)) return Error::fileNotRegular;
  OpenedFile opened;
  opened.size = info.st_size < 0 ? 0 : static_cast<std::uint64_t>(info.st_size);
  opened.handle = std::move(file);
  return opened;
}

std::int64_t readUpTo(const FileHandle& file, void* out, std::size_t size) {
  auto* bytes = static_cast<char*>(out);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(file.get(), bytes + done, size - done);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

Result<std::string> readWholeFile(const std::string& path, std::size_t limit) {
  Result<OpenedFile> file = openRegularFile(path, true);
  if (!file) return file.failure();
  // Checked before the buffer is allocated; a file of exactly `limit` bytes passes.
  if (file->size > limit) return Error::fileTooLarge;
  std::string bytes(static_cast<std::size_t>(file->size), '\0');
  const std::int64_t n = readUpTo(file->handle, bytes.data(), bytes.size());
  if (n < 0) return Failure(Error::fileUnreadable, std::strerror(errno));
  // The file may have shrunk since it was opened: size 100 with 60 bytes read gives a string of
  // 60. Bytes appended after opening are not read.
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

}  // namespace wm
