/*
 * Loads a picture file into one heap buffer whose size is fixed when the file is opened. The size
 * is checked against the limit, the buffer is allocated, and a single read must then fill it
 * exactly. Failures to open are reworded for the reader but keep their error code, so callers can
 * still branch on it.
 */
#include "platform/images/file_bytes.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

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

Result<FileBytes> readPictureFile(const std::string& path) {
  if (path.empty()) return Failure(Error::fileMissing, "no picture path");
  const Result<OpenedFile> file = openRegularFile(path, /*followLinks=*/true);
  if (!file) return openFailure(file.failure());
  if (file->size > kMaxPictureFileBytes) {
    return Failure(Error::fileTooLarge, "the picture file is larger than 2 GiB");
  }
  // The limit above is 2^31 bytes, so this cast loses nothing even where size_t has 32 bits.
  const auto size = static_cast<std::size_t>(file->size);

  FileBytes result;
  if (size > 0) {
    // Not zeroed: every byte is read into it below.
    result.data.reset(new (std::nothrow) std::uint8_t[size]);
    if (!result.data) {
      return Failure(Error::outOfMemory, "not enough memory to read the picture file");
    }
  }
  result.size = size;
  const std::int64_t got = readUpTo(file->handle, result.data.get(), size);
  if (got < 0) {
    return Failure(Error::fileUnreadable,
                   std::string("cannot read the picture: ") + std::strerror(errno));
  }
  // Fewer bytes than the opened size would leave the tail of the buffer uninitialised, so a short
  // read is a failure. Growth goes unnoticed, as no more than size bytes are asked for.
  if (static_cast<std::size_t>(got) != size) {
    return Failure(Error::fileChanged, "the picture file shrank while read");
  }
  return result;
}

}  // namespace wm
