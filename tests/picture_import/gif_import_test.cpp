/*
 * Encodes small GIFs in memory, imports them and compares gray, alpha and status with values
 * worked out by hand. The tests build their pictures with frame(), change single fields such as
 * the interlace flag, then go through encodeGif and importBytes. Where a picture is expected,
 * EXPECT_DECODED has to come before grayAt and alphaAt, because it leaves the test when the
 * picture pointer is null and those helpers dereference it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "picture_import/import_helpers.h"

namespace wm {
namespace {

using test::Bytes;
using test::GifFile;

// Colours: 0 black, 1 white, 2 red, 3 blue.
GifFile frame(int screenWidth, int screenHeight, int left, int top, int width, int height,
              const Bytes& indexes) {
  GifFile file;
  file.screenWidth = screenWidth;
  file.screenHeight = screenHeight;
  file.left = left;
  file.top = top;
  file.width = width;
  file.height = height;
  file.colors = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};
  file.indexes = indexes;
  return file;
}

TEST(GifImport, ReadsTheFirstFrameOnly) {
  GifFile file = frame(3, 2, 0, 0, 3, 2, {0, 1, 2, 3, 1, 0});
  file.secondFrame = true;  // all black: must not show
  const test::Imported result = test::importBytes(test::encodeGif(file));
  EXPECT_DECODED(result, 3, 2);
  EXPECT_EQ(result.format, "GIF");
  EXPECT_TRUE(result.picture->alpha.empty());
  EXPECT_EQ(test::grayAt(result, 0, 0), 0);
  EXPECT_EQ(test::grayAt(result, 1, 0), 255);
  // Black and white must come out exact, while colours may differ from the reference by 2 levels.
  EXPECT_NEAR(test::grayAt(result, 2, 0), test::referenceGray(255, 0, 0), 2);
  EXPECT_NEAR(test::grayAt(result, 0, 1), test::referenceGray(0, 0, 255), 2);
  EXPECT_EQ(test::grayAt(result, 1, 1), 255);
}

TEST(GifImport, TransparentIndexGivesAlpha) {
  GifFile file = frame(3, 1, 0, 0, 3, 1, {1, 2, 0});
  file.transparentIndex = 2;
  const test::Imported result = test::importBytes(test::encodeGif(file));
  EXPECT_DECODED(result, 3, 1);
  EXPECT_EQ(test::alphaAt(result, 0, 0), 255);
  EXPECT_EQ(test::alphaAt(result, 1, 0), 0);
  EXPECT_EQ(test::alphaAt(result, 2, 0), 255);
  EXPECT_EQ(test::grayAt(result, 0, 0), 255);
  EXPECT_EQ(test::grayAt(result, 2, 0), 0);
}

TEST(GifImport, AFrameIsPlacedOnTheScreenAndClippedToIt) {
  // Screen 4 x 3; a 3 x 3 white frame at (2, 1) shows only its top-left 2 x 2.
  const test::Imported result =
      test::importBytes(test::encodeGif(frame(4, 3, 2, 1, 3, 3, Bytes(9, 1))));
  // The frame spans columns 2 to 4 and rows 1 to 3, but the screen ends at column 3 and row 2. The
  // picture takes the screen's size, and pixels outside the frame get alpha 0.
  EXPECT_DECODED(result, 4, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool covered = x >= 2 && y >= 1;
      EXPECT_EQ(test::alphaAt(result, x, y), covered ? 255 : 0) << x << "," << y;
      if (covered) {
        EXPECT_EQ(test::grayAt(result, x, y), 255);
      }
    }
  }
}

TEST(GifImport, InterlacedRowsLandInTheirPlace) {
  Bytes indexes;
  // An interlaced GIF stores ten rows in the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9. Row 3 is black
  // here but the fourth stored row is row 2, which is white, so rows left in file order would
  // fail.
  for (int y = 0; y < 10; ++y) indexes.push_back(y % 3 == 0 ? 0 : 1);
  GifFile file = frame(1, 10, 0, 0, 1, 10, indexes);
  file.interlaced = true;
  const test::Imported result = test::importBytes(test::encodeGif(file));
  EXPECT_DECODED(result, 1, 10);
  for (int y = 0; y < 10; ++y) EXPECT_EQ(test::grayAt(result, 0, y), y % 3 == 0 ? 0 : 255) << y;
}

TEST(GifImport, DamagedFiles) {
  Bytes pixels;
  // Varied indexes keep LZW from shrinking the frame to a few bytes, so that cutting 30 bytes off
  // the end still lands inside its data.
  for (int i = 0; i < 400; ++i) pixels.push_back(static_cast<std::uint8_t>((i * 7 + i / 13) % 4));
  const Bytes good = test::encodeGif(frame(20, 20, 0, 0, 20, 20, pixels));
  Bytes noFrame = test::truncated(good, 13 + 12);  // header, screen and its 4-colour table
  noFrame.push_back(0x3B);                         // trailer
  struct DamageCase {
    const char* name;
    Bytes bytes;
    test::Outcome status;
  };
  // A description needs the whole 7-byte screen descriptor (bytes 6 to 12) and the colour table.
  // Size 9 cuts the first and size 16 leaves 3 of the table's 12 bytes, so both are header errors;
  // later damage leaves the picture described but null.
  const std::vector<DamageCase> cases = {
      {"cut inside the frame", test::truncated(good, good.size() - 30), test::kDescribed},
      {"no frame", noFrame, test::kDescribed},
      {"cut inside the screen descriptor", test::truncated(good, 9), Error::pictureBadHeader},
      {"cut inside the colour table", test::truncated(good, 16), Error::pictureBadHeader},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Imported result = test::importBytes(c.bytes);
    EXPECT_EQ(test::outcomeOf(result.status), c.status) << result.problem;
    EXPECT_EQ(result.picture, nullptr);
    EXPECT_FALSE(result.problem.empty());
    EXPECT_EQ(result.format, "GIF");
  }
}

}  // namespace
}  // namespace wm
