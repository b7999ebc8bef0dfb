// Drawing a picture on the page: scaled into one rectangle, or repeated edge to edge as a pattern.
// Enlarging interpolates bilinearly, reducing averages over each pixel's area; pixels on a
// fractional border are blended by how much of them the picture covers. Alpha is composited
// over what is below. Only the visible part is ever computed.
#pragma once

#include <memory>

#include "canvas/gray_canvas.h"
#include "canvas/gray_picture.h"

namespace wm {

// A rectangle in page coordinates (origin bottom-left, y up): lower-left corner and size.
struct PictureRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Draws `picture` scaled to fill `rect`. Nothing is drawn for an empty rectangle or picture.
void drawPictureInRect(GrayCanvas& canvas, std::shared_ptr<const GrayPicture> picture,
                       const PictureRect& rect);

// Draws `picture` repeated with period (tile.width, tile.height), one copy having its lower-left
// corner at (tile.x, tile.y), over the part of the page inside `area`. Neighbouring copies meet
// without seams.
void drawPicturePattern(GrayCanvas& canvas, std::shared_ptr<const GrayPicture> picture,
                        const PictureRect& tile, const PictureRect& area);

}  // namespace wm
