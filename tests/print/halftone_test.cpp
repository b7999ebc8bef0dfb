// The PDF step's halftone: each gray inks its share of a tile to the nearest 64th, dots grow from
// their cells' middles, and the tile handed to the PDF is the same rule.
#include "print/halftone.h"

#include <gtest/gtest.h>

#include <cmath>

namespace wm {
namespace {

int inkedInTile(std::uint8_t gray) {
  int inked = 0;
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) inked += halftoneInk(gray, x, y) ? 1 : 0;
  }
  return inked;
}

TEST(Halftone, EachGrayInksItsShareOfATile) {
  int before = 65;
  for (int gray = 0; gray <= 255; ++gray) {
    const int inked = inkedInTile(static_cast<std::uint8_t>(gray));
    EXPECT_NEAR(inked, (255 - gray) * 64.0 / 255.0, 0.5) << gray;
    EXPECT_LE(inked, before) << "a lighter gray inks no more";
    before = inked;
    // The pattern repeats every 8 pixels, and the tile says the same.
    const std::array<std::uint8_t, 8> tile = halftoneTile(static_cast<std::uint8_t>(gray));
    for (std::uint32_t y = 0; y < 16; ++y) {
      for (std::uint32_t x = 0; x < 16; ++x) {
        ASSERT_EQ(halftoneInk(static_cast<std::uint8_t>(gray), x, y),
                  (tile[y % 8] & (0x80u >> (x % 8))) != 0);
      }
    }
  }
  EXPECT_EQ(inkedInTile(0), 64);
  EXPECT_EQ(inkedInTile(255), 0);
}

TEST(Halftone, DotsGrowFromTheMiddleOfEachCell) {
  // Four pixels of a tile: one in the middle of each 4 x 4 cell.
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) {
      const bool middle = (x % 4 == 1 || x % 4 == 2) && (y % 4 == 1 || y % 4 == 2);
      if (halftoneInk(251, x, y)) {
        EXPECT_TRUE(middle) << x << ", " << y;
      }
    }
  }
  EXPECT_EQ(inkedInTile(251), 1);
  // Half the tile: each cell's dot of 8 pixels, its 4 middle ones among them.
  for (std::uint32_t cell = 0; cell < 4; ++cell) {
    const std::uint32_t x0 = cell % 2 * 4, y0 = cell / 2 * 4;
    int inked = 0;
    for (std::uint32_t y = y0; y < y0 + 4; ++y) {
      for (std::uint32_t x = x0; x < x0 + 4; ++x) inked += halftoneInk(128, x, y) ? 1 : 0;
    }
    EXPECT_EQ(inked, 8);
    EXPECT_TRUE(halftoneInk(128, x0 + 1, y0 + 1) && halftoneInk(128, x0 + 2, y0 + 2));
  }
}

// Text filled with the halftone needs at least one dot: a gray lighter than half a 64th has none,
// and the step says the text cannot be drawn rather than drawing it invisible.
TEST(Halftone, TextTooLightForADotIsRefused) {
  for (const int gray : {0, 128, 250}) {
    const Result<std::array<std::uint8_t, 8>> tile =
        textHalftoneTile(static_cast<std::uint8_t>(gray));
    ASSERT_TRUE(tile.ok()) << gray;
    EXPECT_EQ(*tile, halftoneTile(static_cast<std::uint8_t>(gray)));
  }
  for (const int gray : {254, 255}) {
    const Result<std::array<std::uint8_t, 8>> tile =
        textHalftoneTile(static_cast<std::uint8_t>(gray));
    ASSERT_FALSE(tile.ok()) << gray;
    EXPECT_EQ(tile.error(), Error::drawsNothing);
  }
}

}  // namespace
}  // namespace wm
