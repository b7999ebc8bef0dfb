/*
 * Streams a page to disk: open writes the header, the sink appends blocks behind it, and commit
 * must come last.
 */
#include "canvas/raster_file.h"

namespace wm {

Status RasterFileWriter::open(const std::string& path, std::int32_t width, std::int32_t height) {
  if (!file_.open(path)) return Error::fileNotWritten;
  const auto header = rasterHeader(width, height);
  if (!file_.write(header.data(), header.size())) return Error::fileNotWritten;
  return {};
}

RowSink RasterFileWriter::sink() {
  // The function holds a pointer to this writer, which must outlive it and stay where it is.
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
    // Returning before commit abandons the partly written file.
    if (Status rendered = renderPage(*canvas, file.sink()); !rendered) return rendered;
  }
  return file.commit();
}

}  // namespace wm
