#include "canvas/raster_file.h"

#include "canvas/band_renderer.h"
#include "platform/files/atomic_file.h"

namespace wm {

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
