#include "canvas/picture_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "canvas/band_renderer.h"
#include "support/whole_page.h"

namespace wm {
namespace {

std::shared_ptr<const GrayPicture> solid(std::int32_t w, std::int32_t h, std::uint8_t gray,
                                         int alpha = -1) {
  auto p = std::make_shared<GrayPicture>();
  p->width = w;
  p->height = h;
  p->gray.assign(static_cast<std::size_t>(w * h), gray);
  if (alpha >= 0)
    p->alpha.assign(static_cast<std::size_t>(w * h), static_cast<std::uint8_t>(alpha));
  return p;
}

std::shared_ptr<const GrayPicture> row(std::vector<std::uint8_t> values) {
  auto p = std::make_shared<GrayPicture>();
  p->width = static_cast<std::int32_t>(values.size());
  p->height = 1;
  p->gray = std::move(values);
  return p;
}

std::vector<std::uint8_t> render(const GrayCanvas& canvas) {
  std::vector<std::uint8_t> page(static_cast<std::size_t>(canvas.width) *
                                 static_cast<std::size_t>(canvas.height));
  EXPECT_TRUE(test::renderWholePage(canvas, page.data()).ok());
  return page;
}

std::uint8_t at(const std::vector<std::uint8_t>& page, std::int32_t width, std::int32_t r,
                std::int32_t c) {
  return page[static_cast<std::size_t>(r) * static_cast<std::size_t>(width) +
              static_cast<std::size_t>(c)];
}

TEST(DrawPictureInRect, WholePixelRectangleIsExact) {
  GrayCanvas canvas = createGrayCanvas(760, 550).value();
  test::drawPictureInRect(canvas, solid(200, 100, 0), {0, 450, 200, 100});
  const auto page = render(canvas);
  for (std::int32_t r = 0; r < 550; ++r) {
    for (std::int32_t c = 0; c < 760; ++c) {
      const std::uint8_t expected = (r < 100 && c < 200) ? 0 : 255;
      ASSERT_EQ(at(page, 760, r, c), expected) << r << "," << c;
    }
  }
}

TEST(DrawPictureInRect, FractionalBordersBlendByCoverage) {
  GrayCanvas canvas = createGrayCanvas(300, 200).value();
  // x from 23.622 to 223.622; y from 47.244 to 147.244 (raster rows 52.756 to 152.756).
  test::drawPictureInRect(canvas, solid(200, 100, 0), {23.622f, 47.244f, 200, 100});
  const auto page = render(canvas);
  const double left = 1.0 - (24 - 23.622);  // white share of column 23
  const double right = 1.0 - 0.622;         // white share of column 223
  EXPECT_NEAR(at(page, 300, 100, 23), 255 * left, 1.0);
  EXPECT_EQ(at(page, 300, 100, 24), 0);
  EXPECT_EQ(at(page, 300, 100, 222), 0);
  EXPECT_NEAR(at(page, 300, 100, 223), 255 * right, 1.0);
  EXPECT_EQ(at(page, 300, 100, 224), 255);
  EXPECT_NEAR(at(page, 300, 52, 100), 255 * 0.756, 1.0);  // top border row
  EXPECT_EQ(at(page, 300, 53, 100), 0);
  EXPECT_NEAR(at(page, 300, 152, 100), 255 * (1 - 0.756), 1.0);  // bottom border row
  EXPECT_EQ(at(page, 300, 153, 100), 255);
}

TEST(DrawPictureInRect, EnlargingInterpolatesBilinearly) {
  GrayCanvas canvas = createGrayCanvas(4, 1).value();
  test::drawPictureInRect(canvas, row({0, 255}), {0, 0, 4, 1});
  EXPECT_EQ(render(canvas), (std::vector<std::uint8_t>{0, 64, 191, 255}));
}

TEST(DrawPictureInRect, ReducingAveragesEachPixelsArea) {
  struct Case {
    std::vector<std::uint8_t> picture;
    double width;
    std::vector<std::uint8_t> page;
  } cases[] = {
      {{0, 0, 255, 255}, 2, {0, 255}},
      {{0, 255, 0, 255}, 2, {128, 128}},
      {{0, 255, 0, 255, 0, 255, 0, 255, 0, 255}, 2, {102, 153}},  // pre-reduced: 5 pixels each
      {{0, 0, 0, 0, 255, 255}, 4, {0, 0, 85, 255}},               // 1.5 picture pixels each
  };
  for (const Case& c : cases) {
    GrayCanvas canvas = createGrayCanvas(static_cast<std::int32_t>(c.page.size()), 1).value();
    test::drawPictureInRect(canvas, row(c.picture), {0, 0, c.width, 1});
    EXPECT_EQ(render(canvas), c.page) << c.picture.size();
  }
}

TEST(DrawPictureInRect, AlphaIsCompositedOverWhite) {
  struct Case {
    std::uint8_t gray;
    int alpha;
    std::uint8_t page;
  } cases[] = {{0, 0, 255}, {0, 255, 0}, {0, 128, 127}, {100, 255, 100}, {255, 128, 255}};
  for (const Case& c : cases) {
    GrayCanvas canvas = createGrayCanvas(2, 2).value();
    test::drawPictureInRect(canvas, solid(1, 1, c.gray, c.alpha), {0, 0, 2, 2});
    EXPECT_EQ(render(canvas), std::vector<std::uint8_t>(4, c.page)) << int(c.alpha);
  }
}

TEST(DrawPictureInRect, ClippedAndHugeRectanglesDrawOnlyTheVisiblePart) {
  GrayCanvas canvas = createGrayCanvas(50, 40).value();
  test::drawPictureInRect(canvas, solid(3, 3, 0), {-4.0e9, -4.0e9, 8.0e9, 8.0e9});
  EXPECT_EQ(render(canvas), std::vector<std::uint8_t>(2000, 0));

  GrayCanvas outside = createGrayCanvas(50, 40).value();
  test::drawPictureInRect(outside, solid(3, 3, 0), {60, 0, 10, 10});
  test::drawPictureInRect(outside, solid(3, 3, 0), {0, 0, 0, 10});
  test::drawPictureInRect(outside, solid(3, 3, 0), {0, 0, NAN, 10});
  EXPECT_TRUE(outside.layers.empty());
}

TEST(DrawPicturePattern, SolidTilesAtFractionalStepsLeaveNoSeam) {
  GrayCanvas canvas = createGrayCanvas(300, 200).value();
  // Tiles 7.3 x 5.7 pixels, one of them at (-2.41, 190.9).
  test::drawPicturePattern(canvas, solid(20, 10, 30), {-2.41, 190.9, 7.3, 5.7},
                           {-10, -10, 400, 300});
  EXPECT_EQ(render(canvas), std::vector<std::uint8_t>(60000, 30));
}

TEST(DrawPicturePattern, MatchesSeparateRectanglesAtWholePixelSteps) {
  // Two-tone picture, tiles exactly 4 x 2 pixels: the pattern equals tile-by-tile drawing.
  auto picture = std::make_shared<GrayPicture>();
  picture->width = 4;
  picture->height = 2;
  picture->gray = {0, 50, 100, 150, 200, 250, 10, 20};
  GrayCanvas pattern = createGrayCanvas(16, 8).value();
  test::drawPicturePattern(pattern, picture, {-2, 6, 4, 2}, {-2, -2, 20, 10});
  GrayCanvas tiles = createGrayCanvas(16, 8).value();
  for (int i = -1; i < 5; ++i) {
    for (int j = -1; j < 5; ++j) {
      test::drawPictureInRect(tiles, picture, {-2.0 + 4 * j, 6.0 - 2 * i, 4, 2});
    }
  }
  EXPECT_EQ(render(pattern), render(tiles));
}

TEST(DrawPicturePattern, RepeatedRowsEqualPixelByPixelCompositing) {
  // A pattern that repeats every 7 x 5 pixels is drawn from cached, repeated runs on a white band;
  // behind another layer it is composited pixel by pixel. Both must give the same page.
  auto picture = std::make_shared<GrayPicture>();
  picture->width = 9;
  picture->height = 4;
  for (int i = 0; i < 36; ++i) {
    picture->gray.push_back(static_cast<std::uint8_t>(i * 7));
    picture->alpha.push_back(static_cast<std::uint8_t>(255 - i * 3));
  }
  for (const double width : {7.0, 3.5, 0.25, 130.0}) {
    GrayCanvas fast = createGrayCanvas(301, 97).value();
    test::drawPicturePattern(fast, picture, {-1.25, 3.0, width, 5.0}, {-50, -50, 500, 500});
    GrayCanvas slow = createGrayCanvas(301, 97).value();
    // Paints nothing, but the band is no longer fresh.
    addLayer(slow, 0, 97, [](const Band&) { return Status(); });
    test::drawPicturePattern(slow, picture, {-1.25, 3.0, width, 5.0}, {-50, -50, 500, 500});
    EXPECT_EQ(render(fast), render(slow)) << width;
  }
}

TEST(DrawPicturePattern, TilesSmallerThanAPixelAverageThePicture) {
  GrayCanvas canvas = createGrayCanvas(64, 32).value();
  auto picture = std::make_shared<GrayPicture>();
  picture->width = 2;
  picture->height = 1;
  picture->gray = {0, 200};
  test::drawPicturePattern(canvas, picture, {0.3, 0.1, 0.02, 0.01}, {-1, -1, 100, 100});
  EXPECT_EQ(render(canvas), std::vector<std::uint8_t>(64 * 32, 100));
}

// Copies less than 2 pixels long repeat faster than pixels can show: the pattern is their mean,
// even over the page, not a wave beating against the pixel grid.
TEST(DrawPicturePattern, CopiesShorterThanTwoPixelsGiveTheirMeanEvenly) {
  auto picture = std::make_shared<GrayPicture>();
  picture->width = 200;
  picture->height = 2;
  for (int i = 0; i < 400; ++i) picture->gray.push_back(i % 200 < 100 ? 0 : 255);
  for (const double width : {1.04, 1.5, 1.999, 0.3}) {
    GrayCanvas canvas = createGrayCanvas(120, 20).value();
    test::drawPicturePattern(canvas, picture, {-0.7, 0, width, 7.0}, {-10, -10, 200, 200});
    EXPECT_EQ(render(canvas), std::vector<std::uint8_t>(120 * 20, 128)) << width;
  }
}

TEST(DrawPicturePattern, OnlyTheAreaIsDrawn) {
  GrayCanvas canvas = createGrayCanvas(10, 10).value();
  test::drawPicturePattern(canvas, solid(1, 1, 0), {0, 0, 1, 1}, {2, 3, 4.5, 5});
  const auto page = render(canvas);
  // Columns 2..5 and half of 6; canvas y 3..8 is raster rows 2..6.
  EXPECT_EQ(at(page, 10, 4, 1), 255);
  EXPECT_EQ(at(page, 10, 4, 2), 0);
  EXPECT_EQ(at(page, 10, 4, 5), 0);
  EXPECT_EQ(at(page, 10, 4, 6), 128);
  EXPECT_EQ(at(page, 10, 4, 7), 255);
  EXPECT_EQ(at(page, 10, 1, 3), 255);
  EXPECT_EQ(at(page, 10, 2, 3), 0);
  EXPECT_EQ(at(page, 10, 6, 3), 0);
  EXPECT_EQ(at(page, 10, 7, 3), 255);
}

// --- References: slow, obvious computations of what the drawing should give ---------------------

// A picture of two crossing waves, from gray 38 to 218, of periods `px` and `py` pixels.
std::shared_ptr<const GrayPicture> waves(std::int32_t w, std::int32_t h, double px = 14,
                                         double py = 19) {
  auto p = std::make_shared<GrayPicture>();
  p->width = w;
  p->height = h;
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const double v = 128 + 90 * std::sin(x * 2 * std::numbers::pi / px) *
                                 std::cos(y * 2 * std::numbers::pi / py);
      p->gray.push_back(static_cast<std::uint8_t>(std::lround(v)));
    }
  }
  return p;
}

// The picture as a surface over its own coordinates (pixel i spans [i, i + 1)): each pixel a
// constant square when reducing (what an area average averages), the bilinear interpolation
// between pixel centres, clamped at the edges, when enlarging.
double surface(const GrayPicture& p, double u, double v, bool smooth) {
  const auto value = [&p](std::int64_t i, std::int64_t j) {
    i = std::clamp<std::int64_t>(i, 0, p.width - 1);
    j = std::clamp<std::int64_t>(j, 0, p.height - 1);
    return static_cast<double>(p.gray[static_cast<std::size_t>(j * p.width + i)]);
  };
  if (!smooth)
    return value(static_cast<std::int64_t>(std::floor(u)),
                 static_cast<std::int64_t>(std::floor(v)));
  const double x = u - 0.5;
  const double y = v - 0.5;
  const auto i = static_cast<std::int64_t>(std::floor(x));
  const auto j = static_cast<std::int64_t>(std::floor(y));
  const double fx = x - static_cast<double>(i);
  const double fy = y - static_cast<double>(j);
  return (value(i, j) * (1 - fx) + value(i + 1, j) * fx) * (1 - fy) +
         (value(i, j + 1) * (1 - fx) + value(i + 1, j + 1) * fx) * fy;
}

// Raster pixel (row, col) when `picture` (opaque) is stretched over the raster rectangle
// [left, left + width) x [top, top + height) on white: the mean of the surface over the part of
// the pixel the rectangle covers (64 x 64 points), blended with white by that part's area.
double referencePixel(const GrayPicture& picture, double left, double top, double width,
                      double height, std::int32_t row, std::int32_t col) {
  const double x0 = std::max<double>(col, left);
  const double x1 = std::min<double>(col + 1, left + width);
  const double y0 = std::max<double>(row, top);
  const double y1 = std::min<double>(row + 1, top + height);
  if (x1 <= x0 || y1 <= y0) return 255;
  const bool smooth = width >= picture.width;
  constexpr int kSteps = 64;
  double sum = 0;
  for (int b = 0; b < kSteps; ++b) {
    const double y = y0 + (y1 - y0) * (b + 0.5) / kSteps;
    for (int a = 0; a < kSteps; ++a) {
      const double x = x0 + (x1 - x0) * (a + 0.5) / kSteps;
      sum += surface(picture, (x - left) * picture.width / width,
                     (y - top) * picture.height / height, smooth);
    }
  }
  const double cover = (x1 - x0) * (y1 - y0);
  return 255 * (1 - cover) + sum / (kSteps * kSteps) * cover;
}

struct Difference {
  double largest = 0;
  double mean = 0;
  int count = 0;
  void add(double d) {
    largest = std::max(largest, d);
    mean += (d - mean) / ++count;
  }
};

// The drawing follows the reference for reductions to 37 % and 11 % and enlargements to 150 % and
// 230 %, at fractional positions, on waves of about 12 page pixels (14 picture pixels when
// enlarging). Enlarging: within 3 gray levels at any pixel, 0.5 on average. Reducing: within 7,
// 2.5 on average: the drawing first averages blocks of whole picture pixels, about one page pixel
// each, which the page pixels then straddle, a slightly wider filter than the reference's single
// box. On the fractional border it blends the mean of such a block, not of the exact sliver the
// pixel covers: within 12 levels there.
TEST(DrawPictureInRect, FollowsTheAreaAverageReference) {
  struct Case {
    double scale;
    double x;
    double y;
    double tolerance;
    double mean;
  } cases[] = {{0.37, 13.37, 7.61, 7, 2.5},
               {0.11, 2.5, 3.25, 7, 2.5},
               {1.5, -7.3, 11.9, 3, 0.5},
               {2.3, 5.55, -20.45, 3, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const double period = std::max(12.0 / c.scale, 14.0);
    const auto picture = c.scale < 1 ? waves(400, 300, period, period * 1.3) : waves(90, 70);
    const double w = picture->width * c.scale;
    const double h = picture->height * c.scale;
    GrayCanvas canvas = createGrayCanvas(180, 150).value();
    test::drawPictureInRect(canvas, picture, {c.x, 150 - c.y - h, w, h});
    const auto page = render(canvas);
    Difference inside;
    Difference border;
    for (std::int32_t r = 0; r < 150; ++r) {
      for (std::int32_t col = 0; col < 180; ++col) {
        const double diff =
            std::fabs(at(page, 180, r, col) - referencePixel(*picture, c.x, c.y, w, h, r, col));
        const bool wholly = col >= c.x && col + 1 <= c.x + w && r >= c.y && r + 1 <= c.y + h;
        (wholly ? inside : border).add(diff);
      }
    }
    EXPECT_GT(inside.count, 20);
    EXPECT_LE(inside.largest, c.tolerance);
    EXPECT_LE(inside.mean, c.mean);
    EXPECT_LE(border.largest, 12.0);
  }
}

// The pattern at fractional tile steps equals the tiles drawn one by one as rectangles, away
// from the tiles' borders (where a pattern interpolates across into the next copy and a
// rectangle does not), to one gray level.
TEST(DrawPicturePattern, EqualsTileByTileRectanglesAwayFromTheBorders) {
  const auto picture = waves(30, 20);
  struct Case {
    double w;
    double h;
  } cases[] = {{37.3, 21.7}, {11.1, 6.9}, {45.5, 33.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    const double x0 = -3.3;
    const double top0 = -2.45;  // raster row of one copy's top edge
    GrayCanvas pattern = createGrayCanvas(200, 150).value();
    test::drawPicturePattern(pattern, picture, {x0, 150 - top0 - c.h, c.w, c.h},
                             {-10, -10, 300, 300});
    GrayCanvas tiles = createGrayCanvas(200, 150).value();
    for (int i = 0; top0 + i * c.h < 150; ++i) {
      for (int j = 0; x0 + j * c.w < 200; ++j) {
        test::drawPictureInRect(tiles, picture,
                                {x0 + j * c.w, 150 - (top0 + i * c.h) - c.h, c.w, c.h});
      }
    }
    const auto a = render(pattern);
    const auto b = render(tiles);
    int compared = 0;
    for (std::int32_t r = 0; r < 150; ++r) {
      const double v = std::fmod(r - top0, c.h);
      if (v < 2 || v > c.h - 3) continue;
      for (std::int32_t col = 0; col < 200; ++col) {
        const double u = std::fmod(col - x0, c.w);
        if (u < 2 || u > c.w - 3) continue;
        ASSERT_NEAR(at(a, 200, r, col), at(b, 200, r, col), 1) << r << "," << col;
        ++compared;
      }
    }
    EXPECT_GT(compared, 4000);
  }
}

}  // namespace
}  // namespace wm
