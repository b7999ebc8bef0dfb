// The exact placement arithmetic of picture passes: the scaled size, the rectangle of each of the
// nine anchors, and the grid of tiles. Every step keeps its precision: unsigned 32-bit products,
// integer halving of the page, single-precision rounding of each coordinate.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/picture_import.h"
#include "settings/placement.h"

namespace wm {

// (scale x pixels) formed in 32-bit arithmetic, read as unsigned, widened and divided by 100.
double scaledExtent(std::int32_t scale, std::uint32_t pixels);

// A rectangle in page coordinates (y up), each value rounded to single precision.
struct PlacedRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// The rectangle of an anchored picture (every anchor code but 10) on a page of Wc x Hc.
PlacedRect anchoredRect(std::int32_t pageWidth, std::int32_t pageHeight, const ImageInfo& info,
                        const ImagePlacement& placement);

// The grid of tiles for anchor code 10, on a page of Wc x Hc.
struct TileGrid {
  double tileWidth = 0;   // w
  double tileHeight = 0;  // h
  std::int32_t cols = 0;
  std::int32_t extra = 0;
  std::int32_t perRow = 0;
  std::int32_t rows = 0;
  bool empty() const { return !(tileWidth > 0) || !(tileHeight > 0); }
};

// 20 mm at 600 dpi: the x position of one vertical grid line.
inline constexpr double kTileGridLeft = 20.0 * 600.0 / 25.4;

TileGrid tileGrid(std::int32_t pageWidth, std::int32_t pageHeight, const ImageInfo& info,
                  std::int32_t scale);

// The rectangle of tile (row i, column j), exactly as the grid formula gives it.
PlacedRect tileRect(const TileGrid& grid, std::int32_t pageHeight, const ImageInfo& info,
                    std::int32_t scale, std::int32_t i, std::int32_t j);

// True when every product of the grid's tile formula fits in 32 bits, so that the tiles lie at
// exact steps of (w, h) and can be drawn as one repeating pattern.
bool tileGridIsRegular(const TileGrid& grid, const ImageInfo& info, std::int32_t scale);

// A run of tiles along one axis of the grid: tiles [first, end) at exact steps of the tile size.
// A tile's position multiplies its index by the 32-bit product of picture pixels and scale
// (`unit`, 100 times the tile size); where that product wraps, the next tile jumps back by
// 2^32 / 100 pixels and a new run starts. A grid has few runs: the products of all its tiles
// reach at most about 100 times the page size.
struct TileRun {
  std::int32_t first = 0;
  std::int32_t end = 0;
  std::uint32_t wraps = 0;  // how often the product wrapped before this run
};

// The runs of `count` tiles whose formula multiplies (index + indexOffset) by `unit` (indexOffset
// 0 for the columns, 1 for the rows, whose formula uses i + 1). Empty for no tiles or a unit of 0.
std::vector<TileRun> tileRuns(std::int32_t count, std::uint32_t unit, std::int32_t indexOffset);

// 2^32 / 100: how far a tile jumps back where its product wraps.
inline constexpr double kTileWrapPixels = 4294967296.0 / 100.0;

}  // namespace wm
