#include "canvas/raster_file.h"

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

Status RasterFileWriter::open(const std::string& path, std::int32_t width, std::int32_t height) {
  if (!file_.open(path)) return Error::fileNotWritten;
  const auto header = rasterHeader(width, height);
  if (!file_.write(header.data(), header.size())) return Error::fileNotWritten;
  return {};
}

RowSink RasterFileWriter::sink() {
  return [this](const RowBlock& block) -> Status {
    if (!file_.write(block.pixels, block.bytes())) return Error::fileNotWritten;
    return {};
  };
}

Status RasterFileWriter::commit() {
  if (!file_.commit()) return Error::fileNotWritten;
  return {};
}

Status writeRasterFile(const GrayCanvas* canvas, std::int32_t width, std::int32_t height,
                       const std::string& path) {
  RasterFileWriter file;
  if (Status opened = file.open(path, width, height); !opened) return opened;
  if (canvas != nullptr) {
    if (Status rendered = renderPage(*canvas, file.sink()); !rendered) return rendered;
  }
  return file.commit();
}

}  // namespace wm
