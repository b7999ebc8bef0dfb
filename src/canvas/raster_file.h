// The raster file handed to the printing software: a 12-byte header (width, height, bytes per
// row, each a signed 32-bit little-endian integer) and the page's rows, top row first.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "canvas/gray_canvas.h"
#include "canvas/raster_header.h"

namespace wm {

inline constexpr char kRasterPath[] = "/tmp/watermark";
inline constexpr char kSecondRasterPath[] = "/tmp/watermark_r";

// rasterHeader(width, height), the 12 header bytes, comes from canvas/raster_header.h.

// Writes the header for width x height and then the rows of `canvas` to `path`, whole or not at
// all. A null canvas writes the header alone (used when the page has no pixels). Returns 1 when
// the file was written completely and renamed into place, -1 otherwise (the earlier file at
// `path`, if any, is then untouched).
int writeRasterFile(const GrayCanvas* canvas, std::int32_t width, std::int32_t height,
                    const std::string& path);

}  // namespace wm
