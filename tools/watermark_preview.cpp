// watermark-preview: turns a raster file written by the renderer into a gray PNG, optionally
// reduced to fit within N pixels, so that a pass's output can be looked at. The raster may come
// from a pipe; it is read once, front to back, a row at a time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "canvas/raster_header.h"
#include "platform/files/regular_file.h"
#include "platform/png_writer/png_writer.h"
#include "watermark_version.h"

namespace {

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: watermark-preview RASTER OUT.png [--fit N]\n"
               "  Writes the raster file RASTER as a gray PNG. With --fit N the picture is\n"
               "  reduced (averaging each block of pixels) to fit within N x N pixels.\n"
               "  RASTER may be a pipe; - is standard input. OUT.png - is standard output.\n"
               "  --version prints this program's version.\n");
}

int failed(const std::string& words) {
  std::fprintf(stderr, "watermark-preview: %s\n", words.c_str());
  return 1;
}

// Reads `size` bytes unless the raster ends or fails first (a pipe hands them over in pieces);
// returns how many were read, or -1 on a read error (errno kept).
std::int64_t readFully(int fd, std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, out + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

// The raster's pixels, read front to back in pieces and reduced by `factor`: each output pixel
// is the mean of a factor x factor block (smaller at the right and bottom edges), rounded to the
// nearest. Memory holds one piece and one row of sums, whatever the raster's size.
class BlockReducer {
 public:
  BlockReducer(int fd, std::string name, const wm::RasterHeader& header, std::int64_t factor)
      : fd_(fd),
        name_(std::move(name)),
        width_(header.width),
        height_(header.height),
        factor_(factor),
        sums_(static_cast<std::size_t>((width_ + factor - 1) / factor)),
        piece_(static_cast<std::size_t>(std::min<std::int64_t>(width_, kPieceBytes))) {}

  // Output row `outRow` into `out`; rows are asked for in order.
  wm::Status row(std::int32_t outRow, std::uint8_t* out) {
    std::fill(sums_.begin(), sums_.end(), 0);
    const std::int64_t firstRow = outRow * factor_;
    const std::int64_t endRow = std::min<std::int64_t>(firstRow + factor_, height_);
    for (; nextRow_ < endRow; ++nextRow_) {
      for (std::int64_t x = 0; x < width_;) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(width_ - x, static_cast<std::int64_t>(piece_.size())));
        const wm::Status status = read(want);
        if (!status.ok()) return status;
        for (std::size_t i = 0; i < want; ++i) {
          sums_[static_cast<std::size_t>((x + static_cast<std::int64_t>(i)) / factor_)] +=
              piece_[i];
        }
        x += static_cast<std::int64_t>(want);
      }
    }
    const std::int64_t rowsInBlock = endRow - firstRow;
    for (std::size_t ox = 0; ox < sums_.size(); ++ox) {
      const std::int64_t colsInBlock =
          std::min<std::int64_t>(factor_, width_ - static_cast<std::int64_t>(ox) * factor_);
      const auto count = static_cast<std::uint64_t>(rowsInBlock * colsInBlock);
      out[ox] = static_cast<std::uint8_t>((sums_[ox] + count / 2) / count);
    }
    // After the last row the raster must end: a longer one does not match its header either.
    if (nextRow_ == height_) return expectEnd();
    return {};
  }

 private:
  static constexpr std::int64_t kPieceBytes = 1 << 16;

  std::uint64_t expected() const {
    return wm::kRasterHeaderBytes +
           static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_);
  }

  wm::Status read(std::size_t size) {
    const std::int64_t got = readFully(fd_, piece_.data(), size);
    if (got < 0) {
      return wm::Failure(wm::Error::fileUnreadable,
                         "cannot read " + name_ + ": " + std::strerror(errno));
    }
    consumed_ += static_cast<std::uint64_t>(got);
    if (static_cast<std::size_t>(got) < size) {
      return wm::Failure(wm::Error::rasterWrongLength,
                         name_ + " is shorter than its header says: " + sizeWords() +
                             ", it ends after " + std::to_string(consumed_));
    }
    return {};
  }

  wm::Status expectEnd() {
    std::uint8_t extra = 0;
    const std::int64_t got = readFully(fd_, &extra, 1);
    if (got < 0) {
      return wm::Failure(wm::Error::fileUnreadable,
                         "cannot read " + name_ + ": " + std::strerror(errno));
    }
    if (got == 0) return {};
    return wm::Failure(wm::Error::rasterWrongLength, name_ + " is longer than its header says: " +
                                                         sizeWords() + ", and more follows");
  }

  std::string sizeWords() const {
    return "width " + std::to_string(width_) + " and height " + std::to_string(height_) + " make " +
           std::to_string(expected()) + " bytes with the header";
  }

  int fd_;
  std::string name_;
  std::int64_t width_;
  std::int64_t height_;
  std::int64_t factor_;
  std::vector<std::uint64_t> sums_;
  std::vector<std::uint8_t> piece_;
  std::int64_t nextRow_ = 0;
  std::uint64_t consumed_ = wm::kRasterHeaderBytes;
};

// Whether `path` names the file standard output already is (then the PNG is the output, and
// the summary goes to standard error).
bool isStandardOutput(const std::string& path) {
  if (path == "-") return true;
  struct stat out {};
  struct stat named {};
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path.c_str(), &named) == 0 &&
         out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t fit = 0;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--fit") {
      if (i + 1 >= argc) {
        usage(stderr);
        return 2;
      }
      char* end = nullptr;
      errno = 0;
      fit = std::strtoll(argv[++i], &end, 10);
      if (*end != '\0' || end == argv[i] || errno != 0 || fit < 1) {
        std::fprintf(stderr,
                     "watermark-preview: --fit needs a whole number of pixels, 1 or more\n");
        return 2;
      }
    } else if (arg == "-h" || arg == "--help") {
      usage(stdout);
      return 0;
    } else if (arg == "--version") {
      return std::printf("watermark-preview %s\n", wm::kVersion) > 0 && std::fflush(stdout) == 0
                 ? 0
                 : 1;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "watermark-preview: unknown option %s\n", arg.c_str());
      usage(stderr);
      return 2;
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2) {
    usage(stderr);
    return 2;
  }
  const std::string& rasterPath = paths[0];
  const std::string& pngPath = paths[1];
  const std::string rasterName = rasterPath == "-" ? "standard input" : rasterPath;
  // A reader that goes away is a write error like any other: status 1 and a message.
  std::signal(SIGPIPE, SIG_IGN);

  wm::FileHandle opened;
  if (rasterPath != "-") {
    opened = wm::FileHandle(::open(rasterPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (opened.get() < 0) return failed("cannot open " + rasterName + ": " + std::strerror(errno));
  }
  const int in = rasterPath == "-" ? STDIN_FILENO : opened.get();

  std::uint8_t bytes[wm::kRasterHeaderBytes];
  const std::int64_t got = readFully(in, bytes, sizeof bytes);
  if (got < 0) return failed("cannot read " + rasterName + ": " + std::strerror(errno));
  if (got < static_cast<std::int64_t>(sizeof bytes)) {
    return failed(rasterName + " is shorter than the 12-byte header of a raster (" +
                  std::to_string(got) + " bytes)");
  }
  const wm::RasterHeader header = wm::decodeRasterHeader(bytes);
  const wm::Result<std::uint64_t> pixels = wm::rasterPixelBytes(header);
  if (!pixels) {
    return failed(rasterName + ": " + wm::errorName(pixels.error()) + ": " +
                  pixels.failure().words());
  }
  // A file's length is known before anything is written; a pipe's only once it ends.
  struct stat info {};
  if (::fstat(in, &info) == 0 && S_ISREG(info.st_mode)) {
    const wm::Status length =
        wm::checkRasterLength(header, static_cast<std::uint64_t>(info.st_size));
    if (!length.ok()) return failed(rasterName + " is " + length.failure().words());
  }
  if (*pixels == 0) {
    std::uint8_t extra = 0;
    if (readFully(in, &extra, 1) == 1) {
      return failed(rasterName + " is longer than its header says: width " +
                    std::to_string(header.width) + " and height " + std::to_string(header.height) +
                    " make 12 bytes with the header, and more follows");
    }
    return failed(rasterName + " holds the header alone (" + std::to_string(header.width) + " x " +
                  std::to_string(header.height) + "): no picture");
  }

  // Reduction by a whole factor: each output pixel is the mean of a factor x factor block.
  std::int64_t factor = 1;
  const std::int64_t longest = std::max(header.width, header.height);
  if (fit > 0 && fit < longest) factor = (longest + fit - 1) / fit;
  const auto outWidth = static_cast<std::int32_t>((header.width + factor - 1) / factor);
  const auto outHeight = static_cast<std::int32_t>((header.height + factor - 1) / factor);
  BlockReducer reducer(in, rasterName, header, factor);
  const bool summaryToError = isStandardOutput(pngPath);
  const wm::Status written = wm::writeGrayPng(
      pngPath, outWidth, outHeight,
      [&reducer](std::int32_t row, std::uint8_t* out) { return reducer.row(row, out); });
  if (!written.ok()) return failed(written.failure().words());
  std::fprintf(summaryToError ? stderr : stdout, "%s: %d x %d preview of %s (%d x %d)\n",
               pngPath == "-" ? "standard output" : pngPath.c_str(), outWidth, outHeight,
               rasterName.c_str(), header.width, header.height);
  return 0;
}
