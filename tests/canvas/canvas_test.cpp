/*
 * Tests the creation of a canvas, its rendering in bands and the blending of coverage spans. The
 * rendering tests add layers as callbacks that paint into whatever band they are handed, then
 * compare the collected page, or the blocks given to a sink, with bytes worked out separately.
 * Pixels that no layer paints are expected to be 255, so white doubles as the sign of an untouched
 * pixel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "canvas/band_renderer.h"
#include "canvas/gray_canvas.h"
#include "support/status_printing.h"
#include "support/whole_page.h"

namespace wm {
namespace {

TEST(CreateGrayCanvas, SizesAndRefusals) {
  struct Case {
    std::int32_t width;
    std::int32_t height;
    Status status;
  } cases[] = {
      {3, 2, Status()},
      {0, 100, Error::pageNotPositive},
      {-5, 10, Error::pageNotPositive},
      {10, -1, Error::pageNotPositive},
      {2147483647, 1, Status()},            // exactly 2^31 - 1 bytes
      {46341, 46341, Error::pageTooLarge},  // 2^31 + 9037 bytes
      {2147483647, 2, Error::pageTooLarge},
      {65536, 32768, Error::pageTooLarge},  // exactly 2^31
  };
  for (const Case& c : cases) {
    const Result<GrayCanvas> r = createGrayCanvas(c.width, c.height);
    // Success and failure are both turned into a Status, so one comparison covers accepted and
    // refused sizes. The canvas itself is read only when there is one.
    EXPECT_EQ(r ? Status() : Status(r.failure()), c.status) << c.width << " x " << c.height;
    if (r) {
      EXPECT_EQ(r->width, c.width);
      EXPECT_EQ(r->height, c.height);
      EXPECT_TRUE(r->layers.empty());
    }
  }
}

TEST(RenderBands, WhitePageIsAllWhite) {
  const GrayCanvas canvas = createGrayCanvas(3, 2).value();
  // The buffer starts at 0, so a row the renderer failed to write would show up as black.
  std::vector<std::uint8_t> page(6, 0);
  ASSERT_TRUE(test::renderWholePage(canvas, page.data()).ok());
  EXPECT_EQ(page, std::vector<std::uint8_t>(6, 255));
}

// A layer that paints pixel (row, col) with the value (row * 7 + col) % 200, touching only its
// rows; the page produced band by band must equal the same drawing on one full buffer.
TEST(RenderBands, BandsMatchAFullBufferAndSkipUntouchedRows) {
  const std::int32_t width = 1000;
  const std::int32_t height = 900;  // several bands of 262 rows
  GrayCanvas canvas = createGrayCanvas(width, height).value();
  int paintedBands = 0;
  // With 262 rows to a band, rows 300 to 309 all lie in the second one, rows 262 to 523. The
  // callback should therefore run once, which the count at the end checks.
  addLayer(canvas, 300, 310, [&paintedBands](const Band& band) {
    ++paintedBands;
    // A band can hold more rows than the layer covers, so the loop keeps to the rows common to
    // both. The values stay below 200 and cannot be mistaken for white.
    for (std::int32_t r = std::max(band.firstRow, 300); r < std::min(band.endRow(), 310); ++r) {
      for (std::int32_t c = band.firstCol; c < band.endCol(); ++c) {
        *band.at(r, c) = static_cast<std::uint8_t>((r * 7 + c) % 200);
      }
    }
    return Status();
  });
  std::vector<std::uint8_t> page(static_cast<std::size_t>(width) * height);
  ASSERT_TRUE(test::renderWholePage(canvas, page.data()).ok());
  for (std::int32_t r = 0; r < height; ++r) {
    for (std::int32_t c = 0; c < width; c += 37) {
      const std::uint8_t expected =
          (r >= 300 && r < 310) ? static_cast<std::uint8_t>((r * 7 + c) % 200) : std::uint8_t{255};
      ASSERT_EQ(page[static_cast<std::size_t>(r) * width + static_cast<std::size_t>(c)], expected)
          << r << "," << c;
    }
  }
  EXPECT_EQ(paintedBands, 1);
}

TEST(RenderBands, VeryWideRowsComeInColumnSegmentsInFileOrder) {
  // A row is longer than two times kBandBytes, so it has to arrive in several column segments.
  const std::int32_t width = static_cast<std::int32_t>(kBandBytes) * 2 + 5;
  GrayCanvas canvas = createGrayCanvas(width, 3).value();
  addLayer(canvas, 1, 2, [width](const Band& band) {
    EXPECT_EQ(band.rowCount, 1);
    // Both spans are issued for each segment, and blendCoverageSpan keeps just the columns inside
    // it. The right span comes first, so the result must not depend on the order of painting.
    blendCoverageSpan(band, 1, width - 10, 10, 255, 0);
    blendCoverageSpan(band, 1, 0, 3, 255, 0);
    return Status();
  });
  std::vector<std::uint8_t> page(static_cast<std::size_t>(width) * 3);
  ASSERT_TRUE(test::renderWholePage(canvas, page.data()).ok());
  std::size_t black = 0;
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i] == 0) {
      ++black;
      const std::size_t col = i - static_cast<std::size_t>(width);
      EXPECT_TRUE(col < 3 || col >= static_cast<std::size_t>(width - 10)) << i;
    }
  }
  // 10 pixels from the right span plus 3 from the left: none may be lost where segments meet.
  EXPECT_EQ(black, 13u);
}

TEST(RenderBands, StopsWhenTheSinkRefusesAndHandsItsFailureBack) {
  const GrayCanvas canvas = createGrayCanvas(1000, 1000).value();
  int calls = 0;
  // The sink accepts the first block and refuses the second. A call count of 2 shows that
  // rendering stopped there, and the returned status must be the sink's own error.
  const Status rendered = renderPage(canvas, [&calls](const RowBlock&) -> Status {
    ++calls;
    if (calls < 2) return {};
    return Error::sinkRefused;
  });
  EXPECT_EQ(rendered, Status(Error::sinkRefused));
  EXPECT_EQ(calls, 2);
}

// Blocks come in raster order, hold whole rows, and a range of rows yields exactly those rows:
// a white page too, whose blocks all share one white buffer.
TEST(RenderBands, RowRangesComeInOrderAsWholeRows) {
  GrayCanvas canvas = createGrayCanvas(700, 1000).value();
  addLayer(canvas, 500, 520, [](const Band& band) {
    for (std::int32_t r = std::max(band.firstRow, 500); r < std::min(band.endRow(), 520); ++r) {
      *band.at(r, 3) = static_cast<std::uint8_t>(r % 200);
    }
    return Status();
  });
  std::vector<std::uint8_t> whole(700u * 1000u);
  ASSERT_TRUE(test::renderWholePage(canvas, whole.data()).ok());
  struct Range {
    std::int32_t first;
    std::int32_t end;
  } ranges[] = {{0, 1000}, {490, 530}, {999, 1000}, {-5, 3}, {1200, 1300}, {510, 505}};
  for (const Range& range : ranges) {
    // Tracks the row the next block must start at, so a gap, an overlap or a wrong order fails at
    // that block. A negative start counts from row 0.
    std::int32_t next = std::max(range.first, 0);
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(renderRows(canvas, range.first, range.end, [&](const RowBlock& block) -> Status {
                  EXPECT_EQ(block.firstRow, next);
                  EXPECT_EQ(block.firstCol, 0);
                  EXPECT_EQ(block.colCount, 700);
                  next += block.rowCount;
                  got.insert(got.end(), block.pixels, block.pixels + block.bytes());
                  return {};
                }).ok());
    // Applies the expected clamping: -5..3 becomes 0..3, and 1200..1300 becomes 1000..1000, which
    // is empty. Using first as the lower limit for end makes the reversed range 510..505 empty
    // too, instead of giving iterators in the wrong order.
    const std::int32_t first = std::clamp(range.first, 0, 1000);
    const std::int32_t end = std::clamp(range.end, first, 1000);
    const std::vector<std::uint8_t> expected(whole.begin() + first * 700,
                                             whole.begin() + end * 700);
    EXPECT_EQ(got, expected) << range.first << ".." << range.end;
  }
}

// The expected bytes are indexed by column minus 2, as the band begins at column 2. Column 4 has
// coverage 128 toward black and keeps 127 of 255, column 5 takes gray 128 in full, and column 11
// is the last one inside, at index 9.
TEST(BlendCoverageSpan, BlendsTowardGrayAndClipsToTheBand) {
  std::vector<std::uint8_t> pixels(10, 255);
  Band band{pixels.data(), 5, 1, 2, 10};       // row 5, columns 2..11
  blendCoverageSpan(band, 5, 0, 4, 255, 0);    // columns 0..3: only 2 and 3 inside
  blendCoverageSpan(band, 5, 4, 1, 128, 0);    // half way to black
  blendCoverageSpan(band, 5, 5, 1, 255, 128);  // exactly the gray
  blendCoverageSpan(band, 5, 6, 1, 0, 0);      // no coverage: unchanged
  // Columns 6 to 9 would turn black if the row were not checked, so their staying at 255 proves
  // the span was dropped.
  blendCoverageSpan(band, 4, 6, 4, 255, 0);    // row outside the band
  blendCoverageSpan(band, 5, 11, 5, 255, 10);  // clipped at the right edge
  const std::vector<std::uint8_t> expected = {0, 0, 127, 128, 255, 255, 255, 255, 255, 10};
  EXPECT_EQ(pixels, expected);
}

}  // namespace
}  // namespace wm
