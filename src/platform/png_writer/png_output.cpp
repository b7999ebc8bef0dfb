/*
 * Decides from what stands at a path how picture bytes will reach it, then carries them there.
 * openPngOutput fixes the route once: a borrowed descriptor, an owned stream, or a new file. Each
 * write follows that route, and finish, called after the last write, has work to do only for the
 * new file. A failure carries the name and the reason in words.
 */
#include "platform/png_writer/png_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace wm {

namespace {

Failure notWritten(const std::string& what, int error) {
  return Failure(Error::fileNotWritten, what + ": " + std::strerror(error));
}

// realpath with a null buffer returns memory from malloc, so it must go back through free; the
// default delete would not match.
struct MallocRelease {
  void operator()(char* memory) const noexcept { std::free(memory); }
};

// The file a link finally names, as an absolute path without links.
Result<std::string> resolved(const std::string& path) {
  const std::unique_ptr<char, MallocRelease> real(::realpath(path.c_str(), nullptr));
  if (real == nullptr) return notWritten("cannot follow the link " + path, errno);
  return std::string(real.get());
}

// The kernel may take fewer bytes than offered, so the loop moves on by what was taken: of 1000
// bytes with 600 written, the next call offers the last 400. A zero result counts as failure, or
// the loop could spin forever.
Status writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return Failure(Error::fileNotWritten, std::strerror(errno));
    }
    if (done == 0) return Failure(Error::fileNotWritten, "nothing more could be written");
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return {};
}

}  // namespace

Status PngOutput::write(const std::uint8_t* data, std::size_t size) {
  if (replacesWhole_) {
    if (newFile_.write(data, size)) return {};
    return notWritten("cannot write " + name_, errno);
  }
  // borrowedFd_ stays -1 except for standard output, which no FileHandle owns.
  const Status status = writeAll(borrowedFd_ >= 0 ? borrowedFd_ : stream_.get(), data, size);
  if (status.ok()) return status;
  return Failure(Error::fileNotWritten, "cannot write " + name_ + ": " + status.failure().detail);
}

Status PngOutput::finish() {
  if (!replacesWhole_) return {};
  if (newFile_.commit()) return {};
  return notWritten("cannot put " + name_ + " in place", errno);
}

Result<PngOutput> openPngOutput(const std::string& path) {
  PngOutput output;
  if (path == "-") {
    output.name_ = "standard output";
    output.borrowedFd_ = STDOUT_FILENO;
    return output;
  }
  // c_str() ends at the first zero byte, so such a name would reach the system calls cut short.
  if (path.empty() || path.find('\0') != std::string::npos) {
    return Failure(Error::fileNotWritten, "no file can have that name");
  }

  std::string target = path;
  struct stat info {};
  bool exists = ::lstat(path.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) return notWritten("cannot look at " + path, errno);
  if (exists && S_ISLNK(info.st_mode)) {
    // stat refills info with the link's target, so the folder and regular-file tests below judge
    // the target.
    if (::stat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return Failure(Error::fileNotWritten, path + " is a link to nothing");
      return notWritten("cannot follow the link " + path, errno);
    }
    // The rename must land on the target's own path; done on the link's path, it would replace the
    // link.
    if (S_ISREG(info.st_mode)) {
      Result<std::string> real = resolved(path);
      if (!real) return real.failure();
      target = std::move(*real);
    }
  }
  if (exists && S_ISDIR(info.st_mode)) {
    return Failure(Error::fileNotWritten, path + " is a folder");
  }

  output.name_ = target;
  // info holds nothing useful when the path is absent, so exists is tested first.
  if (!exists || S_ISREG(info.st_mode)) {
    output.replacesWhole_ = true;
    if (!output.newFile_.open(target)) {
      return notWritten("cannot create a file beside " + target, errno);
    }
    return output;
  }
  // A device, pipe, terminal or socket: written into, never replaced.
  FileHandle stream(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (stream.get() < 0) return notWritten("cannot open " + path, errno);
  // What was opened is what was looked at: a regular file put there meanwhile would be written
  // over in place, which only the whole-file way above may do.
  if (::fstat(stream.get(), &info) != 0) return notWritten("cannot look at " + path, errno);
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
    return Failure(Error::fileNotWritten, path + " changed while it was opened");
  }
  output.stream_ = std::move(stream);
  return output;
}

}  // namespace wm
