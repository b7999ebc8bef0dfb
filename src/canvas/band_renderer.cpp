/*
 * Turns a canvas of layers into finished pixels, handed to a sink block by block from top to
 * bottom. The requested rows are cut into bands; a band that no layer touches is served from a
 * shared white block, while the others are painted in layer order into one reused buffer. An error
 * from a layer or from the sink ends the run at once and is returned.
 */
#include "canvas/band_renderer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace wm {

namespace {

// One block of white shared by every run of untouched rows.
const std::uint8_t* whiteBlock() {
  // Built on first use and then shared. kBandBytes is enough for every block, because a band is
  // either whole rows that fit in it or one row segment no longer than it.
  static const std::vector<std::uint8_t> block(static_cast<std::size_t>(kBandBytes), 255);
  return block.data();
}

bool anyLayerIn(const GrayCanvas& canvas, std::int32_t firstRow, std::int32_t endRow,
                std::int32_t firstCol, std::int32_t endCol) {
  for (const CanvasLayer& layer : canvas.layers) {
    // Ranges are half-open, so a layer ending at row 10 does not touch a band starting there.
    if (layer.firstRow < endRow && layer.endRow > firstRow && layer.firstCol < endCol &&
        layer.endCol > firstCol) {
      return true;
    }
  }
  return false;
}

Status paintLayers(const GrayCanvas& canvas, Band band) {
  std::memset(band.pixels, 255,
              static_cast<std::size_t>(static_cast<std::int64_t>(band.rowCount) * band.colCount));
  band.white = true;
  for (const CanvasLayer& layer : canvas.layers) {
    if (layer.firstRow < band.endRow() && layer.endRow > band.firstRow &&
        layer.firstCol < band.endCol() && layer.endCol > band.firstCol) {
      if (Status painted = layer.paint(band); !painted) return painted;
      // Cleared only after a layer has painted, so the first one still sees the band as white and
      // later ones do not.
      band.white = false;
    }
  }
  return {};
}

}  // namespace

Status renderRows(const GrayCanvas& canvas, std::int32_t firstRow, std::int32_t endRow,
                  const RowSink& sink) {
  const std::int32_t width = canvas.width;
  firstRow = std::max(firstRow, 0);
  endRow = std::min(endRow, canvas.height);
  if (width <= 0 || firstRow >= endRow) return {};
  const std::int32_t height = endRow - firstRow;

  // Whole rows when a band of them fits the target size; otherwise single rows cut into segments
  // of kBandBytes columns, still produced in file order.
  const bool wholeRows = width <= kBandBytes;
  // A width of a third of kBandBytes gives three rows a band, or fewer if the range is shorter.
  const std::int32_t rowsPerBand =
      wholeRows ? static_cast<std::int32_t>(std::clamp<std::int64_t>(kBandBytes / width, 1, height))
                : 1;
  const std::int32_t colsPerBand = wholeRows ? width : static_cast<std::int32_t>(kBandBytes);
  std::vector<std::uint8_t> buffer;

  for (std::int32_t row = firstRow; row < endRow; row += rowsPerBand) {
    const std::int32_t rows = std::min(rowsPerBand, endRow - row);
    for (std::int32_t col = 0; col < width; col += colsPerBand) {
      Band band;
      band.firstRow = row;
      band.rowCount = rows;
      band.firstCol = col;
      band.colCount = std::min(colsPerBand, width - col);
      const bool white = !anyLayerIn(canvas, row, row + rows, col, band.endCol());
      if (!white) {
        if (buffer.empty()) {
          // Sized for a full band, so later bands fit without another allocation; a wholly white
          // range allocates nothing.
          buffer.resize(
              static_cast<std::size_t>(static_cast<std::int64_t>(rowsPerBand) * colsPerBand));
        }
        band.pixels = buffer.data();
        if (Status painted = paintLayers(canvas, band); !painted) return painted;
      }
      // Painted pixels last only until the next painted band overwrites the buffer, so the sink
      // must use or copy them before returning.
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

}  // namespace wm
