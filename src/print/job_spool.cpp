/*
 * Copies what a descriptor gives into a file that has no name in any folder, and hands that file
 * back rewound. `spoolPrivately` makes the file first, in the given folder or in memory, then
 * fills it through `copyAll`, which also serves alone for any pair of descriptors. The first step
 * that fails ends the work and becomes the returned failure.
 */
#include "print/job_spool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace wm {

namespace {

// Reads errno, so it must be called right after the failing call, before another one can change
// it.
Failure systemFailure(Error code, const std::string& what) {
  return Failure(code, what + ": " + std::strerror(errno));
}

// An unnamed file in `folder`.
Result<FileHandle> privateFile(const std::optional<std::string>& folder) {
  if (!folder) {
    const int fd = ::memfd_create("pdftowatermark-job", MFD_CLOEXEC);
    if (fd < 0) return systemFailure(Error::fileNotWritten, "cannot make a file in memory");
    return FileHandle(fd);
  }
  int fd = ::open(folder->c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return FileHandle(fd);
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return systemFailure(Error::fileNotWritten, "cannot make a private file in the spool folder");
  }
  // The file system has no unnamed files: a named one, made exclusively and removed at once.
  std::string path = *folder + "/pdftowatermark-XXXXXX";
  // The chosen name replaces the six X's inside `path`, so `path` is what `unlink` must be given
  // below.
  fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) {
    return systemFailure(Error::fileNotWritten, "cannot make a private file in the spool folder");
  }
  FileHandle file(fd);
  if (::unlink(path.c_str()) != 0) {
    return systemFailure(Error::fileNotWritten, "cannot remove the private file's name");
  }
  return file;
}

}  // namespace

Status copyAll(int input, int output) {
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t got = ::read(input, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return systemFailure(Error::fileUnreadable, "cannot read the job");
    }
    if (got == 0) return {};
    std::size_t done = 0;
    // One write may take only part: if 600 of 1000 bytes go, the next call starts at byte 600 and
    // offers 400.
    while (done < static_cast<std::size_t>(got)) {
      const ssize_t put =
          ::write(output, buffer.data() + done, static_cast<std::size_t>(got) - done);
      if (put < 0) {
        if (errno == EINTR) continue;
        return systemFailure(Error::fileNotWritten, "cannot write");
      }
      done += static_cast<std::size_t>(put);
    }
  }
}

Result<FileHandle> spoolPrivately(int input, const std::optional<std::string>& folder) {
  Result<FileHandle> file = privateFile(folder);
  if (!file) return file.failure();
  if (Status copied = copyAll(input, file->get()); !copied) return copied.failure();
  // Copying left the offset at the end, where a reader would find nothing.
  if (::lseek(file->get(), 0, SEEK_SET) != 0) {
    return systemFailure(Error::fileNotWritten, "cannot read back the private copy");
  }
  return file;
}

}  // namespace wm
