// The 12-byte header that opens every raster file, written and read in this one place: width,
// height and bytes per row, each a signed 32-bit little-endian integer, the bytes per row equal
// to the width. The page's rows follow, top row first: width x height bytes in all.
// Header-only, so that the companion tools and the benchmark harness share it as it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "errors/result.h"

namespace wm {

inline constexpr std::size_t kRasterHeaderBytes = 12;

struct RasterHeader {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bytesPerRow = 0;
};

// The 12 header bytes for a page of width x height.
inline std::array<std::uint8_t, kRasterHeaderBytes> rasterHeader(std::int32_t width,
                                                                 std::int32_t height) {
  std::array<std::uint8_t, kRasterHeaderBytes> header{};
  const std::int32_t fields[3] = {width, height, width};
  for (std::size_t f = 0; f < 3; ++f) {
    const auto value = static_cast<std::uint32_t>(fields[f]);
    for (std::size_t b = 0; b < 4; ++b) {
      header[f * 4 + b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
  }
  return header;
}

// The three fields of the 12 header bytes at `bytes`, as they are (nothing checked).
inline RasterHeader decodeRasterHeader(const std::uint8_t* bytes) {
  auto field = [bytes](std::size_t at) {
    const std::uint32_t value = static_cast<std::uint32_t>(bytes[at]) |
                                static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                                static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                                static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    return static_cast<std::int32_t>(value);
  };
  return RasterHeader{field(0), field(4), field(8)};
}

// The number of pixel bytes that follow a header of this format (width x height; 0 when a side
// is 0, the header alone). rasterBadHeader when a side is negative or the bytes per row differ
// from the width; the detail then says which.
inline Result<std::uint64_t> rasterPixelBytes(const RasterHeader& header) {
  if (header.width < 0 || header.height < 0) {
    return Failure(Error::rasterBadHeader, "a negative side: width " +
                                               std::to_string(header.width) + ", height " +
                                               std::to_string(header.height));
  }
  if (header.bytesPerRow != header.width) {
    return Failure(Error::rasterBadHeader, "bytes per row " + std::to_string(header.bytesPerRow) +
                                               " differ from the width " +
                                               std::to_string(header.width));
  }
  return static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height);
}

// Whether a raster of `totalBytes` (header included) holds exactly what its header says:
// rasterBadHeader as above, or rasterWrongLength with a detail that starts "longer than its
// header says" or "shorter than its header says" and gives both lengths.
inline Status checkRasterLength(const RasterHeader& header, std::uint64_t totalBytes) {
  const Result<std::uint64_t> pixels = rasterPixelBytes(header);
  if (!pixels) return pixels.failure();
  const std::uint64_t expected = kRasterHeaderBytes + *pixels;
  if (totalBytes == expected) return {};
  return Failure(Error::rasterWrongLength,
                 std::string(totalBytes > expected ? "longer" : "shorter") +
                     " than its header says: width " + std::to_string(header.width) +
                     " and height " + std::to_string(header.height) + " make " +
                     std::to_string(expected) + " bytes with the header, the raster has " +
                     std::to_string(totalBytes));
}

}  // namespace wm
