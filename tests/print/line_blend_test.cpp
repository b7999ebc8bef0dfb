// The raster step's drawing, in-process: the blending rules at their edge values, the dither,
// both builds of the blend against the rule, and which pages are drawn on.
#include "print/line_blend.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/cups/raster_stream.h"
#include "print/page_format.h"
#include "print/watermark_rows.h"
#include "support/status_printing.h"

namespace wm {
namespace {

TEST(LineBlend, FormulasAtTheirEdges) {
  struct Case {
    std::uint8_t v, w, additive, subtractive;
  } cases[] = {
      {255, 255, 255, 255}, {0, 255, 0, 0},      {255, 0, 0, 255}, {0, 0, 0, 255},
      {255, 128, 128, 255}, {128, 128, 64, 191}, {1, 127, 0, 128}, {200, 1, 1, 255},
      {100, 200, 78, 133},  {3, 85, 1, 171},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(darkenAdditive8(c.v, c.w), c.additive) << int(c.v) << " " << int(c.w);
    EXPECT_EQ(darkenSubtractive8(c.v, c.w), c.subtractive) << int(c.v) << " " << int(c.w);
  }
  // 16 bits: the same rule with 65535 and w x 257; white and black samples keep their extremes.
  EXPECT_EQ(darkenAdditive16(65535, 128), 128 * 257);
  EXPECT_EQ(darkenAdditive16(65535, 255), 65535);
  EXPECT_EQ(darkenAdditive16(1000, 0), 0);
  EXPECT_EQ(darkenAdditive16(32768, 128), (32768ull * 128 * 257 + 32767) / 65535);
  EXPECT_EQ(darkenSubtractive16(0, 128), 65535 - 128 * 257);
  EXPECT_EQ(darkenSubtractive16(65535, 7), 65535);
  EXPECT_EQ(darkenSubtractive16(0, 255), 0);
}

// Every 8-bit sample and gray against the rules as written, with their division.
TEST(LineBlend, EightBitRulesHoldForEveryValue) {
  for (std::uint32_t v = 0; v < 256; ++v) {
    for (std::uint32_t w = 0; w < 256; ++w) {
      const auto sv = static_cast<std::uint8_t>(v), sw = static_cast<std::uint8_t>(w);
      ASSERT_EQ(darkenAdditive8(sv, sw), (v * w + 127) / 255) << v << " " << w;
      ASSERT_EQ(darkenSubtractive8(sv, sw), 255 - ((255 - v) * w + 127) / 255) << v << " " << w;
    }
  }
}

TEST(LineBlend, DitherInksInProportionToDarkness) {
  for (int w = 0; w <= 255; ++w) {
    int inked = 0;
    for (std::uint32_t y = 0; y < 8; ++y) {
      for (std::uint32_t x = 0; x < 8; ++x) inked += ditherInk(static_cast<std::uint8_t>(w), x, y);
    }
    // 64 cells: the inked count follows the darkness to within one cell.
    const double expected = (255.0 - w) * 64.0 / 255.0;
    EXPECT_NEAR(inked, expected, 1.0) << w;
    // The matrix repeats every 8 pixels from the page's corner.
    EXPECT_EQ(ditherInk(static_cast<std::uint8_t>(w), 3, 5),
              ditherInk(static_cast<std::uint8_t>(w), 11, 13));
  }
  EXPECT_FALSE(ditherInk(255, 0, 0));
  EXPECT_TRUE(ditherInk(0, 7, 7));
}

RasterPageHeader header(RasterColorSpace space, std::uint32_t bits, RasterColorOrder order,
                        std::uint32_t width = 20, std::uint32_t bytesPerLine = 0) {
  RasterPageFields fields;
  fields.width = width;
  fields.height = 4;
  fields.colorSpace = space;
  fields.bitsPerColor = bits;
  fields.colorOrder = order;
  fields.bytesPerLine = bytesPerLine;
  return makeRasterPageHeader(fields).value();
}

TEST(PageFormat, WhichPagesAreDrawnOn) {
  using S = RasterColorSpace;
  using O = RasterColorOrder;
  struct Case {
    S space;
    std::uint32_t bits;
    O order;
    bool supported;
  } cases[] = {
      {S::w, 8, O::chunked, true},        {S::sw, 16, O::chunked, true},
      {S::k, 1, O::chunked, true},        {S::rgb, 8, O::banded, true},
      {S::cmyk, 16, O::planar, true},     {S::cmyk, 1, O::chunked, true},
      {S::rgba, 8, O::chunked, true},     {S::kcmycm, 8, O::chunked, true},
      {S::rgb, 1, O::chunked, false},  // 3-colour 1-bit pixels are padded to a nibble
      {S::rgb, 1, O::planar, true},       {S::w, 2, O::chunked, false},
      {S::k, 4, O::chunked, false},       {S::cielab, 8, O::chunked, false},
      {S::ciexyz, 16, O::chunked, false}, {S::icc1, 8, O::chunked, false},
      {S::device1, 8, O::chunked, false}, {S::gmcs, 8, O::chunked, false},
      {S::white, 8, O::chunked, false},   {S::gold, 8, O::chunked, false},
  };
  for (const Case& c : cases) {
    const PageFormat format = pageFormatOf(header(c.space, c.bits, c.order));
    EXPECT_EQ(format.supported, c.supported) << static_cast<int>(c.space) << " " << c.bits << " "
                                             << static_cast<int>(c.order) << " " << format.why;
    if (!format.supported) {
      EXPECT_FALSE(format.why.empty());
    }
  }
  // A line too short for its pixels is passed through, never read past its end.
  EXPECT_FALSE(pageFormatOf(header(S::rgb, 8, O::chunked, 20, 59)).supported);
  EXPECT_TRUE(pageFormatOf(header(S::rgb, 8, O::chunked, 20, 64)).supported);  // padding kept
}

// The fast loops against the rule applied one sample at a time, in both builds (baseline and
// AVX2), for spans that start at odd columns and cross the 1024-pixel blocks of the loops.
TEST(LineBlend, BothBuildsFollowTheRuleAcrossBlocks) {
  using S = RasterColorSpace;
  std::vector<BlendBuild> builds = {BlendBuild::baseline};
  if (processorHasAvx2()) builds.push_back(BlendBuild::avx2);
  struct Case {
    S space;
    std::uint32_t colors;
  } spaces[] = {{S::sw, 1}, {S::srgb, 3}, {S::rgbw, 4}, {S::rgba, 4}, {S::cmyk, 4}};
  struct Span {
    std::int32_t first, end;
  } spans[] = {{0, 1023}, {0, 1024},    {0, 1025},   {0, 5000},    {1, 1024},
               {3, 2051}, {1023, 1025}, {511, 4999}, {4997, 5000}, {7, 8}};
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(seed >> 24);
  };
  for (const Case& c : spaces) {
    const PageFormat f = pageFormatOf(header(c.space, 8, RasterColorOrder::chunked, 5000));
    ASSERT_TRUE(f.supported);
    for (const Span& sp : spans) {
      std::vector<std::uint8_t> line(5000 * c.colors);
      for (std::uint8_t& v : line) v = next();
      std::vector<std::uint8_t> gray(static_cast<std::size_t>(sp.end - sp.first));
      for (std::uint8_t& v : gray) v = next();
      gray.front() = 0;
      gray.back() = 255;
      // The rule, sample by sample.
      std::vector<std::uint8_t> want = line;
      for (std::int32_t x = sp.first; x < sp.end; ++x) {
        const std::uint8_t w = gray[static_cast<std::size_t>(x - sp.first)];
        for (std::uint32_t k = 0; k < c.colors; ++k) {
          std::uint8_t& v = want[static_cast<std::size_t>(x) * c.colors + k];
          if (f.channels[k] == ChannelUse::additive) v = darkenAdditive8(v, w);
          if (f.channels[k] == ChannelUse::subtractive) v = darkenSubtractive8(v, w);
        }
      }
      for (const BlendBuild build : builds) {
        std::vector<std::uint8_t> got = line;
        blendLine(f, got.data(), 0, 0, WatermarkSpan{sp.first, sp.end, gray.data()}, build);
        ASSERT_EQ(got, want) << "space " << static_cast<int>(c.space) << ", span " << sp.first
                             << ".." << sp.end << ", build " << static_cast<int>(build);
      }
    }
  }
  if (!processorHasAvx2())
    GTEST_SKIP() << "this processor has no AVX2: the baseline build alone ran";
}

TEST(LineBlend, ChunkedBandedAndPlanarLinesDarkenOnlyLightnessChannels) {
  using S = RasterColorSpace;
  using O = RasterColorOrder;
  const std::uint8_t gray[3] = {0, 128, 255};
  const WatermarkSpan span{2, 5, gray};  // columns 2, 3, 4
  // CMYK chunked: only K (every 4th byte) of columns 2 and 3 changes (column 4 is white).
  {
    const PageFormat f = pageFormatOf(header(S::cmyk, 8, O::chunked, 6));
    std::vector<std::uint8_t> line(24, 10);
    blendLine(f, line.data(), 0, 0, span);
    for (std::size_t i = 0; i < line.size(); ++i) {
      const std::size_t x = i / 4;
      const bool k = i % 4 == 3;
      const std::uint8_t want = !k || x < 2 || x > 3 ? 10
                                : x == 2             ? 255
                                                     : darkenSubtractive8(10, 128);
      EXPECT_EQ(line[i], want) << i;
    }
  }
  // RGB banded: the three bands each darken columns 2 and 3; the padding byte stays.
  {
    const PageFormat f = pageFormatOf(header(S::rgb, 8, O::banded, 6, 21));
    ASSERT_TRUE(f.supported);
    std::vector<std::uint8_t> line(21, 200);
    blendLine(f, line.data(), 0, 0, span);
    for (std::size_t band = 0; band < 3; ++band) {
      for (std::size_t x = 0; x < 7; ++x) {
        const std::uint8_t want = x == 2 ? 0 : x == 3 ? darkenAdditive8(200, 128) : 200;
        EXPECT_EQ(line[band * 7 + x], want) << band << " " << x;
      }
    }
  }
  // CMYK planar: the K plane (3) darkens, the others are left alone.
  {
    const PageFormat f = pageFormatOf(header(S::cmyk, 8, O::planar, 6));
    for (std::uint32_t plane = 0; plane < 4; ++plane) {
      std::vector<std::uint8_t> line(6, 0);
      blendLine(f, line.data(), plane, 0, span);
      EXPECT_EQ(line[2], plane == 3 ? 255 : 0) << plane;
      EXPECT_EQ(line[3], plane == 3 ? darkenSubtractive8(0, 128) : 0) << plane;
    }
  }
  // 16-bit W: samples in the machine's byte order.
  {
    const PageFormat f = pageFormatOf(header(S::w, 16, O::chunked, 6));
    std::vector<std::uint16_t> samples(6, 40000);
    blendLine(f, reinterpret_cast<std::uint8_t*>(samples.data()), 0, 0, span);
    EXPECT_EQ(samples[1], 40000);
    EXPECT_EQ(samples[2], 0);
    EXPECT_EQ(samples[3], darkenAdditive16(40000, 128));
    EXPECT_EQ(samples[4], 40000);
  }
}

TEST(LineBlend, OneBitInkIsAddedMostSignificantBitFirst) {
  using S = RasterColorSpace;
  using O = RasterColorOrder;
  std::vector<std::uint8_t> black(16, 0);
  const WatermarkSpan span{0, 16, black.data()};
  // K: every pixel inked (bits set), nothing else touched.
  {
    const PageFormat f = pageFormatOf(header(S::k, 1, O::chunked, 12));
    std::vector<std::uint8_t> line(2, 0);
    blendLine(f, line.data(), 0, 0, span);
    EXPECT_EQ(line[0], 0xff);
    EXPECT_EQ(line[1], 0xf0);  // 12 pixels: the padding bits stay clear
  }
  // W: ink is a clear bit.
  {
    const PageFormat f = pageFormatOf(header(S::w, 1, O::chunked, 12));
    std::vector<std::uint8_t> line(2, 0xff);
    blendLine(f, line.data(), 0, 0, span);
    EXPECT_EQ(line[0], 0x00);
    EXPECT_EQ(line[1], 0x0f);
  }
  // CMYK chunked, 4 bits a pixel: only the K bit (the nibble's lowest) is set.
  {
    const PageFormat f = pageFormatOf(header(S::cmyk, 1, O::chunked, 4));
    std::vector<std::uint8_t> line(2, 0);
    blendLine(f, line.data(), 0, 0, span);
    EXPECT_EQ(line[0], 0x11);
    EXPECT_EQ(line[1], 0x11);
  }
  // The page's own ink is kept where the watermark is white.
  {
    const PageFormat f = pageFormatOf(header(S::k, 1, O::chunked, 8));
    std::vector<std::uint8_t> line(1, 0xa5);
    std::vector<std::uint8_t> white(8, 255);
    blendLine(f, line.data(), 0, 0, WatermarkSpan{0, 8, white.data()});
    EXPECT_EQ(line[0], 0xa5);
  }
}

}  // namespace
}  // namespace wm
