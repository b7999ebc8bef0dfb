// The 12-byte header that opens every raster file: width, height and bytes per row (equal to the
// width), each a little-endian signed 32-bit integer. Shared by the floors and the harness.
#pragma once

#include <array>
#include <cstdint>

namespace bench {

inline std::array<unsigned char, 12> rasterHeader(std::int32_t width, std::int32_t height) {
  std::array<unsigned char, 12> header{};
  const std::int32_t fields[3] = {width, height, width};
  for (std::size_t f = 0; f < 3; ++f) {
    const auto value = static_cast<std::uint32_t>(fields[f]);
    for (std::size_t b = 0; b < 4; ++b) {
      header[f * 4 + b] = static_cast<unsigned char>(value >> (8 * b));
    }
  }
  return header;
}

}  // namespace bench
