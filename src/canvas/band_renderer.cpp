#include "canvas/band_renderer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace wm {

namespace {

// One block of white shared by every run of untouched rows.
const std::uint8_t* whiteBlock() {
  static const std::vector<std::uint8_t> block(static_cast<std::size_t>(kBandBytes), 255);
  return block.data();
}

bool writeWhite(std::int64_t bytes, const ByteSink& sink) {
  while (bytes > 0) {
    const std::int64_t n = std::min(bytes, kBandBytes);
    if (!sink(whiteBlock(), static_cast<std::size_t>(n))) return false;
    bytes -= n;
  }
  return true;
}

bool anyLayerIn(const GrayCanvas& canvas, std::int32_t firstRow, std::int32_t endRow) {
  for (const CanvasLayer& layer : canvas.layers) {
    if (layer.firstRow < endRow && layer.endRow > firstRow) return true;
  }
  return false;
}

void paintLayers(const GrayCanvas& canvas, Band band) {
  std::memset(band.pixels, 255,
              static_cast<std::size_t>(static_cast<std::int64_t>(band.rowCount) * band.colCount));
  band.white = true;
  for (const CanvasLayer& layer : canvas.layers) {
    if (layer.firstRow < band.endRow() && layer.endRow > band.firstRow) {
      layer.paint(band);
      band.white = false;
    }
  }
}

}  // namespace

bool renderBands(const GrayCanvas& canvas, const ByteSink& sink) {
  const std::int32_t width = canvas.width;
  const std::int32_t height = canvas.height;
  if (width <= 0 || height <= 0) return true;

  // Whole rows when a band of them fits the target size; otherwise single rows cut into
  // segments of kBandBytes columns, still produced in file order.
  const bool wholeRows = width <= kBandBytes;
  const std::int32_t rowsPerBand =
      wholeRows ? static_cast<std::int32_t>(std::clamp<std::int64_t>(kBandBytes / width, 1, height))
                : 1;
  const std::int32_t colsPerBand =
      wholeRows ? width : static_cast<std::int32_t>(kBandBytes);
  std::vector<std::uint8_t> buffer;

  for (std::int32_t row = 0; row < height; row += rowsPerBand) {
    const std::int32_t rows = std::min(rowsPerBand, height - row);
    if (!anyLayerIn(canvas, row, row + rows)) {
      if (!writeWhite(static_cast<std::int64_t>(rows) * width, sink)) return false;
      continue;
    }
    if (buffer.empty()) {
      buffer.resize(static_cast<std::size_t>(static_cast<std::int64_t>(rowsPerBand) * colsPerBand));
    }
    for (std::int32_t col = 0; col < width; col += colsPerBand) {
      Band band;
      band.pixels = buffer.data();
      band.firstRow = row;
      band.rowCount = rows;
      band.firstCol = col;
      band.colCount = std::min(colsPerBand, width - col);
      paintLayers(canvas, band);
      if (!sink(band.pixels, static_cast<std::size_t>(
                                 static_cast<std::int64_t>(band.rowCount) * band.colCount))) {
        return false;
      }
    }
  }
  return true;
}

bool renderWholePage(const GrayCanvas& canvas, std::uint8_t* out) {
  std::uint8_t* cursor = out;
  return renderBands(canvas, [&cursor](const std::uint8_t* data, std::size_t size) {
    std::memcpy(cursor, data, size);
    cursor += size;
    return true;
  });
}

}  // namespace wm
