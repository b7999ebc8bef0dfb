#include "canvas/raster_file.h"

#include "canvas/band_renderer.h"
#include "platform/files/atomic_file.h"

namespace wm {

std::array<std::uint8_t, 12> rasterHeader(std::int32_t width, std::int32_t height) {
  std::array<std::uint8_t, 12> header{};
  const std::int32_t fields[3] = {width, height, width};
  for (int f = 0; f < 3; ++f) {
    const auto value = static_cast<std::uint32_t>(fields[f]);
    for (int b = 0; b < 4; ++b) {
      header[static_cast<std::size_t>(f * 4 + b)] = static_cast<std::uint8_t>(value >> (8 * b));
    }
  }
  return header;
}

int writeRasterFile(const GrayCanvas* canvas, std::int32_t width, std::int32_t height,
                    const std::string& path) {
  AtomicFile file;
  if (!file.open(path)) return -1;
  const auto header = rasterHeader(width, height);
  if (!file.write(header.data(), header.size())) return -1;
  if (canvas != nullptr) {
    const bool streamed = renderBands(*canvas, [&file](const std::uint8_t* data, std::size_t size) {
      return file.write(data, size);
    });
    if (!streamed) return -1;
  }
  return file.commit() ? 1 : -1;
}

}  // namespace wm
