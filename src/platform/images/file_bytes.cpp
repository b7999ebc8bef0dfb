#include "platform/images/file_bytes.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "platform/files/regular_file.h"

namespace wm {

namespace {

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
  const OpenedFile file = openRegularFile(path, /*followLinks=*/true);
  switch (file.status) {
    case OpenStatus::ok:
      break;
    case OpenStatus::missing:
      return failure(FileReadStatus::cannotOpen, "cannot open the picture: no such file");
    case OpenStatus::link:
    case OpenStatus::notRegular:
      return failure(FileReadStatus::notRegularFile,
                     "the picture path does not name a regular file");
    case OpenStatus::failed:
      return failure(FileReadStatus::cannotOpen,
                     std::string("cannot open the picture: ") + std::strerror(file.error));
  }
  if (file.size > kMaxPictureFileBytes) {
    return failure(FileReadStatus::tooLarge, "the picture file is larger than 2 GiB");
  }
  const auto size = static_cast<std::size_t>(file.size);

  FileBytes result;
  if (size > 0) {
    // Not zeroed: every byte is read into it below.
    result.data.reset(new (std::nothrow) std::uint8_t[size]);
    if (!result.data) {
      return failure(FileReadStatus::tooLarge, "not enough memory to read the picture file");
    }
  }
  result.size = size;
  const std::int64_t got = readUpTo(file.handle, result.data.get(), size);
  if (got < 0) {
    return failure(FileReadStatus::readError,
                   std::string("cannot read the picture: ") + std::strerror(errno));
  }
  if (static_cast<std::size_t>(got) != size) {
    return failure(FileReadStatus::readError, "the picture file shrank while read");
  }
  result.status = FileReadStatus::ok;
  return result;
}

}  // namespace wm
