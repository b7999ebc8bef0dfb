/*
 * Checks checkRaster against small files built byte by byte in a temporary folder: the statistics
 * of a good file, the reason given for a bad one, and what happens when only the reference is
 * unusable. The pages have at most five pixels, so the expected values can be worked out by hand.
 */
#include "raster_check.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace bench {
namespace {

using test::TempFolder;

TEST(RasterCheck, MeanGrayAndDifferenceFromTheReference) {
  TempFolder folder;
  test::writeBytes(folder.file("ours"), test::rasterBytes(2, 2, {255, 255, 0, 100}));
  test::writeBytes(folder.file("ref"), test::rasterBytes(2, 2, {255, 250, 0, 120}));
  // The grays add up to 410, so the mean is 102.5; the differences add up to 25, so their mean is
  // 6.25.
  const RasterCheck c = checkRaster(folder.file("ours"), 2, 2, folder.file("ref"));
  ASSERT_TRUE(c.wellFormed) << c.problem;
  EXPECT_DOUBLE_EQ(c.meanGray, (255 + 255 + 0 + 100) / 4.0);
  // Must stop the test here, because the next lines dereference the optionals.
  ASSERT_TRUE(c.meanAbsDifference.has_value());
  EXPECT_DOUBLE_EQ(*c.meanAbsDifference, (0 + 5 + 0 + 20) / 4.0);
  EXPECT_DOUBLE_EQ(*c.shareOff16, 0.25);  // only the 20-level pixel is more than 16 apart
}

TEST(RasterCheck, RefusesFilesThatAreNotThePage) {
  TempFolder folder;
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    const char* problem;
  };
  std::vector<unsigned char> swapped = test::rasterBytes(2, 2, {1, 2, 3, 4});
  // The length is still 16 and the second width at byte 8 still says 2, so only the header
  // comparison can catch this.
  swapped[0] = 3;  // width field says 3
  // A 2 x 2 page is 12 header bytes plus 4 pixels, 16 in all; three pixels make 15 and five make
  // 17.
  const std::vector<Case> cases = {
      {"short", test::rasterBytes(2, 2, {1, 2, 3}), "15 bytes, not 16"},
      {"long", test::rasterBytes(2, 2, {1, 2, 3, 4, 5}), "17 bytes, not 16"},
      {"header", swapped, "wrong header"},
  };
  for (const auto& c : cases) {
    test::writeBytes(folder.file(c.name), c.bytes);
    const RasterCheck check = checkRaster(folder.file(c.name), 2, 2, "");
    EXPECT_FALSE(check.wellFormed) << c.name;
    EXPECT_EQ(check.problem, c.problem) << c.name;
  }
  EXPECT_EQ(checkRaster(folder.file("absent"), 2, 2, "").problem, "missing");
}

// A reference that is not this page gives no comparison, but the file itself is still checked.
TEST(RasterCheck, BadReferenceGivesNoComparison) {
  TempFolder folder;
  test::writeBytes(folder.file("ours"), test::rasterBytes(2, 1, {10, 20}));
  // 1 x 2 has the same 14 bytes in length as 2 x 1, so only the header tells the two apart.
  test::writeBytes(folder.file("ref"), test::rasterBytes(1, 2, {10, 20}));
  const RasterCheck c = checkRaster(folder.file("ours"), 2, 1, folder.file("ref"));
  EXPECT_TRUE(c.wellFormed);
  EXPECT_DOUBLE_EQ(c.meanGray, 15.0);
  EXPECT_FALSE(c.meanAbsDifference.has_value());
}

}  // namespace
}  // namespace bench
