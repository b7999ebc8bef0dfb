#include "picture/plan_drawings.h"

#include <cmath>

#include "picture/placement_math.h"

namespace wm {

namespace {

PictureRect toPictureRect(const PlacedRect& r) {
  return PictureRect{static_cast<double>(r.x), static_cast<double>(r.y),
                     static_cast<double>(r.width), static_cast<double>(r.height)};
}

AxisPlacement scaled(AxisPlacement a, double factor) {
  a.origin *= factor;
  a.length *= factor;
  a.areaBegin *= factor;
  a.areaEnd *= factor;
  return a;
}

// From the 600 dpi raster to the device raster; the identity at scale 1.
PicturePlacement toDevice(const PicturePlacement& p, const DeviceScale& scale) {
  return {scaled(p.columns, scale.x), scaled(p.rows, scale.y)};
}

bool visible(const PicturePlacement& p, std::int32_t width, std::int32_t height) {
  return p.drawable() && p.columns.areaEnd > 0 && p.columns.areaBegin < width &&
         p.rows.areaEnd > 0 && p.rows.areaBegin < height;
}

// The tile grid: one pattern per pair of runs (columns, rows). Within a run the tiles lie at
// exact steps, so the pattern through its first tile, over the area its tiles cover, is exactly
// those tiles; tiles that abut are one surface, never blended border on border.
void addTileRuns(const PicturePlan& plan, const DeviceScale& scale, PlanDrawings& out) {
  const TileGrid& grid = plan.grid;
  const auto s = static_cast<std::uint32_t>(plan.placement.scaleVal);
  const std::vector<TileRun> columnRuns = tileRuns(grid.perRow, plan.info.width * s, 0);
  const std::vector<TileRun> rowRuns = tileRuns(grid.rows, plan.info.height * s, 1);
  const double pageHeight = plan.pageHeight;
  for (const TileRun& r : rowRuns) {
    // The rows' positions fall by the tile height and rise by 2^32 / 100 at each wrap.
    const double shift = r.wraps * kTileWrapPixels;
    const double top = pageHeight - grid.tileHeight * r.first + shift;
    const double bottom = pageHeight - grid.tileHeight * r.end + shift;
    for (const TileRun& c : columnRuns) {
      const PlacedRect tile =
          tileRect(grid, plan.pageHeight, plan.info, plan.placement.scaleVal, r.first, c.first);
      PictureRect area;
      area.x = static_cast<double>(tile.x);
      area.width = grid.tileWidth * (c.end - c.first);
      area.y = bottom;
      area.height = top - area.y;
      const PicturePlacement placement =
          toDevice(patternPlacement(plan.pageHeight, toPictureRect(tile), area), scale);
      if (visible(placement, out.canvasWidth, out.canvasHeight)) {
        out.placements.push_back(placement);
      }
    }
  }
}

}  // namespace

std::int32_t deviceLength(std::int32_t length600, double scale) {
  if (scale == 1.0) return length600;
  const double length = std::ceil(length600 * scale);
  if (!(length > 0)) return 0;
  return length >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(length);
}

PlanDrawings planDrawings(const PicturePlan& plan, const DeviceScale& scale) {
  PlanDrawings out;
  if (plan.drawsNothing || !(scale.x > 0) || !(scale.y > 0) || !std::isfinite(scale.x) ||
      !std::isfinite(scale.y)) {
    return out;
  }
  out.canvasWidth = deviceLength(plan.pageWidth, scale.x);
  out.canvasHeight = deviceLength(plan.pageHeight, scale.y);
  if (plan.tiled) {
    addTileRuns(plan, scale, out);
  } else {
    const PicturePlacement placement =
        toDevice(rectPlacement(plan.pageHeight, toPictureRect(plan.rect)), scale);
    if (visible(placement, out.canvasWidth, out.canvasHeight)) out.placements.push_back(placement);
  }
  return out;
}

}  // namespace wm
