/*
 * Describes a white page and the layers drawn on it, and mixes a flat gray into runs of band
 * pixels. The create functions record a size and allocate no pixels. addLayer clips and stores a
 * paint callback, which runs later on bands and can write its spans through blendCoverageSpan.
 */
#include "canvas/gray_canvas.h"

#include <algorithm>
#include <utility>

namespace wm {

Result<GrayCanvas> createGrayCanvas(std::int32_t width, std::int32_t height) {
  // Sides of zero or less skip this test, so two large negative sides still come back as
  // pageNotPositive.
  if (width > 0 && height > 0 && static_cast<std::int64_t>(width) * height > kMaxCanvasBytes) {
    return Error::pageTooLarge;
  }
  return createDeviceCanvas(width, height);
}

Result<GrayCanvas> createDeviceCanvas(std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return Error::pageNotPositive;
  GrayCanvas canvas;
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

void addLayer(GrayCanvas& canvas, std::int32_t firstRow, std::int32_t endRow,
              std::function<Status(const Band&)> paint, std::int32_t firstCol,
              std::int32_t endCol) {
  firstRow = std::max(firstRow, 0);
  endRow = std::min(endRow, canvas.height);
  firstCol = std::max(firstCol, 0);
  endCol = std::min(endCol, canvas.width);
  if (firstRow >= endRow || firstCol >= endCol || !paint) return;
  canvas.layers.push_back(CanvasLayer{firstRow, endRow, firstCol, endCol, std::move(paint)});
}

void blendCoverageSpan(const Band& band, std::int32_t row, std::int32_t col, std::int32_t length,
                       std::uint8_t coverage, std::uint8_t gray) {
  if (coverage == 0 || length <= 0 || row < band.firstRow || row >= band.endRow()) return;
  // Worked out in 64 bits because col + length can pass the 32-bit range.
  std::int64_t begin = std::max<std::int64_t>(col, band.firstCol);
  std::int64_t end = std::min<std::int64_t>(static_cast<std::int64_t>(col) + length, band.endCol());
  if (begin >= end) return;
  std::uint8_t* p = band.at(row, static_cast<std::int32_t>(begin));
  const int a = coverage;
  const int g = gray;
  for (std::int64_t i = 0; i < end - begin; ++i) {
    const int d = p[i];
    // Rounded d + (g - d) * a / 255: exact at a = 0 and a = 255.
    const int t = (g - d) * a;
    // The offset takes the sign of t because the division truncates toward zero: d = 255, g = 0, a
    // = 128 gives t = -32640, q = -128 and a pixel of 127.
    const int q = (t + (t >= 0 ? 127 : -127)) / 255;
    p[i] = static_cast<std::uint8_t>(d + q);
  }
}

}  // namespace wm
