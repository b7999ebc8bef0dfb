// Drawing a picture on the page: scaled into one rectangle, or repeated edge to edge as a pattern.
// Enlarging interpolates bilinearly, reducing averages over each pixel's area; pixels on a
// fractional border are blended by how much of them the picture covers. Alpha is composited
// over what is below. Only the visible part is ever computed, and a drawing holds no more of the
// picture than the samples it reads (picture_resampling.h).
#pragma once

#include <cstdint>
#include <memory>

#include "canvas/gray_canvas.h"
#include "canvas/gray_picture.h"
#include "canvas/picture_resampling.h"

namespace wm {

// A rectangle in page coordinates (origin bottom-left, y up): lower-left corner and size.
struct PictureRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Where a drawing lies in raster positions: the columns and the rows.
struct PicturePlacement {
  AxisPlacement columns;
  AxisPlacement rows;
  // Finite, of positive length, and with a drawn area.
  bool drawable() const;
};

// `rect` on a canvas `canvasHeight` pixels high.
PicturePlacement rectPlacement(std::int32_t canvasHeight, const PictureRect& rect);
// Copies of period (tile.width, tile.height), one with its lower-left corner at (tile.x, tile.y),
// over `area`, on a canvas `canvasHeight` pixels high.
PicturePlacement patternPlacement(std::int32_t canvasHeight, const PictureRect& tile,
                                  const PictureRect& area);

// Adds a layer drawing `source` (made for `placement` on this canvas's size) as `placement`
// says. The source is shared, never changed: it may be drawn onto any number of canvases. The
// layer's own memory is bounded by a band's columns and a fixed cache budget.
void drawPictureSource(GrayCanvas& canvas, std::shared_ptr<const PictureSource> source,
                       const PicturePlacement& placement);

// The source of a whole decoded picture for `plan` (null when the plan is empty or memory runs
// out).
std::shared_ptr<const PictureSource> sourceFromPicture(const GrayPicture& picture,
                                                       const SourcePlan& plan);

// The most columns whose taps a layer keeps (more are computed band by band, for the band's own
// columns), so that a layer's memory never follows the width of a page beyond a band's.
inline constexpr std::int64_t kMaxCachedColumns = std::int64_t{1} << 18;

}  // namespace wm
