/*
 * Pins down the arithmetic that places a picture on a page: millimetres to pixels, scaled sizes,
 * the anchored rectangle, the tile grid and the runs of tiles between wraps. The tests pass
 * literal numbers and share no changing state. Several expected values are the results of 32-bit
 * products that wrapped, so a wider integer type or another order of rounding would fail here.
 */
#include "picture/placement_math.h"

#include <gtest/gtest.h>

#include <vector>

#include "canvas/device_units.h"

namespace wm {
namespace {

// Width and height differ, so mixing them up changes the results below.
const ImageInfo kLogo{200, 100};

TEST(MmToDevicePixels, SixHundredDotsPerInch) {
  EXPECT_DOUBLE_EQ(mmToDevicePixels(10), 6000 / 25.4);
  EXPECT_DOUBLE_EQ(mmToDevicePixels(-10), -6000 / 25.4);
  EXPECT_DOUBLE_EQ(mmToDevicePixels(0), 0.0);
  // The product is a signed 32-bit value: 3579140 x 600 wraps past 2^31.
  EXPECT_DOUBLE_EQ(mmToDevicePixels(3579140), static_cast<double>(-2147483296) / 25.4);
}

TEST(ScaledExtent, UnsignedThirtyTwoBitProduct) {
  EXPECT_DOUBLE_EQ(scaledExtent(100, 200), 200.0);
  // 50 x 201 is 10050, and the division by 100 keeps the half.
  EXPECT_DOUBLE_EQ(scaledExtent(50, 201), 100.5);
  EXPECT_DOUBLE_EQ(scaledExtent(0, 200), 0.0);
  EXPECT_DOUBLE_EQ(scaledExtent(-100, 200), 4294947296.0 / 100.0);  // -20000 read as unsigned
  // The product 32767000000 leaves 2702228928 after the wrap. That is above 2^31, so a signed
  // reading would turn it negative.
  EXPECT_DOUBLE_EQ(scaledExtent(1000000, 32767),
                   static_cast<double>(32767000000ull % 4294967296ull) / 100.0);
}

// Anchors 2 to 9 go round the page's edge, and the other values tried (0, 1, 11, -7) centre the
// picture. At scale 100, the far edges give x = 760 - 200 = 560 and y = 550 - 100 = 450, the
// centre 380 - 100 = 280 and 275 - 50 = 225. The offsets h and v are millimetres added to x and y,
// whichever the anchor.
TEST(AnchoredRect, EveryAnchorOnTheSevenSixtyBySixFiftyPage) {
  struct Case {
    std::int32_t scale;
    std::int32_t anchor;
    std::int32_t h;
    std::int32_t v;
    float x, y, w, hgt;
  } cases[] = {
      {100, 2, 0, 0, 0, 450, 200, 100},
      {100, 3, 0, 0, 280, 450, 200, 100},
      {100, 4, 0, 0, 560, 450, 200, 100},
      {100, 5, 0, 0, 560, 225, 200, 100},
      {100, 6, 0, 0, 560, 0, 200, 100},
      {100, 7, 0, 0, 280, 0, 200, 100},
      {100, 8, 0, 0, 0, 0, 200, 100},
      {100, 9, 0, 0, 0, 225, 200, 100},
      {100, 0, 0, 0, 280, 225, 200, 100},
      {100, 1, 0, 0, 280, 225, 200, 100},
      {100, 11, 0, 0, 280, 225, 200, 100},
      {100, -7, 0, 0, 280, 225, 200, 100},
      {50, 6, 0, 0, 660, 0, 100, 50},
      {100, 8, 1, 2, static_cast<float>(600 / 25.4), static_cast<float>(1200 / 25.4), 200, 100},
      {100, 2, 10, -5, static_cast<float>(6000 / 25.4), static_cast<float>(450 - 3000 / 25.4), 200,
       100},
      {0, 0, 0, 0, 380, 275, 0, 0},
  };
  for (const Case& c : cases) {
    const PlacedRect r = anchoredRect(760, 550, kLogo, {c.scale, c.anchor, c.h, c.v});
    EXPECT_EQ(r.x, c.x) << c.anchor;
    EXPECT_EQ(r.y, c.y) << c.anchor;
    EXPECT_EQ(r.width, c.w) << c.anchor;
    EXPECT_EQ(r.height, c.hgt) << c.anchor;
  }
}

TEST(AnchoredRect, PageIsHalvedAsAnInteger) {
  EXPECT_EQ(anchoredRect(761, 551, kLogo, {100, 0, 0, 0}).x, 280.0f);  // 380 - 100, not 380.5
  // 551 / 2 is 275 as an integer, and 275 - 50 gives 225, not 225.5.
  EXPECT_EQ(anchoredRect(761, 551, kLogo, {100, 0, 0, 0}).y, 225.0f);
}

TEST(AnchoredRect, CoordinatesAreRoundedToSinglePrecision) {
  const PlacedRect r = anchoredRect(760, 550, {3, 3}, {33, 8, 0, 0});
  // 3 x 33 / 100 is 0.99, which has no exact binary form: the float and the double differ, so an
  // exact comparison shows which one was kept.
  EXPECT_EQ(r.width, static_cast<float>(0.99));
}

TEST(TileGrid, TheExampleGrids) {
  struct Case {
    std::int32_t scale;
    std::int32_t cols, extra, perRow, rows;
  } cases[] = {{100, 4, 3, 7, 7}, {50, 8, 5, 13, 13}};
  // At scale 100 a tile is 200 x 100: 760 / 200 + 1 gives 4 columns, 3 extra ones make 7 per row,
  // and 550 / 100 + 2 gives 7 rows. At scale 50 the same sums give 8, 13 and 13.
  for (const Case& c : cases) {
    const TileGrid g = tileGrid(760, 550, kLogo, c.scale);
    EXPECT_EQ(g.cols, c.cols);
    EXPECT_EQ(g.extra, c.extra);
    EXPECT_EQ(g.perRow, c.perRow);
    EXPECT_EQ(g.rows, c.rows);
    EXPECT_TRUE(tileGridIsRegular(g, kLogo, c.scale));
  }
}

TEST(TileGrid, TilePositions) {
  const TileGrid g = tileGrid(760, 550, kLogo, 100);
  // Columns step by the tile's width of 200. The first begins left of the page and the last ones
  // beyond its width of 760.
  const float xs[] = {-127.559052f, 72.440948f,  272.440948f, 472.440948f,
                      672.440948f,  872.440948f, 1072.440948f};
  for (std::int32_t j = 0; j < 7; ++j) {
    EXPECT_FLOAT_EQ(tileRect(g, 550, kLogo, 100, 0, j).x, xs[j]) << j;
  }
  // Rows start at 550 - 100 = 450 and step down by the tile's height, past zero.
  const float ys[] = {450, 350, 250, 150, 50, -50, -150};
  for (std::int32_t i = 0; i < 7; ++i) EXPECT_EQ(tileRect(g, 550, kLogo, 100, i, 0).y, ys[i]);

  const TileGrid half = tileGrid(760, 550, kLogo, 50);
  EXPECT_FLOAT_EQ(tileRect(half, 550, kLogo, 50, 0, 5).x, 472.440948f);
  EXPECT_EQ(tileRect(half, 550, kLogo, 50, 0, 5).width, 100.0f);
}

TEST(TileGrid, ExactMultipleOfTheTileHeightStillAddsTwoRows) {
  EXPECT_EQ(tileGrid(760, 500, kLogo, 100).rows, 7);  // 500 / 100 + 1 + 1
}

TEST(TileGrid, EmptyAndIrregularGrids) {
  EXPECT_TRUE(tileGrid(760, 550, kLogo, 0).empty());
  EXPECT_TRUE(tileGrid(760, 550, {0, 100}, 100).empty());
  const TileGrid negative = tileGrid(760, 550, kLogo, -100);
  // A negative scale gives a grid that is not empty and yet not regular, so empty() alone does not
  // tell whether the tiles can be treated as evenly spaced.
  EXPECT_FALSE(negative.empty());
  EXPECT_EQ(negative.perRow, 2);
  EXPECT_FALSE(tileGridIsRegular(negative, kLogo, -100));
  // Tiny tiles: the counts grow but stay defined.
  const TileGrid tiny = tileGrid(7016, 9921, {1, 1}, 1);
  EXPECT_EQ(tiny.cols, 701601);
  EXPECT_TRUE(tileGridIsRegular(tiny, {1, 1}, 1));
}

// Runs of tiles at exact steps: a new run starts where (index + offset) x unit passes a multiple
// of 2^32, and counts the wraps before it.
TEST(TileRuns, SplitWhereTheProductWraps) {
  // A run's fields are first, end (exclusive) and wraps. With unit 2^31 and five tiles, the
  // products are 0, 2^31, 2^32, 3 x 2^31 and 2^33, so the wraps are 0, 0, 1, 1, 2 and the runs
  // hold two, two and one tiles. A count or a unit of zero gives no run.
  struct Case {
    std::int32_t count;
    std::uint32_t unit;
    std::int32_t offset;
    std::vector<TileRun> runs;
  } cases[] = {
      {9656, 8, 0, {{0, 9656, 0}}},                 // 0.08-pixel tiles: no wrap at all
      {2, 2147483700u, 1, {{0, 1, 0}, {1, 2, 1}}},  // the second row of 21474837 % wraps
      {5, 1u << 31, 0, {{0, 2, 0}, {2, 4, 1}, {4, 5, 2}}},
      {3, 4294967295u, 0, {{0, 2, 0}, {2, 3, 1}}},  // 2 x (2^32 - 1) wraps once
      {0, 100, 0, {}},
      {7, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    const std::vector<TileRun> runs = tileRuns(c.count, c.unit, c.offset);
    ASSERT_EQ(runs.size(), c.runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].first, c.runs[i].first) << i;
      EXPECT_EQ(runs[i].end, c.runs[i].end) << i;
      EXPECT_EQ(runs[i].wraps, c.runs[i].wraps) << i;
    }
  }
  // Saturated counts stay few runs: 2^31 - 1 tiles of 0.01 pixel never wrap.
  EXPECT_EQ(tileRuns(2147483647, 1, 0).size(), 1u);
}

}  // namespace
}  // namespace wm
