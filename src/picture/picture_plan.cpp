/*
 * Chooses between the tile grid and one anchored rectangle, and settles beforehand whether there
 * is anything to draw, so that the drawing code need only test drawsNothing.
 */
#include "picture/picture_plan.h"

namespace wm {

PicturePlan planPicturePlacement(std::int32_t pageWidth, std::int32_t pageHeight,
                                 const ImageInfo& info, const ImagePlacement& placement) {
  PicturePlan plan;
  plan.placement = placement;
  plan.pageWidth = pageWidth;
  plan.pageHeight = pageHeight;
  plan.info = info;
  plan.tiled = placement.offsetfrom == kTiledAnchor;
  if (plan.tiled) {
    plan.grid = tileGrid(pageWidth, pageHeight, info, placement.scaleVal);
    plan.drawsNothing = plan.grid.empty() || plan.grid.perRow <= 0 || plan.grid.rows <= 0;
    if (!plan.drawsNothing) {
      plan.firstTile = tileRect(plan.grid, pageHeight, info, placement.scaleVal, 0, 0);
      plan.regularGrid = tileGridIsRegular(plan.grid, info, placement.scaleVal);
    }
  } else {
    plan.rect = anchoredRect(pageWidth, pageHeight, info, placement);
    plan.drawsNothing = !(plan.rect.width > 0) || !(plan.rect.height > 0);
  }
  // Needed besides the size tests: on a page of width 0 the grid still gets columns and an
  // anchored rectangle keeps its size.
  if (pageWidth <= 0 || pageHeight <= 0) plan.drawsNothing = true;
  return plan;
}

}  // namespace wm
