// The raster file handed to the printing software: a 12-byte header (width, height, bytes per
// row, each a signed 32-bit little-endian integer) and the page's rows, top row first. Written
// whole or not at all: whatever was at the path stays until the new file is complete.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "canvas/band_renderer.h"
#include "canvas/gray_canvas.h"
#include "canvas/raster_header.h"
#include "errors/result.h"
#include "platform/files/atomic_file.h"

namespace wm {

inline constexpr char kRasterPath[] = "/tmp/watermark";
inline constexpr char kSecondRasterPath[] = "/tmp/watermark_r";

// rasterHeader(width, height), the 12 header bytes, comes from canvas/raster_header.h.

// A raster file being written: the header on opening, then rows from a row sink, then put in
// place by commit(). Abandoned (the earlier file at the path untouched, the temporary file
// removed) when it goes without a successful commit. Every failure is fileNotWritten.
class RasterFileWriter {
 public:
  // Starts the file at `path` with the header for width x height.
  Status open(const std::string& path, std::int32_t width, std::int32_t height);
  // Appends the rows of each block in the order they come.
  RowSink sink();
  // Puts the complete file in place.
  Status commit();

 private:
  AtomicFile file_;
};

// Writes the header for width x height and then every row of `canvas` to `path`. A null canvas
// writes the header alone (a page without pixels).
Status writeRasterFile(const GrayCanvas* canvas, std::int32_t width, std::int32_t height,
                       const std::string& path);

}  // namespace wm
