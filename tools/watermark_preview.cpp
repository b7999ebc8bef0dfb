// watermark-preview: turns a raster file written by the renderer into a gray PNG, optionally
// reduced to fit within N pixels, so that a pass's output can be looked at.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/png_writer/png_writer.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: watermark-preview [--fit N] RASTER OUT.png\n"
               "  Writes the raster file RASTER as a gray PNG. With --fit N the picture is\n"
               "  reduced (averaging each block of pixels) to fit within N x N pixels.\n");
}

std::int32_t readInt32(const unsigned char* p) {
  const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                          static_cast<std::uint32_t>(p[2]) << 16 |
                          static_cast<std::uint32_t>(p[3]) << 24;
  return static_cast<std::int32_t>(v);
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t fit = 0;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--fit" && i + 1 < argc) {
      char* end = nullptr;
      fit = std::strtoll(argv[++i], &end, 10);
      if (*end != '\0' || fit < 1) {
        std::fprintf(stderr, "watermark-preview: --fit needs a whole number of pixels, 1 or more\n");
        return 2;
      }
    } else if (arg == "-h" || arg == "--help") {
      usage();
      return 0;
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2) {
    usage();
    return 2;
  }
  const std::string& rasterPath = paths[0];
  const std::string& pngPath = paths[1];

  FILE* in = std::fopen(rasterPath.c_str(), "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "watermark-preview: cannot open %s: %s\n", rasterPath.c_str(),
                 std::strerror(errno));
    return 1;
  }
  struct stat st {};
  unsigned char header[12];
  if (fstat(fileno(in), &st) != 0 || std::fread(header, 1, 12, in) != 12) {
    std::fprintf(stderr, "watermark-preview: %s is shorter than the 12-byte header\n",
                 rasterPath.c_str());
    std::fclose(in);
    return 1;
  }
  const std::int32_t width = readInt32(header);
  const std::int32_t height = readInt32(header + 4);
  const std::int32_t stride = readInt32(header + 8);
  const std::int64_t expected =
      12 + std::max<std::int64_t>(width, 0) * std::max<std::int64_t>(height, 0);
  if (width < 0 || height < 0 || stride != width || st.st_size != expected) {
    std::fprintf(stderr,
                 "watermark-preview: %s does not match its header: width %d, height %d, bytes per "
                 "row %d say %lld bytes, the file has %lld\n",
                 rasterPath.c_str(), width, height, stride, static_cast<long long>(expected),
                 static_cast<long long>(st.st_size));
    std::fclose(in);
    return 1;
  }
  if (width == 0 || height == 0) {
    std::fprintf(stderr, "watermark-preview: %s holds the header alone (%d x %d): no picture\n",
                 rasterPath.c_str(), width, height);
    std::fclose(in);
    return 1;
  }

  // Reduction by a whole factor: each output pixel is the mean of a factor x factor block.
  std::int64_t factor = 1;
  if (fit > 0) {
    const std::int64_t longest = std::max(width, height);
    factor = std::max<std::int64_t>(1, (longest + fit - 1) / fit);
  }
  const auto outWidth = static_cast<std::int32_t>((width + factor - 1) / factor);
  const auto outHeight = static_cast<std::int32_t>((height + factor - 1) / factor);
  std::vector<unsigned char> row(static_cast<std::size_t>(width));
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(outWidth));
  std::int64_t nextInputRow = 0;

  auto source = [&](std::int32_t outRow, std::uint8_t* out) -> bool {
    std::fill(sums.begin(), sums.end(), 0);
    const std::int64_t firstRow = outRow * factor;
    const std::int64_t endRow = std::min<std::int64_t>(firstRow + factor, height);
    for (; nextInputRow < endRow; ++nextInputRow) {
      if (std::fread(row.data(), 1, row.size(), in) != row.size()) return false;
      for (std::int64_t x = 0; x < width; ++x) sums[static_cast<std::size_t>(x / factor)] += row[static_cast<std::size_t>(x)];
    }
    const std::int64_t rowsInBlock = endRow - firstRow;
    for (std::int32_t ox = 0; ox < outWidth; ++ox) {
      const std::int64_t colsInBlock =
          std::min<std::int64_t>(factor, width - static_cast<std::int64_t>(ox) * factor);
      const auto count = static_cast<std::uint64_t>(rowsInBlock * colsInBlock);
      out[ox] = static_cast<std::uint8_t>((sums[static_cast<std::size_t>(ox)] + count / 2) / count);
    }
    return true;
  };

  std::string error;
  const bool ok = wm::writeGrayPng(pngPath, outWidth, outHeight, source, error);
  std::fclose(in);
  if (!ok) {
    std::fprintf(stderr, "watermark-preview: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %d x %d preview of %s (%d x %d)\n", pngPath.c_str(), outWidth, outHeight,
              rasterPath.c_str(), width, height);
  return 0;
}
