#include "text/line_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace wm {
namespace {

TEST(LineGeometry, WidthFromBoundsInSinglePrecision) {
  EXPECT_EQ(lineWidthFromBounds(0, 100 * 65536), 100.0f);
  EXPECT_EQ(lineWidthFromBounds(0, 0), 0.0f);
  EXPECT_EQ(lineWidthFromBounds(65536, 3 * 65536), 2.0f);
  // (single) after: 2^24 + 1 rounds to 2^24 before scaling.
  EXPECT_EQ(lineWidthFromBounds(0, 16777217), 256.0f);
  EXPECT_EQ(fixed16FromUnits26_6(64), 65536);
  EXPECT_EQ(fixed16FromUnits26_6(std::int64_t{1} << 40), std::int64_t{1} << 50);  // no overflow
}

TEST(LineGeometry, ThetaUsesThreePointOneFour) {
  EXPECT_DOUBLE_EQ(originTheta(45), 45 * 3.14 / 180);
  EXPECT_DOUBLE_EQ(originTheta(-30), -30 * 3.14 / 180);
  EXPECT_NE(originTheta(180), std::numbers::pi);
}

// The example of an 800 x 600 page, angle 45, a line 100 pixels wide: the origin is computed with
// 3.14, the line turns by the true 45 degrees, so the baseline's middle misses the centre a little.
TEST(LineGeometry, FortyFiveDegreeExample) {
  const LineOrigin o = lineOrigin(800.0f, 600.0f, 45, 100.0f, 0, 0);
  const double theta = 45 * 3.14 / 180;
  EXPECT_DOUBLE_EQ(o.sumX, 400.0 + std::cos(theta) * 100.0 * -0.5);
  EXPECT_DOUBLE_EQ(o.sumY, 300.0 + std::sin(theta) * 100.0 * -0.5);
  ASSERT_TRUE(o.fixedX.fits);
  EXPECT_EQ(o.fixedX.value, static_cast<std::int32_t>(static_cast<float>(o.sumX) * 65536.0f));
  EXPECT_EQ(o.fixedY.value, static_cast<std::int32_t>(static_cast<float>(o.sumY) * 65536.0f));
  EXPECT_EQ(o.x, o.fixedX.value / 65536.0);
  const double midX = o.x + 50.0 * std::cos(std::numbers::pi / 4);
  const double midY = o.y + 50.0 * std::sin(std::numbers::pi / 4);
  EXPECT_NEAR(midX, 399.986, 0.001);
  EXPECT_NEAR(midY, 300.014, 0.001);
}

TEST(LineGeometry, AngleZeroStartsHalfTheWidthLeftOfTheCentre) {
  const LineOrigin o = lineOrigin(801.0f, 601.0f, 0, 250.5f, 0, 0);
  EXPECT_EQ(o.x, 400.5 - 125.25);
  EXPECT_EQ(o.y, 300.5);
}

TEST(LineGeometry, OffsetsInMillimetres) {
  struct Case {
    std::int32_t h;
    std::int32_t v;
    double dx;
    double dy;
  } cases[] = {
      {10, 0, 6000 / 25.4, 0},   {-10, 0, -6000 / 25.4, 0},          {0, 10, 0, 6000 / 25.4},
      {0, -10, 0, -6000 / 25.4}, {3, -4, 1800 / 25.4, -2400 / 25.4},
  };
  const LineOrigin base = lineOrigin(1000.0f, 800.0f, 30, 321.0f, 0, 0);
  for (const Case& c : cases) {
    const LineOrigin moved = lineOrigin(1000.0f, 800.0f, 30, 321.0f, c.h, c.v);
    EXPECT_NEAR(moved.sumX - base.sumX, c.dx, 1e-9) << c.h << "," << c.v;
    EXPECT_NEAR(moved.sumY - base.sumY, c.dy, 1e-9) << c.h << "," << c.v;
    EXPECT_NEAR(moved.x - base.x, c.dx, 1e-4);
    EXPECT_NEAR(moved.y - base.y, c.dy, 1e-4);
  }
}

TEST(LineGeometry, OriginOutsideSixteenSixteenStaysUsable) {
  // Half of 100000 is past 32767: the 16.16 value does not fit; drawing uses the single sum.
  const LineOrigin o = lineOrigin(100000.0f, 600.0f, 0, 10.0f, 0, 0);
  EXPECT_FALSE(o.fixedX.fits);
  EXPECT_TRUE(o.fixedY.fits);
  EXPECT_EQ(o.x, 49995.0);
  // Offsets at the ends of the 32-bit range wrap as the product does and stay finite.
  const LineOrigin far = lineOrigin(800.0f, 600.0f, 45, 0.0f, 2147483647, -2147483647 - 1);
  EXPECT_TRUE(std::isfinite(far.x));
  EXPECT_TRUE(std::isfinite(far.y));
}

}  // namespace
}  // namespace wm
