/*
 * Computes where a picture lands on the page, with y pointing up. scaledExtent gives the size that
 * both anchoredRect and tileGrid build on; tileRect then places single tiles of that grid. Index
 * products wrap at 2^32, so tiles may jump back: tileGridIsRegular tells whether that happens at
 * all, and tileRuns splits an axis at the jumps. Positions are worked out in double and rounded to
 * float only in the returned rectangle.
 */
#include "picture/placement_math.h"

#include <cmath>
#include <limits>

#include "canvas/device_units.h"

namespace wm {

namespace {

// Product of 32-bit integers wrapped as 32-bit arithmetic does, read as unsigned.
std::uint32_t product32(std::uint32_t a, std::uint32_t b) { return a * b; }
// Wrapping is modulo 2^32, so the grouping of the factors does not matter: an index times an
// already wrapped pixels x scale gives the same result.
std::uint32_t product32(std::uint32_t a, std::uint32_t b, std::uint32_t c) { return a * b * c; }

// truncate(value) into a signed 32-bit integer, saturating where it does not fit.
std::int32_t truncateToInt32(double value) {
  // Only NaN differs from itself. It and the out-of-range values are caught first because casting
  // them to an integer is undefined.
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace

// Scale 50 on 1001 pixels gives 50050 / 100 = 500.5. A negative scale becomes a huge size, not a
// negative one: -1 on 1 pixel gives 4294967295 / 100.
double scaledExtent(std::int32_t scale, std::uint32_t pixels) {
  return static_cast<double>(product32(static_cast<std::uint32_t>(scale), pixels)) / 100.0;
}

PlacedRect anchoredRect(std::int32_t pageWidth, std::int32_t pageHeight, const ImageInfo& info,
                        const ImagePlacement& placement) {
  const double w = scaledExtent(placement.scaleVal, info.width);
  const double h = scaledExtent(placement.scaleVal, info.height);
  const double dx = mmToDevicePixels(placement.hOffset);
  const double dy = mmToDevicePixels(placement.vOffset);
  const double wc = pageWidth;
  const double hc = pageHeight;
  // A page 4961 wide gives 2480, not 2480.5.
  const double halfWc = pageWidth / 2;  // integer halving, truncated toward zero
  const double halfHc = pageHeight / 2;

  const double left = dx;
  const double centreX = halfWc - 0.5 * w + dx;
  const double right = wc - w + dx;
  const double top = hc - h + dy;
  const double middle = halfHc - 0.5 * h + dy;
  const double bottom = dy;

  double x = centreX;
  double y = middle;
  switch (placement.offsetfrom) {
    case 2:
      x = left;
      y = top;
      break;
    case 3:
      x = centreX;
      y = top;
      break;
    case 4:
      x = right;
      y = top;
      break;
    case 5:
      x = right;
      y = middle;
      break;
    case 6:
      x = right;
      y = bottom;
      break;
    case 7:
      x = centreX;
      y = bottom;
      break;
    case 8:
      x = left;
      y = bottom;
      break;
    case 9:
      x = left;
      y = middle;
      break;
    default:
      break;  // every other code: centre
  }
  return PlacedRect{static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                    static_cast<float>(h)};
}

// On a page 4960 x 7016 with tiles 500 x 400, cols is 10 (from 10.92), extra is 1 (from 1.94),
// perRow 11 and rows 18 + 1 = 19.
TileGrid tileGrid(std::int32_t pageWidth, std::int32_t pageHeight, const ImageInfo& info,
                  std::int32_t scale) {
  TileGrid grid;
  grid.tileWidth = scaledExtent(scale, info.width);
  grid.tileHeight = scaledExtent(scale, info.height);
  // The divisions below need sizes above zero.
  if (grid.empty()) return grid;
  grid.cols = truncateToInt32(pageWidth / grid.tileWidth + 1.0);
  grid.extra = truncateToInt32(kTileGridLeft / grid.tileWidth + 1.0);
  // Added as doubles, since two saturated counts would overflow a 32-bit sum.
  grid.perRow = truncateToInt32(static_cast<double>(grid.cols) + grid.extra);
  grid.rows =
      truncateToInt32(static_cast<double>(truncateToInt32(pageHeight / grid.tileHeight + 1.0)) +
                      truncateToInt32(0.0 / grid.tileHeight + 1.0));
  return grid;
}

// Column `extra` starts at kTileGridLeft and the columns before it reach the left page edge. Row 0
// touches the page top and rows go down: on a page 7016 high with tiles of 400, row 0 has y =
// 6616.
PlacedRect tileRect(const TileGrid& grid, std::int32_t pageHeight, const ImageInfo& info,
                    std::int32_t scale, std::int32_t i, std::int32_t j) {
  const auto s = static_cast<std::uint32_t>(scale);
  const double x =
      static_cast<double>(product32(static_cast<std::uint32_t>(grid.extra), info.width, s)) /
          (-100.0) +
      kTileGridLeft +
      static_cast<double>(product32(static_cast<std::uint32_t>(j), info.width, s)) / 100.0;
  const double y =
      static_cast<double>(pageHeight) + 0.0 +
      static_cast<double>(product32(static_cast<std::uint32_t>(i + 1), info.height, s)) / (-100.0);
  return PlacedRect{static_cast<float>(x), static_cast<float>(y),
                    static_cast<float>(grid.tileWidth), static_cast<float>(grid.tileHeight)};
}

bool tileGridIsRegular(const TileGrid& grid, const ImageInfo& info, std::int32_t scale) {
  if (grid.empty() || scale <= 0) return false;
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;
  const auto s = static_cast<std::uint64_t>(scale);
  // The formula multiplies by column indices below perRow and by extra itself, so the larger of
  // the two bounds both.
  const auto widest = static_cast<std::uint64_t>(std::max(grid.perRow, grid.extra));
  const auto tallest = static_cast<std::uint64_t>(grid.rows);
  return widest * info.width * s < kLimit && tallest * info.height * s < kLimit &&
         grid.perRow > 0 && grid.rows > 0;
}

// With unit 1500000000, count 5 and offset 0, index 3 gives 4500000000, past 2^32, so the runs are
// [0, 3) with 0 wraps and [3, 5) with 1. Offset 1 moves the break to index 2.
std::vector<TileRun> tileRuns(std::int32_t count, std::uint32_t unit, std::int32_t indexOffset) {
  std::vector<TileRun> runs;
  if (count <= 0 || unit == 0) return runs;
  constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
  const auto offset = static_cast<std::uint64_t>(indexOffset);
  std::uint64_t first = 0;
  while (first < static_cast<std::uint64_t>(count)) {
    // The product of the run's first tile, and how often it wrapped.
    const std::uint64_t wraps = ((first + offset) * unit) / kWrap;
    // The first index whose product reaches the next multiple of 2^32.
    const std::uint64_t next = ((wraps + 1) * kWrap + unit - 1) / unit - offset;
    const std::uint64_t end = std::min<std::uint64_t>(next, static_cast<std::uint64_t>(count));
    runs.push_back({static_cast<std::int32_t>(first), static_cast<std::int32_t>(end),
                    static_cast<std::uint32_t>(wraps)});
    // This always advances: next is the first index past the current wrap, hence greater than
    // first.
    first = end;
  }
  return runs;
}

}  // namespace wm
