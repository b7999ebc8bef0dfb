/*
 * Serves a picture's bytes from an open file or from caller-owned memory through one interface.
 * openPictureFile records the size once, and readSome clamps each request to it, whichever source
 * lies behind; read adds an all-or-nothing rule on top. A Cursor keeps its own position and buffer
 * over a PictureFile: next lends out pieces, take copies them, and skip and seek only move the
 * position, leaving fill to reload the buffer when it no longer covers that position.
 */
#include "platform/images/picture_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/files/regular_file.h"

namespace wm {

namespace {

// The words a person reading about the picture needs, for each way opening it fails.
Failure openFailure(const Failure& failure) {
  switch (failure.code) {
    case Error::fileMissing:
      return Failure(failure.code, "cannot open the picture: no such file");
    case Error::fileIsLink:
    case Error::fileNotRegular:
      return Failure(failure.code, "the picture path does not name a regular file");
    default:
      return Failure(failure.code, "cannot open the picture: " + failure.words());
  }
}

}  // namespace

PictureFile PictureFile::inMemory(std::span<const std::uint8_t> data) {
  PictureFile file;
  file.memory_ = data;
  file.size_ = data.size();
  return file;
}

std::int64_t PictureFile::readSome(std::uint64_t offset, void* out, std::size_t count) const {
  if (offset >= size_ || count == 0) return 0;
  // With size 100, offset 90 and count 20, n is 10. The test above keeps the subtraction from
  // wrapping.
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  if (!file_) {
    std::memcpy(out, memory_.data() + offset, n);
    return static_cast<std::int64_t>(n);
  }
  std::size_t done = 0;
  // pread may deliver less than asked or be interrupted by a signal, so it repeats until n bytes
  // are in. It takes an explicit offset and leaves the shared file position alone, so copies can
  // read at the same time.
  while (done < n) {
    const ssize_t got = ::pread(file_->get(), static_cast<std::uint8_t*>(out) + done, n - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;  // the file shrank
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

bool PictureFile::read(std::uint64_t offset, void* out, std::size_t count) const {
  // Compared by subtraction because offset + count could wrap around.
  if (offset > size_ || count > size_ - offset) return false;
  return readSome(offset, out, count) == static_cast<std::int64_t>(count);
}

Result<PictureFile> openPictureFile(const std::string& path) {
  if (path.empty()) return Failure(Error::fileMissing, "no picture path");
  Result<OpenedFile> opened = openRegularFile(path, /*followLinks=*/true);
  if (!opened) return openFailure(opened.failure());
  if (opened->size > kMaxPictureFileBytes) {
    return Failure(Error::fileTooLarge, "the picture file is larger than 2 GiB");
  }
  PictureFile file;
  file.file_ = std::make_shared<const FileHandle>(std::move(opened->handle));
  file.size_ = opened->size;
  return file;
}

// Holds a reference to `file`, which must outlive the Cursor.
Cursor::Cursor(const PictureFile& file, std::uint64_t offset, std::size_t buffer)
    : file_(file), offset_(offset) {
  // Pictures in memory are read in place.
  if (file.memory().empty()) buffer_.resize(std::max<std::size_t>(buffer, 16));
}

bool Cursor::fill() {
  if (offset_ >= bufferStart_ && offset_ < bufferStart_ + bufferSize_) return true;
  // A read error is final: bytes already buffered can still be handed out, but nothing more is
  // loaded.
  if (buffer_.empty() || failed_) return false;
  const std::int64_t got = file_.readSome(offset_, buffer_.data(), buffer_.size());
  if (got < 0) failed_ = true;
  bufferStart_ = offset_;
  bufferSize_ = got > 0 ? static_cast<std::size_t>(got) : 0;
  return bufferSize_ > 0;
}

// A piece from a file points into buffer_, so it is good only until a later call refills the
// buffer. It ends where the buffer ends, even when more was asked for and the file goes on.
std::span<const std::uint8_t> Cursor::next(std::size_t count) {
  const std::span<const std::uint8_t> memory = file_.memory();
  if (!memory.empty() || file_.size() == 0) {
    if (offset_ >= memory.size()) return {};
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, memory.size() - offset_));
    const auto at = static_cast<std::size_t>(offset_);
    offset_ += n;
    return memory.subspan(at, n);
  }
  if (!fill()) return {};
  const auto at = static_cast<std::size_t>(offset_ - bufferStart_);
  const std::size_t n = std::min(count, bufferSize_ - at);
  offset_ += n;
  return std::span<const std::uint8_t>(buffer_.data() + at, n);
}

std::size_t Cursor::take(void* out, std::size_t count) {
  std::size_t done = 0;
  // Several pieces may be needed: 100000 bytes from the start of a large file through a 65536-byte
  // buffer normally come as 65536 and then 34464.
  while (done < count) {
    const std::span<const std::uint8_t> piece = next(count - done);
    if (piece.empty()) break;
    std::memcpy(static_cast<std::uint8_t*>(out) + done, piece.data(), piece.size());
    done += piece.size();
  }
  return done;
}

void Cursor::skip(std::uint64_t count) { offset_ += count; }
void Cursor::seek(std::uint64_t offset) { offset_ = offset; }

Status readWholePicture(const PictureFile& file, std::vector<std::uint8_t>* out) {
  out->resize(static_cast<std::size_t>(file.size()));
  if (!file.read(0, out->data(), out->size())) {
    return Failure(Error::fileUnreadable,
                   std::string("cannot read the picture: ") + std::strerror(errno));
  }
  return {};
}

}  // namespace wm
