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

Status renderRows(const GrayCanvas& canvas, std::int32_t firstRow, std::int32_t endRow,
                  const RowSink& sink) {
  const std::int32_t width = canvas.width;
  const std::int32_t height = canvas.height;
  firstRow = std::max(firstRow, 0);
  endRow = std::min(endRow, height);
  if (width <= 0 || firstRow >= endRow) return {};

  // Whole rows when a band of them fits the target size; otherwise single rows cut into
  // segments of kBandBytes columns, still produced in file order.
  const bool wholeRows = width <= kBandBytes;
  const std::int32_t rowsPerBand =
      wholeRows ? static_cast<std::int32_t>(std::clamp<std::int64_t>(kBandBytes / width, 1, height))
                : 1;
  const std::int32_t colsPerBand = wholeRows ? width : static_cast<std::int32_t>(kBandBytes);
  std::vector<std::uint8_t> buffer;

  for (std::int32_t row = firstRow; row < endRow; row += rowsPerBand) {
    const std::int32_t rows = std::min(rowsPerBand, endRow - row);
    const bool white = !anyLayerIn(canvas, row, row + rows);
    if (!white && buffer.empty()) {
      buffer.resize(static_cast<std::size_t>(static_cast<std::int64_t>(rowsPerBand) * colsPerBand));
    }
    for (std::int32_t col = 0; col < width; col += colsPerBand) {
      Band band;
      band.pixels = white ? nullptr : buffer.data();
      band.firstRow = row;
      band.rowCount = rows;
      band.firstCol = col;
      band.colCount = std::min(colsPerBand, width - col);
      if (!white) paintLayers(canvas, band);
      const RowBlock block{row, rows, col, band.colCount, white ? whiteBlock() : band.pixels};
      Status taken = sink(block);
      if (!taken) return taken;
    }
  }
  return {};
}

Status renderPage(const GrayCanvas& canvas, const RowSink& sink) {
  return renderRows(canvas, 0, canvas.height, sink);
}

Status renderWholePage(const GrayCanvas& canvas, std::uint8_t* out) {
  std::uint8_t* cursor = out;
  return renderPage(canvas, [&cursor](const RowBlock& block) {
    std::memcpy(cursor, block.pixels, block.bytes());
    cursor += block.bytes();
    return Status();
  });
}

}  // namespace wm
