// A band: the block of page pixels being produced at one moment. Drawn things paint into it in
// raster coordinates (row 0 is the top row of the page, column 0 its left edge).
#pragma once

#include <cstdint>

namespace wm {

struct Band {
  std::uint8_t* pixels = nullptr;  // rowCount rows of colCount bytes, no gap between rows
  std::int32_t firstRow = 0;       // raster row of the band's first row
  std::int32_t rowCount = 0;
  std::int32_t firstCol = 0;  // raster column of the band's first column
  std::int32_t colCount = 0;
  bool white = false;  // every pixel is still white: nothing has painted it yet

  std::int32_t endRow() const { return firstRow + rowCount; }
  std::int32_t endCol() const { return firstCol + colCount; }
  // The byte of raster pixel (row, col); the caller keeps both inside the band.
  std::uint8_t* at(std::int32_t row, std::int32_t col) const {
    return pixels + static_cast<std::int64_t>(row - firstRow) * colCount + (col - firstCol);
  }
};

// Moves `length` pixels of raster row `row` from column `col` toward `gray` by `coverage`
// (0: unchanged, 255: gray). The span is clipped to the band.
void blendCoverageSpan(const Band& band, std::int32_t row, std::int32_t col, std::int32_t length,
                       std::uint8_t coverage, std::uint8_t gray);

}  // namespace wm
