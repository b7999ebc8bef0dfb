#include "canvas/picture_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "canvas/band_renderer.h"

namespace wm {
namespace {

std::shared_ptr<const GrayPicture> solid(std::int32_t w, std::int32_t h, std::uint8_t gray,
                                         int alpha = -1) {
  auto p = std::make_shared<GrayPicture>();
  p->width = w;
  p->height = h;
  p->gray.assign(static_cast<std::size_t>(w * h), gray);
  if (alpha >= 0) p->alpha.assign(static_cast<std::size_t>(w * h), static_cast<std::uint8_t>(alpha));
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
  EXPECT_TRUE(renderWholePage(canvas, page.data()).ok());
  return page;
}

std::uint8_t at(const std::vector<std::uint8_t>& page, std::int32_t width, std::int32_t r,
                std::int32_t c) {
  return page[static_cast<std::size_t>(r) * static_cast<std::size_t>(width) +
              static_cast<std::size_t>(c)];
}

TEST(DrawPictureInRect, WholePixelRectangleIsExact) {
  GrayCanvas canvas = createGrayCanvas(760, 550).value();
  drawPictureInRect(canvas, solid(200, 100, 0), {0, 450, 200, 100});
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
  drawPictureInRect(canvas, solid(200, 100, 0), {23.622f, 47.244f, 200, 100});
  const auto page = render(canvas);
  const double left = 1.0 - (24 - 23.622);   // white share of column 23
  const double right = 1.0 - 0.622;          // white share of column 223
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
  drawPictureInRect(canvas, row({0, 255}), {0, 0, 4, 1});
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
      {{0, 0, 0, 0, 255, 255}, 4, {0, 0, 85, 255}},  // 1.5 picture pixels each
  };
  for (const Case& c : cases) {
    GrayCanvas canvas = createGrayCanvas(static_cast<std::int32_t>(c.page.size()), 1).value();
    drawPictureInRect(canvas, row(c.picture), {0, 0, c.width, 1});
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
    drawPictureInRect(canvas, solid(1, 1, c.gray, c.alpha), {0, 0, 2, 2});
    EXPECT_EQ(render(canvas), std::vector<std::uint8_t>(4, c.page)) << int(c.alpha);
  }
}

TEST(DrawPictureInRect, ClippedAndHugeRectanglesDrawOnlyTheVisiblePart) {
  GrayCanvas canvas = createGrayCanvas(50, 40).value();
  drawPictureInRect(canvas, solid(3, 3, 0), {-4.0e9, -4.0e9, 8.0e9, 8.0e9});
  EXPECT_EQ(render(canvas), std::vector<std::uint8_t>(2000, 0));

  GrayCanvas outside = createGrayCanvas(50, 40).value();
  drawPictureInRect(outside, solid(3, 3, 0), {60, 0, 10, 10});
  drawPictureInRect(outside, solid(3, 3, 0), {0, 0, 0, 10});
  drawPictureInRect(outside, solid(3, 3, 0), {0, 0, NAN, 10});
  EXPECT_TRUE(outside.layers.empty());
}

TEST(DrawPicturePattern, SolidTilesAtFractionalStepsLeaveNoSeam) {
  GrayCanvas canvas = createGrayCanvas(300, 200).value();
  // Tiles 7.3 x 5.7 pixels, one of them at (-2.41, 190.9).
  drawPicturePattern(canvas, solid(20, 10, 30), {-2.41, 190.9, 7.3, 5.7}, {-10, -10, 400, 300});
  EXPECT_EQ(render(canvas), std::vector<std::uint8_t>(60000, 30));
}

TEST(DrawPicturePattern, MatchesSeparateRectanglesAtWholePixelSteps) {
  // Two-tone picture, tiles exactly 4 x 2 pixels: the pattern equals tile-by-tile drawing.
  auto picture = std::make_shared<GrayPicture>();
  picture->width = 4;
  picture->height = 2;
  picture->gray = {0, 50, 100, 150, 200, 250, 10, 20};
  GrayCanvas pattern = createGrayCanvas(16, 8).value();
  drawPicturePattern(pattern, picture, {-2, 6, 4, 2}, {-2, -2, 20, 10});
  GrayCanvas tiles = createGrayCanvas(16, 8).value();
  for (int i = -1; i < 5; ++i) {
    for (int j = -1; j < 5; ++j) {
      drawPictureInRect(tiles, picture, {-2.0 + 4 * j, 6.0 - 2 * i, 4, 2});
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
    drawPicturePattern(fast, picture, {-1.25, 3.0, width, 5.0}, {-50, -50, 500, 500});
    GrayCanvas slow = createGrayCanvas(301, 97).value();
    addLayer(slow, 0, 97, [](const Band&) {});  // paints nothing, but the band is no longer fresh
    drawPicturePattern(slow, picture, {-1.25, 3.0, width, 5.0}, {-50, -50, 500, 500});
    EXPECT_EQ(render(fast), render(slow)) << width;
  }
}

TEST(DrawPicturePattern, TilesSmallerThanAPixelAverageThePicture) {
  GrayCanvas canvas = createGrayCanvas(64, 32).value();
  auto picture = std::make_shared<GrayPicture>();
  picture->width = 2;
  picture->height = 1;
  picture->gray = {0, 200};
  drawPicturePattern(canvas, picture, {0.3, 0.1, 0.02, 0.01}, {-1, -1, 100, 100});
  EXPECT_EQ(render(canvas), std::vector<std::uint8_t>(64 * 32, 100));
}

TEST(DrawPicturePattern, OnlyTheAreaIsDrawn) {
  GrayCanvas canvas = createGrayCanvas(10, 10).value();
  drawPicturePattern(canvas, solid(1, 1, 0), {0, 0, 1, 1}, {2, 3, 4.5, 5});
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

}  // namespace
}  // namespace wm
