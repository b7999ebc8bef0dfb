// Produces the page's rows top row first, band by band, and hands each finished block to a row
// sink. Rows that no layer touches come from one shared white block; only rows under a layer are
// painted. Any range of rows can be produced, in any order: a print filter that turns a page
// asks for the rows bottom first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "canvas/gray_canvas.h"
#include "errors/result.h"

namespace wm {

// Target size of a painted band, in bytes.
inline constexpr std::int64_t kBandBytes = 256 * 1024;

// Finished page pixels: rowCount rows of colCount bytes each, no gap between rows, starting at
// raster row firstRow and column firstCol. Blocks hold whole rows, except on pages wider than
// kBandBytes, whose rows come in pieces from left to right (a piece that no drawing touches is
// white without being painted). The pixels are valid only during the sink's call.
struct RowBlock {
  std::int32_t firstRow = 0;
  std::int32_t rowCount = 0;
  std::int32_t firstCol = 0;
  std::int32_t colCount = 0;
  const std::uint8_t* pixels = nullptr;

  std::size_t bytes() const {
    return static_cast<std::size_t>(static_cast<std::int64_t>(rowCount) * colCount);
  }
};

// Receives blocks in raster order within the range asked for. A failure stops the rendering and
// is handed back unchanged.
using RowSink = std::function<Status(const RowBlock& block)>;

// Renders raster rows [firstRow, endRow) of the page (clipped to it), top row first, into `sink`;
// a layer that cannot paint a band fails the rendering (its failure comes back).
Status renderRows(const GrayCanvas& canvas, std::int32_t firstRow, std::int32_t endRow,
                  const RowSink& sink);

// Renders every row of the page, top row first.
Status renderPage(const GrayCanvas& canvas, const RowSink& sink);

}  // namespace wm
