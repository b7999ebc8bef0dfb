// wm-bench-floor: the two lower bounds a pass is measured against. Each writes a white page of
// WIDTH x HEIGHT as a raster file and draws nothing:
//   buffer  fills a whole page buffer with white, then writes header and buffer;
//   stream  writes the header, then one white block of 256 KiB (the renderer's band size) again
//           and again.
// Like the renderer, each writes a new file beside OUT and renames it onto OUT, so that the file
// system does the same work.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "canvas/raster_header.h"

namespace {

constexpr std::int64_t kBlockBytes = 256 * 1024;
// The renderer refuses pages above what a signed 32-bit byte count holds; so do the floors.
constexpr std::int64_t kMaxPageBytes = 2147483647;

void usage() { std::fprintf(stderr, "usage: wm-bench-floor buffer|stream WIDTH HEIGHT OUT\n"); }

bool parseSide(const char* text, std::int32_t* out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 1000000) return false;
  *out = static_cast<std::int32_t>(value);
  return true;
}

// Owns a file descriptor; closing is the only clean-up.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }
  // Closes now and reports whether the close succeeded.
  bool close() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool writeAll(int fd, const unsigned char* data, std::int64_t size) {
  while (size > 0) {
    const auto chunk = static_cast<std::size_t>(size > (1 << 30) ? (1 << 30) : size);
    const ssize_t done = ::write(fd, data, chunk);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    size -= done;
  }
  return true;
}

bool writeBuffered(int fd, std::int64_t pageBytes) {
  const auto bytes = static_cast<std::size_t>(pageBytes);
  const std::unique_ptr<unsigned char[]> page(new (std::nothrow) unsigned char[bytes]);
  if (!page) return false;
  std::memset(page.get(), 0xFF, bytes);
  return writeAll(fd, page.get(), pageBytes);
}

bool writeStreamed(int fd, std::int64_t pageBytes) {
  const std::vector<unsigned char> block(static_cast<std::size_t>(kBlockBytes), 0xFF);
  for (std::int64_t left = pageBytes; left > 0; left -= kBlockBytes) {
    if (!writeAll(fd, block.data(), left < kBlockBytes ? left : kBlockBytes)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    usage();
    return 2;
  }
  const std::string how = argv[1];
  std::int32_t width = 0;
  std::int32_t height = 0;
  if ((how != "buffer" && how != "stream") || !parseSide(argv[2], &width) ||
      !parseSide(argv[3], &height)) {
    usage();
    return 2;
  }
  const std::int64_t pageBytes = std::int64_t{width} * height;
  if (pageBytes > kMaxPageBytes) {
    std::fprintf(stderr, "wm-bench-floor: a page of %lld bytes is larger than a pass allows\n",
                 static_cast<long long>(pageBytes));
    return 2;
  }

  const std::string target = argv[4];
  std::string pattern = target + ".XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  FileDescriptor file(::mkostemp(temp.data(), O_CLOEXEC));
  if (file.get() < 0) {
    std::fprintf(stderr, "wm-bench-floor: cannot create %s: %s\n", temp.data(),
                 std::strerror(errno));
    return 1;
  }
  const auto header = wm::rasterHeader(width, height);
  const bool written = writeAll(file.get(), header.data(), std::int64_t{header.size()}) &&
                       (how == "buffer" ? writeBuffered(file.get(), pageBytes)
                                        : writeStreamed(file.get(), pageBytes));
  if (!written || !file.close() || ::rename(temp.data(), target.c_str()) != 0) {
    std::fprintf(stderr, "wm-bench-floor: cannot write %s: %s\n", target.c_str(),
                 std::strerror(errno));
    ::unlink(temp.data());
    return 1;
  }
  return 0;
}
