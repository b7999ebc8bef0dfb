/*
 * Checks where a picture lands on a gray page, and how it is scaled and tiled, by drawing it and
 * reading back the pixels, 0 for black and 255 for white. A placement becomes a plan, the plan and
 * a DeviceScale become a prepared picture, and that is drawn on a canvas which is then rendered to
 * bytes. The earlier tests compare with positions worked out by hand, the later ones mostly with a
 * second drawing made through test helpers. Plans are made in 600 dpi pixels even for a coarser
 * canvas, because the device scale enters only at preparation.
 */
#include "picture/prepared_picture.h"

#include <gtest/gtest.h>

#include "canvas/band_renderer.h"
#include "canvas/picture_drawing.h"
#include "support/whole_page.h"

namespace wm {
namespace {

std::shared_ptr<const GrayPicture> solidLogo(std::int32_t w, std::int32_t h) {
  auto p = std::make_shared<GrayPicture>();
  p->width = w;
  p->height = h;
  // Solid black, so that any page pixel that is not white was touched by the picture. The product
  // is formed in 32 bits, so w * h must fit there.
  p->gray.assign(static_cast<std::size_t>(w * h), 0);
  return p;
}

// Plans, prepares and draws `picture` on `canvas` as a pass does.
void place(GrayCanvas& canvas, const GrayPicture& picture, const ImagePlacement& placement,
           const DeviceScale& scale = {}) {
  const ImageInfo info{static_cast<std::uint32_t>(picture.width),
                       static_cast<std::uint32_t>(picture.height)};
  const PicturePlan plan = planPicturePlacement(canvas.width, canvas.height, info, placement);
  const PreparedPicture prepared = preparePictureFromPixels(picture, plan, scale);
  // ASSERT_TRUE returns from this void function only: after a failure the caller still renders its
  // canvas, without the picture.
  ASSERT_TRUE(prepared.status.ok()) << prepared.status.failure().words();
  // `prepared` ends with this function while the canvas is rendered later, so what was drawn has
  // to stay alive through the canvas.
  drawPreparedPicture(canvas, prepared);
}

std::vector<std::uint8_t> renderPlacement(std::int32_t pw, std::int32_t ph, const ImagePlacement& p,
                                          ImageInfo info = {200, 100}) {
  GrayCanvas canvas = createGrayCanvas(pw, ph).value();
  place(canvas,
        *solidLogo(static_cast<std::int32_t>(info.width), static_cast<std::int32_t>(info.height)),
        p);
  std::vector<std::uint8_t> page(static_cast<std::size_t>(pw * ph));
  EXPECT_TRUE(test::renderWholePage(canvas, page.data()).ok());
  return page;
}

// The black pixels of the page as a bounding box in raster rows and columns.
struct Box {
  // The starting values lose to any real row or column. On a page without black pixels they stay
  // as they are, with top above bottom and count 0.
  int top = 1 << 30, left = 1 << 30, bottom = -1, right = -1;
  long count = 0;
};
Box blackBox(const std::vector<std::uint8_t>& page, int width) {
  Box b;
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i] != 0) continue;
    const int r = static_cast<int>(i) / width;
    const int c = static_cast<int>(i) % width;
    b.top = std::min(b.top, r);
    b.bottom = std::max(b.bottom, r);
    b.left = std::min(b.left, c);
    b.right = std::max(b.right, c);
    ++b.count;
  }
  return b;
}

TEST(PreparedPicture, AnchorsToThePixel) {
  struct Case {
    std::int32_t scale, anchor;
    int top, left, bottom, right;
  } cases[] = {
      {100, 2, 0, 0, 99, 199},      {100, 3, 0, 280, 99, 479},    {100, 4, 0, 560, 99, 759},
      {100, 5, 225, 560, 324, 759}, {100, 6, 450, 560, 549, 759}, {100, 7, 450, 280, 549, 479},
      {100, 8, 450, 0, 549, 199},   {100, 9, 225, 0, 324, 199},   {100, 0, 225, 280, 324, 479},
      {50, 6, 500, 660, 549, 759},
  };
  for (const Case& c : cases) {
    // The left edge is 0, (760 - 200) / 2 = 280 or 760 - 200 = 560, and the top edge 0, 225 or 450
    // in the same way. At scale 50 the picture is 100 x 50, so anchor 6 puts it at 660, 500.
    const Box b = blackBox(renderPlacement(760, 550, {c.scale, c.anchor, 0, 0}), 760);
    EXPECT_EQ(b.top, c.top) << c.anchor;
    EXPECT_EQ(b.left, c.left) << c.anchor;
    EXPECT_EQ(b.bottom, c.bottom) << c.anchor;
    EXPECT_EQ(b.right, c.right) << c.anchor;
    // The box alone would accept holes. Comparing the count with the area, 100 x 200 = 20000 at
    // full scale, shows that the rectangle is solid.
    EXPECT_EQ(b.count, long(c.bottom - c.top + 1) * (c.right - c.left + 1)) << c.anchor;
  }
}

TEST(PreparedPicture, ZeroScaleDrawsNothing) {
  // Anchor 10 is the tiled case, where a tile of zero size offers no step with which to cover the
  // page.
  for (std::int32_t anchor : {0, 2, 10}) {
    const auto page = renderPlacement(760, 550, {0, anchor, 0, 0});
    EXPECT_EQ(page, std::vector<std::uint8_t>(760 * 550, 255)) << anchor;
  }
}

TEST(PreparedPicture, TilingCoversThePageWithoutSeamsAndIgnoresOffsets) {
  const auto tiled = renderPlacement(760, 550, {100, 10, 0, 0});
  // A seam between tiles would let white through and leave a nonzero byte somewhere among the
  // 418000.
  EXPECT_EQ(tiled, std::vector<std::uint8_t>(760 * 550, 0));
  EXPECT_EQ(renderPlacement(760, 550, {100, 10, 7, -9}), tiled);
  EXPECT_EQ(renderPlacement(760, 550, {37, 10, 0, 0}), tiled);  // fractional steps of 74 x 37
}

TEST(PreparedPicture, TileEdgeLiesOnTwentyMillimetres) {
  // A picture black on its left half: each tile's left edge starts black.
  auto logo = std::make_shared<GrayPicture>();
  logo->width = 200;
  logo->height = 100;
  logo->gray.assign(200 * 100, 255);
  for (int r = 0; r < 100; ++r) {
    for (int c = 0; c < 100; ++c) logo->gray[static_cast<std::size_t>(r * 200 + c)] = 0;
  }
  GrayCanvas canvas = createGrayCanvas(760, 550).value();
  place(canvas, *logo, {100, 10, 0, 0});
  std::vector<std::uint8_t> page(760 * 550);
  ASSERT_TRUE(test::renderWholePage(canvas, page.data()).ok());
  // Tiles start at 72.44 and 472.44: column 472 is 56 % white, 473 black; 572 is black, 573 white.
  const std::uint8_t* row = page.data() + 300 * 760;
  // The tile edge at 472.44 leaves the first 0.44 of this column to the white half of the tile
  // before it, giving about 112.
  EXPECT_NEAR(row[472], 255 * 0.44, 2);
  EXPECT_EQ(row[473], 0);
  EXPECT_EQ(row[571], 0);
  // The black half is 100 wide and ends at 572.44, so the remaining 0.56 of this column is white,
  // about 143.
  EXPECT_NEAR(row[572], 255 * 0.56, 2);
  EXPECT_EQ(row[573], 255);
  EXPECT_NEAR(row[72], 255 * 0.44, 2);
}

TEST(PreparedPicture, HugeAndNegativeScalesStayBounded) {
  // 2000000000 percent of a width of 200 is 4000000000 pixels, more than 32 bits signed can hold,
  // and INT32_MIN has no positive counterpart in that type.
  for (std::int32_t scale : {-100, 2000000000, INT32_MIN}) {
    for (std::int32_t anchor : {0, 10}) {
      const auto page = renderPlacement(300, 200, {scale, anchor, 0, 0});
      // The size is fixed by the helper. The real checks are that preparing and rendering return
      // at all and report success inside place and renderPlacement.
      EXPECT_EQ(page.size(), 60000u);
    }
  }
}

// --- Device resolutions ------------------------------------------------------------------------

std::shared_ptr<GrayPicture> waves(std::int32_t w, std::int32_t h) {
  auto p = std::make_shared<GrayPicture>();
  p->width = w;
  p->height = h;
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      // Neighbours differ strongly in both directions, so a shifted or differently resampled
      // drawing gives other bytes. The pixel at x = 1, y = 1 is 37 + 91 + 1 = 129.
      p->gray.push_back(static_cast<std::uint8_t>((x * 37 + y * 91 + (x * y) % 23) % 256));
    }
  }
  return p;
}

std::vector<std::uint8_t> render(const GrayCanvas& canvas) {
  std::vector<std::uint8_t> page(static_cast<std::size_t>(canvas.width) *
                                 static_cast<std::size_t>(canvas.height));
  EXPECT_TRUE(test::renderWholePage(canvas, page.data()).ok());
  return page;
}

PictureRect toRect(const PlacedRect& r, double factor = 1.0) {
  return {static_cast<double>(r.x) * factor, static_cast<double>(r.y) * factor,
          static_cast<double>(r.width) * factor, static_cast<double>(r.height) * factor};
}

// Enlarged, reduced and tiled cases, with and without offsets. Scale 37 turns 60 x 40 into 22.2 x
// 14.8, which exercises fractional sizes.
const ImagePlacement kPlacements[] = {
    {150, 2, 3, -2}, {37, 0, -5, 4}, {100, 10, 0, 0}, {37, 10, 0, 0}, {230, 6, 0, 0}};

// At scale (1, 1) a prepared picture draws exactly what drawing the plan's rectangle or pattern
// at 600 dpi draws.
TEST(PreparedPicture, UnitScaleIsTheSixHundredDotDrawingByteForByte) {
  const auto picture = waves(60, 40);
  for (const ImagePlacement& placement : kPlacements) {
    // Scale and anchor packed into one number name the failing placement: 15002 is scale 150 at
    // anchor 2.
    SCOPED_TRACE(placement.scaleVal * 100 + placement.offsetfrom);
    GrayCanvas scaled = createGrayCanvas(400, 300).value();
    place(scaled, *picture, placement, DeviceScale{1.0, 1.0});
    GrayCanvas direct = createGrayCanvas(400, 300).value();
    const PicturePlan plan = planPicturePlacement(400, 300, {60, 40}, placement);
    if (plan.tiled) {
      PictureRect area;
      area.x = static_cast<double>(plan.firstTile.x);
      area.width = plan.grid.tileWidth * plan.grid.perRow;
      // The tiled area ends at the page height of 300 and is measured back from there. Rows that
      // add up to more than the page make y negative: eight rows of 40 would give -20.
      area.y = 300 - plan.grid.tileHeight * plan.grid.rows;
      area.height = 300 - area.y;
      test::drawPicturePattern(direct, picture, toRect(plan.firstTile), area);
    } else {
      test::drawPictureInRect(direct, picture, toRect(plan.rect));
    }
    EXPECT_EQ(render(scaled), render(direct));
  }
}

// At half the resolution, the picture is resampled once into the device's pixels: the same as
// drawing the half-size rectangle (or pattern) at 600 dpi on a half-size page, to one gray level.
TEST(PreparedPicture, HalfScaleEqualsTheHalfSizeDrawing) {
  const auto picture = waves(60, 40);
  for (const ImagePlacement& placement : kPlacements) {
    SCOPED_TRACE(placement.scaleVal * 100 + placement.offsetfrom);
    // The plan keeps the full 400 x 300 page although the canvas is 200 x 150; halving the page
    // here as well would apply the scale twice.
    const PicturePlan plan = planPicturePlacement(400, 300, {60, 40}, placement);
    const DeviceScale half{0.5, 0.5};
    GrayCanvas scaled = createGrayCanvas(200, 150).value();
    drawPreparedPicture(scaled, preparePictureFromPixels(*picture, plan, half));
    GrayCanvas reference = createGrayCanvas(200, 150).value();
    if (plan.tiled) {
      PictureRect area;
      area.x = static_cast<double>(plan.firstTile.x) * 0.5;
      area.width = plan.grid.tileWidth * plan.grid.perRow * 0.5;
      area.y = (300 - plan.grid.tileHeight * plan.grid.rows) * 0.5;
      area.height = 150 - area.y;
      test::drawPicturePattern(reference, picture, toRect(plan.firstTile, 0.5), area);
    } else {
      test::drawPictureInRect(reference, picture, toRect(plan.rect, 0.5));
    }
    const auto a = render(scaled);
    const auto b = render(reference);
    ASSERT_EQ(a.size(), b.size());
    int drawn = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      // One level of tolerance allows for rounding, as the two drawings reach the same geometry by
      // different arithmetic.
      ASSERT_NEAR(a[i], b[i], 1) << i;
      drawn += a[i] != 255;
    }
    // Two blank pages would also agree, so some ink is required. The smallest placement covers
    // about 11.1 x 7.4 = 82 device pixels, well above 50.
    EXPECT_GT(drawn, 50);
  }
}

// A prepared picture is drawn on any number of pages (a print job's), each the same: drawing
// shares its pixels and changes nothing in it.
TEST(PreparedPicture, DrawsTheSameOnEveryCanvas) {
  const auto picture = waves(60, 40);
  for (const ImagePlacement& placement : kPlacements) {
    const PicturePlan plan = planPicturePlacement(400, 300, {60, 40}, placement);
    const PreparedPicture prepared = preparePictureFromPixels(*picture, plan);
    GrayCanvas first = createGrayCanvas(400, 300).value();
    drawPreparedPicture(first, prepared);
    // Both canvases are filled before either is rendered, so they refer to the same prepared
    // picture at the same time.
    GrayCanvas second = createGrayCanvas(400, 300).value();
    drawPreparedPicture(second, prepared);
    const auto page = render(first);
    EXPECT_EQ(render(second), page);
    EXPECT_EQ(render(first), page);  // a canvas renders again the same
  }
}

// A different scale on each axis (600 x 300 dpi) stretches the drawing on that axis only.
TEST(PreparedPicture, EachAxisHasItsOwnScale) {
  const auto picture = waves(60, 40);
  const PicturePlan plan = planPicturePlacement(400, 300, {60, 40}, {100, 2, 0, 0});
  const DeviceScale wide{1.0, 0.5};
  GrayCanvas canvas = createGrayCanvas(400, 150).value();
  drawPreparedPicture(canvas, preparePictureFromPixels(*picture, plan, wide));
  const auto page = render(canvas);
  // Top left, 60 x 40 at 600 dpi: 60 columns and 20 rows of the device raster.
  EXPECT_NE(page[19 * 400 + 59], 255);
  EXPECT_EQ(page[20 * 400 + 30], 255);
  EXPECT_EQ(page[10 * 400 + 60], 255);
}

}  // namespace
}  // namespace wm
