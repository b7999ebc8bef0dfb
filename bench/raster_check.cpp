/*
 * Validates a raster file and gathers statistics on its pixels, one byte each. openRaster accepts
 * a file only if its size and header match the page, and leaves it positioned at the first pixel.
 * checkRaster then reads the page, and the reference page if there is one, in step, chunk by
 * chunk, and turns integer sums into means at the end.
 */
#include "raster_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "canvas/raster_header.h"

namespace bench {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` when it is a raster of exactly this page; otherwise says why not.
File openRaster(const std::string& path, std::int32_t width, std::int32_t height,
                std::string* problem) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    *problem = "missing";
    return nullptr;
  }
  // Widening before the multiplication avoids 32-bit overflow: 50000 x 50000 is above 2147483647.
  // A page of 100 x 50 must have 12 + 5000 = 5012 bytes.
  const std::int64_t expected = 12 + std::int64_t{width} * height;
  if (info.st_size != expected) {
    *problem = std::to_string(info.st_size) + " bytes, not " + std::to_string(expected);
    return nullptr;
  }
  File file(std::fopen(path.c_str(), "rb"));
  unsigned char header[12];
  if (!file || std::fread(header, 1, sizeof header, file.get()) != sizeof header) {
    *problem = "unreadable";
    return nullptr;
  }
  const auto want = wm::rasterHeader(width, height);
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (header[i] != want[i]) {
      *problem = "wrong header";
      return nullptr;
    }
  }
  return file;
}

}  // namespace

RasterCheck checkRaster(const std::string& path, std::int32_t width, std::int32_t height,
                        const std::string& referencePath) {
  RasterCheck check;
  File file = openRaster(path, width, height, &check.problem);
  if (!file) return check;
  // This reason is not passed on: an unusable reference leaves the two comparison fields empty and
  // does not fail the check.
  std::string referenceProblem;
  File reference;
  if (!referencePath.empty())
    reference = openRaster(referencePath, width, height, &referenceProblem);

  const std::size_t chunk = 1 << 20;
  std::vector<unsigned char> ours(chunk);
  std::vector<unsigned char> theirs(chunk);
  const std::int64_t total = std::int64_t{width} * height;
  std::int64_t graySum = 0;
  std::int64_t differenceSum = 0;
  std::int64_t off16 = 0;
  for (std::int64_t done = 0; done < total;) {
    // The last chunk is shorter unless the pixel count is a multiple of 1 MiB.
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(total - done, chunk));
    if (std::fread(ours.data(), 1, want, file.get()) != want) {
      check.problem = "short read";
      return check;
    }
    // A reference that ends early is dropped, and the sums gathered so far go unused because the
    // final test sees no reference.
    if (reference && std::fread(theirs.data(), 1, want, reference.get()) != want) reference.reset();
    for (std::size_t i = 0; i < want; ++i) graySum += ours[i];
    if (reference) {
      for (std::size_t i = 0; i < want; ++i) {
        const int d = std::abs(int{ours[i]} - int{theirs[i]});
        differenceSum += d;
        // The limit is exclusive: gray 100 against 116 is not counted, 100 against 117 is.
        off16 += d > 16 ? 1 : 0;
      }
    }
    done += static_cast<std::int64_t>(want);
  }
  // Set only once every pixel has been read, so a short read leaves it false.
  check.wellFormed = true;
  const auto pixels = static_cast<double>(total);
  // A page without pixels counts as white, which also avoids a division by zero.
  check.meanGray = total > 0 ? static_cast<double>(graySum) / pixels : 255.0;
  if (reference && total > 0) {
    check.meanAbsDifference = static_cast<double>(differenceSum) / pixels;
    check.shareOff16 = static_cast<double>(off16) / pixels;
  }
  return check;
}

}  // namespace bench
