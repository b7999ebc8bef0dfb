// The page of one pass: its size in device pixels (600 dpi) and the things drawn on it. The page
// is never held whole: each drawn thing is a layer that paints itself into whatever band of rows
// the raster writer is producing (see band_renderer.h).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "canvas/band.h"
#include "errors/result.h"

namespace wm {

// Something drawn on the page. `paint` draws into any band it is given, clipped to that band;
// pixels outside rows [firstRow, endRow) and columns [firstCol, endCol) are never touched, so
// bands outside are not offered to it. A paint that fails (the rasteriser refused a shape for
// want of memory) fails the rendering: the band is never handed on without what it should show.
struct CanvasLayer {
  std::int32_t firstRow = 0;
  std::int32_t endRow = 0;
  std::int32_t firstCol = 0;
  std::int32_t endCol = std::numeric_limits<std::int32_t>::max();
  std::function<Status(const Band&)> paint;
};

// Coordinates of all drawing: origin at the bottom-left corner, x right, y up, one unit a pixel.
// The raster's first row is the top row of the page.
struct GrayCanvas {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<CanvasLayer> layers;  // painted in order over white
};

// The largest page, in bytes, that a pass accepts: what a signed 32-bit byte count holds.
inline constexpr std::int64_t kMaxCanvasBytes = 2147483647;

// A white page of width x height pixels for a pass, or why there is none: pageNotPositive (a side
// of zero or less) or pageTooLarge (more than kMaxCanvasBytes).
Result<GrayCanvas> createGrayCanvas(std::int32_t width, std::int32_t height);

// A white device page of any size whose sides are positive (nothing ever holds it whole: a print
// job's A0 page at 1200 dpi has more than 2^31 pixels), or pageNotPositive.
Result<GrayCanvas> createDeviceCanvas(std::int32_t width, std::int32_t height);

// Adds a layer over the rows [firstRow, endRow) and the columns [firstCol, endCol) of the raster,
// clipped to the page. A layer wholly outside the page is dropped.
void addLayer(GrayCanvas& canvas, std::int32_t firstRow, std::int32_t endRow,
              std::function<Status(const Band&)> paint, std::int32_t firstCol = 0,
              std::int32_t endCol = std::numeric_limits<std::int32_t>::max());

}  // namespace wm
