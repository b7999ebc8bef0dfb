// Test helpers that hold a whole page or draw a whole in-memory picture: what a pass never does,
// and what tests and fuzz targets compare its bands against.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "canvas/band_renderer.h"
#include "canvas/picture_drawing.h"

namespace wm::test {

// The page painted into one buffer of width x height bytes.
inline Status renderWholePage(const GrayCanvas& canvas, std::uint8_t* out) {
  std::uint8_t* cursor = out;
  return renderPage(canvas, [&cursor](const RowBlock& block) {
    std::memcpy(cursor, block.pixels, block.bytes());
    cursor += block.bytes();
    return Status();
  });
}

// Draws the whole of `picture` as `placement` says, keeping only the samples the canvas shows.
inline void drawWholePicture(GrayCanvas& canvas, const std::shared_ptr<const GrayPicture>& picture,
                             const PicturePlacement& placement) {
  if (!picture || !placement.drawable()) return;
  const SourcePlan plan = planSource(picture->width, picture->height, placement.columns,
                                     placement.rows, canvas.width, canvas.height);
  if (plan.empty()) return;
  drawPictureSource(canvas, sourceFromPicture(*picture, plan), placement);
}

// Draws `picture` scaled to fill `rect`.
inline void drawPictureInRect(GrayCanvas& canvas, std::shared_ptr<const GrayPicture> picture,
                              const PictureRect& rect) {
  drawWholePicture(canvas, picture, rectPlacement(canvas.height, rect));
}

// Draws `picture` repeated with period (tile.width, tile.height), one copy with its lower-left
// corner at (tile.x, tile.y), over the part of the page inside `area`.
inline void drawPicturePattern(GrayCanvas& canvas, std::shared_ptr<const GrayPicture> picture,
                               const PictureRect& tile, const PictureRect& area) {
  drawWholePicture(canvas, picture, patternPlacement(canvas.height, tile, area));
}

}  // namespace wm::test
