// Where a picture pass draws, decided from the page, the picture's size and the placement: one
// rectangle at an anchor, or the grid of tiles. The pass draws from this plan; tools that explain
// a pass print it.
#pragma once

#include <cstdint>

#include "picture/picture_import.h"
#include "picture/placement_math.h"
#include "settings/placement.h"

namespace wm {

inline constexpr std::int32_t kTiledAnchor = 10;

struct PicturePlan {
  ImagePlacement placement;
  std::int32_t pageWidth = 0;   // Wc
  std::int32_t pageHeight = 0;  // Hc
  ImageInfo info;               // the picture's size
  bool tiled = false;
  PlacedRect rect;            // anchored: the picture's rectangle
  TileGrid grid;              // tiled: the grid
  PlacedRect firstTile;       // tiled: tile (0, 0), the top-left one
  bool regularGrid = false;   // tiled: every product of the grid fits 32 bits (the drawing
                              // follows the wrapped products in runs either way)
  bool drawsNothing = false;  // zero-sized rectangle or tiles, or no page
};

PicturePlan planPicturePlacement(std::int32_t pageWidth, std::int32_t pageHeight,
                                 const ImageInfo& info, const ImagePlacement& placement);

}  // namespace wm
