#include <gtest/gtest.h>

#include <vector>

#include "canvas/band_renderer.h"
#include "canvas/gray_canvas.h"

namespace wm {
namespace {

TEST(CreateGrayCanvas, SizesAndRefusals) {
  struct Case {
    std::int32_t width;
    std::int32_t height;
    CanvasStatus status;
  } cases[] = {
      {3, 2, CanvasStatus::ok},
      {0, 100, CanvasStatus::notPositive},
      {-5, 10, CanvasStatus::notPositive},
      {10, -1, CanvasStatus::notPositive},
      {2147483647, 1, CanvasStatus::ok},           // exactly 2^31 - 1 bytes
      {46341, 46341, CanvasStatus::tooLarge},      // 2^31 + 9037 bytes
      {2147483647, 2, CanvasStatus::tooLarge},
      {65536, 32768, CanvasStatus::tooLarge},      // exactly 2^31
  };
  for (const Case& c : cases) {
    const CanvasResult r = createGrayCanvas(c.width, c.height);
    EXPECT_EQ(r.status, c.status) << c.width << " x " << c.height;
    if (r.status == CanvasStatus::ok) {
      EXPECT_EQ(r.canvas.width, c.width);
      EXPECT_EQ(r.canvas.height, c.height);
      EXPECT_TRUE(r.canvas.layers.empty());
    }
  }
}

TEST(RenderBands, WhitePageIsAllWhite) {
  const GrayCanvas canvas = createGrayCanvas(3, 2).canvas;
  std::vector<std::uint8_t> page(6, 0);
  ASSERT_TRUE(renderWholePage(canvas, page.data()));
  EXPECT_EQ(page, std::vector<std::uint8_t>(6, 255));
}

// A layer that paints pixel (row, col) with the value (row * 7 + col) % 200, touching only its
// rows; the page produced band by band must equal the same drawing on one full buffer.
TEST(RenderBands, BandsMatchAFullBufferAndSkipUntouchedRows) {
  const std::int32_t width = 1000;
  const std::int32_t height = 900;  // several bands of 262 rows
  GrayCanvas canvas = createGrayCanvas(width, height).canvas;
  int paintedBands = 0;
  addLayer(canvas, 300, 310, [&paintedBands](const Band& band) {
    ++paintedBands;
    for (std::int32_t r = std::max(band.firstRow, 300); r < std::min(band.endRow(), 310); ++r) {
      for (std::int32_t c = band.firstCol; c < band.endCol(); ++c) {
        *band.at(r, c) = static_cast<std::uint8_t>((r * 7 + c) % 200);
      }
    }
  });
  std::vector<std::uint8_t> page(static_cast<std::size_t>(width) * height);
  ASSERT_TRUE(renderWholePage(canvas, page.data()));
  for (std::int32_t r = 0; r < height; ++r) {
    for (std::int32_t c = 0; c < width; c += 37) {
      const std::uint8_t expected =
          (r >= 300 && r < 310) ? static_cast<std::uint8_t>((r * 7 + c) % 200) : 255;
      ASSERT_EQ(page[static_cast<std::size_t>(r) * width + static_cast<std::size_t>(c)], expected)
          << r << "," << c;
    }
  }
  EXPECT_EQ(paintedBands, 1);
}

TEST(RenderBands, VeryWideRowsComeInColumnSegmentsInFileOrder) {
  const std::int32_t width = static_cast<std::int32_t>(kBandBytes) * 2 + 5;
  GrayCanvas canvas = createGrayCanvas(width, 3).canvas;
  addLayer(canvas, 1, 2, [width](const Band& band) {
    EXPECT_EQ(band.rowCount, 1);
    blendCoverageSpan(band, 1, width - 10, 10, 255, 0);
    blendCoverageSpan(band, 1, 0, 3, 255, 0);
  });
  std::vector<std::uint8_t> page(static_cast<std::size_t>(width) * 3);
  ASSERT_TRUE(renderWholePage(canvas, page.data()));
  std::size_t black = 0;
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i] == 0) {
      ++black;
      const std::size_t col = i - static_cast<std::size_t>(width);
      EXPECT_TRUE(col < 3 || col >= static_cast<std::size_t>(width - 10)) << i;
    }
  }
  EXPECT_EQ(black, 13u);
}

TEST(RenderBands, StopsWhenTheSinkRefuses) {
  const GrayCanvas canvas = createGrayCanvas(1000, 1000).canvas;
  int calls = 0;
  EXPECT_FALSE(renderBands(canvas, [&calls](const std::uint8_t*, std::size_t) {
    ++calls;
    return calls < 2;
  }));
  EXPECT_EQ(calls, 2);
}

TEST(BlendCoverageSpan, BlendsTowardGrayAndClipsToTheBand) {
  std::vector<std::uint8_t> pixels(10, 255);
  Band band{pixels.data(), 5, 1, 2, 10};  // row 5, columns 2..11
  blendCoverageSpan(band, 5, 0, 4, 255, 0);     // columns 0..3: only 2 and 3 inside
  blendCoverageSpan(band, 5, 4, 1, 128, 0);     // half way to black
  blendCoverageSpan(band, 5, 5, 1, 255, 128);   // exactly the gray
  blendCoverageSpan(band, 5, 6, 1, 0, 0);       // no coverage: unchanged
  blendCoverageSpan(band, 4, 6, 4, 255, 0);     // row outside the band
  blendCoverageSpan(band, 5, 11, 5, 255, 10);   // clipped at the right edge
  const std::vector<std::uint8_t> expected = {0, 0, 127, 128, 255, 255, 255, 255, 255, 10};
  EXPECT_EQ(pixels, expected);
}

}  // namespace
}  // namespace wm
