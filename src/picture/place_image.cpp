#include "picture/place_image.h"

#include "canvas/picture_drawing.h"
#include "picture/placement_math.h"

namespace wm {

namespace {

PictureRect toPictureRect(const PlacedRect& r) {
  return PictureRect{static_cast<double>(r.x), static_cast<double>(r.y),
                     static_cast<double>(r.width), static_cast<double>(r.height)};
}

void drawTiles(GrayCanvas& canvas, const std::shared_ptr<const GrayPicture>& picture,
               const ImageInfo& info, const PicturePlan& plan) {
  const TileGrid& grid = plan.grid;
  if (plan.regularGrid) {
    // Tiles at exact steps: one pattern through tile (0, 0), over the area the grid covers.
    PictureRect area;
    area.x = static_cast<double>(plan.firstTile.x);
    area.width = grid.tileWidth * grid.perRow;
    area.y = static_cast<double>(canvas.height) - grid.tileHeight * grid.rows;
    area.height = static_cast<double>(canvas.height) - area.y;
    drawPicturePattern(canvas, picture, toPictureRect(plan.firstTile), area);
    return;
  }
  // Products that wrap in 32 bits only arise for tiles far larger than any page, so the grid is
  // a handful of tiles: each is drawn where the formula puts it.
  const std::int32_t scale = plan.placement.scaleVal;
  for (std::int32_t i = 0; i < grid.rows; ++i) {
    for (std::int32_t j = 0; j < grid.perRow; ++j) {
      const PlacedRect tile = tileRect(grid, canvas.height, info, scale, i, j);
      const bool visible = tile.x < static_cast<float>(canvas.width) && tile.x + tile.width > 0 &&
                           tile.y < static_cast<float>(canvas.height) && tile.y + tile.height > 0;
      if (visible) drawPictureInRect(canvas, picture, toPictureRect(tile));
    }
  }
}

}  // namespace

void drawPicturePlan(GrayCanvas& canvas, const std::shared_ptr<const GrayPicture>& picture,
                     const ImageInfo& info, const PicturePlan& plan) {
  if (!picture || plan.drawsNothing) return;
  if (plan.tiled) {
    drawTiles(canvas, picture, info, plan);
  } else {
    drawPictureInRect(canvas, picture, toPictureRect(plan.rect));
  }
}

void placeImageWatermark(GrayCanvas& canvas, const std::shared_ptr<const GrayPicture>& picture,
                         const ImageInfo& info, const ImagePlacement& placement) {
  drawPicturePlan(canvas, picture, info,
                  planPicturePlacement(canvas.width, canvas.height, info, placement));
}

}  // namespace wm
