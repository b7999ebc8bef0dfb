// The print filter's decisions, in-process: the blending rules at their edge values, the dither,
// which pages are drawn on, how back sides turn, which watermark a job asks for, the 600 dpi page
// of a device page, and the watermark's rows (kept or rendered anew, turned) against the library's
// own rendering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "print/back_side.h"
#include "print/job_watermark.h"
#include "print/line_blend.h"
#include "print/page_format.h"
#include "print/watermark_request.h"
#include "print/watermark_rows.h"
#include "support/picture_bytes.h"
#include "support/status_printing.h"
#include "support/temp_dir.h"
#include "support/whole_page.h"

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

TEST(BackSide, WhichPagesTurnAndHow) {
  struct Case {
    std::optional<std::string> backSide;
    std::optional<std::string> flipDuplex;
    bool duplex, tumble;
    std::uint64_t page;
    bool rows, columns;
  } cases[] = {
      {"Normal", {}, true, false, 2, false, false},
      {"Normal", {}, true, true, 2, false, false},
      {"ManualTumble", {}, true, false, 2, false, false},
      {"ManualTumble", {}, true, true, 2, true, true},
      {"Rotated", {}, true, false, 2, true, true},
      {"Rotated", {}, true, true, 2, false, false},
      {"Flipped", {}, true, false, 2, true, false},
      {"Flipped", {}, true, true, 2, false, true},
      {"flipped", {}, true, true, 4, false, true},    // values compare without case
      {"Rotated", {}, true, false, 1, false, false},  // odd pages are front sides
      {"Rotated", {}, true, false, 3, false, false},
      {"Rotated", {}, false, false, 2, false, false},  // one-sided jobs never turn
      {{}, "True", true, false, 2, true, true},        // *cupsFlipDuplex: as Rotated
      {{}, "True", true, true, 2, false, false},
      {{}, "False", true, false, 2, false, false},
      {"Normal", "True", true, false, 2, false, false},  // *cupsBackSide wins
      {{}, {}, true, false, 2, false, false},
      {"Sideways", {}, true, false, 2, false, false},  // unknown values turn nothing
  };
  for (const Case& c : cases) {
    const PageTurn turn =
        pageTurn(backSideRule(c.backSide, c.flipDuplex), c.duplex, c.tumble, c.page);
    EXPECT_EQ(turn.reverseRows, c.rows)
        << c.backSide.value_or("-") << " " << c.tumble << " " << c.page;
    EXPECT_EQ(turn.reverseColumns, c.columns)
        << c.backSide.value_or("-") << " " << c.tumble << " " << c.page;
  }
}

// On a queue that requires its watermark, no option removes or replaces a default that is not
// None; the other kind may be added. (The marked choices are what the job's own -o
// WatermarkText=... made of the defaults.)
TEST(WatermarkRequest, ARequiredDefaultIsKeptWhateverTheJobSays) {
  struct Case {
    const char* options;
    std::optional<PpdChoice> markedText;
    const char* defaultText;     // nullptr: None
    const char* defaultPicture;  // nullptr: None
    const char* text;            // nullptr: no text
    const char* picture;         // nullptr: no picture
    bool keptText;
  } cases[] = {
      {"", PpdChoice{"T1", "CONFIDENTIAL"}, "CONFIDENTIAL", nullptr, "CONFIDENTIAL", nullptr,
       false},
      {"", PpdChoice{"None", "None"}, "CONFIDENTIAL", nullptr, "CONFIDENTIAL", nullptr, true},
      {"watermark-text=", {}, "CONFIDENTIAL", nullptr, "CONFIDENTIAL", nullptr, true},
      {"watermark-text=DRAFT", {}, "CONFIDENTIAL", nullptr, "CONFIDENTIAL", nullptr, true},
      {"", PpdChoice{"T2", "DRAFT"}, "CONFIDENTIAL", nullptr, "CONFIDENTIAL", nullptr, true},
      {"watermark-picture=/logo.png",
       {},
       "CONFIDENTIAL",
       nullptr,
       "CONFIDENTIAL",
       "/logo.png",
       false},
      {"watermark-text=CONFIDENTIAL", {}, "CONFIDENTIAL", nullptr, "CONFIDENTIAL", nullptr, false},
      // The forms mixed: the job's choice of text is not taken, its picture is added.
      {"watermark-picture=/logo.png WatermarkText=T2", PpdChoice{"T2", "DRAFT"}, "CONFIDENTIAL",
       nullptr, "CONFIDENTIAL", "/logo.png", true},
      // A required picture: the job may add text, never remove the picture.
      {"watermark-text=DRAFT watermark-picture=",
       {},
       nullptr,
       "/logo.png",
       "DRAFT",
       "/logo.png",
       false},
      // Nothing required of either kind: the job decides.
      {"watermark-text=", {}, nullptr, nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    QueueWatermarks queue;
    queue.required = true;
    queue.text = c.markedText;
    if (c.defaultText) queue.defaultText = PpdChoice{"T1", c.defaultText};
    if (c.defaultPicture) queue.defaultPicture = PpdChoice{"P1", c.defaultPicture};
    queue.picture = queue.defaultPicture;
    const WatermarkRequest job = decideWatermarkRequest(parseJobOptions(c.options), queue);
    SCOPED_TRACE(c.options);
    if (c.text) {
      ASSERT_TRUE(job.text);
      EXPECT_EQ(job.text->key, c.text);
    } else {
      EXPECT_FALSE(job.text);
    }
    if (c.picture) {
      ASSERT_TRUE(job.picture);
      EXPECT_EQ(job.picture->key, c.picture);
    } else {
      EXPECT_FALSE(job.picture);
    }
    EXPECT_EQ(job.keptRequiredText, c.keptText);
  }
}

TEST(WatermarkRequest, JobOptionsOrTheQueuesChoices) {
  QueueWatermarks queue;
  queue.text = PpdChoice{"T1", "CONFIDENTIAL"};
  queue.picture = PpdChoice{"None", "None"};
  queue.textSettings = "/srv/text.plist";

  const auto decide = [&](const std::string& options) {
    return decideWatermarkRequest(parseJobOptions(options), queue);
  };
  WatermarkRequest job = decide("");
  ASSERT_TRUE(job.text);
  EXPECT_EQ(job.text->key, "CONFIDENTIAL");
  EXPECT_FALSE(job.picture);
  EXPECT_EQ(job.textSettings, "/srv/text.plist");
  EXPECT_EQ(job.pictureSettings, kQueuePictureSettingsPath);

  job = decide("watermark-text='TOP SECRET' copies=2");
  ASSERT_TRUE(job.text);
  EXPECT_EQ(job.text->key, "TOP SECRET");
  EXPECT_FALSE(job.picture);

  job = decide("watermark-text= watermark-picture=/srv/logo.png");
  EXPECT_FALSE(job.text);
  EXPECT_TRUE(job.picture);
  EXPECT_FALSE(decide("watermark-text=").any());

  queue.text = PpdChoice{"None", "None"};
  EXPECT_FALSE(decide("").any());
  queue.text.reset();
  EXPECT_FALSE(decide("").any());
  EXPECT_EQ(decide("").textSettings, "/srv/text.plist");

  // A choice's text as long as libcups keeps them may have been cut short.
  queue.text = PpdChoice{"T9", std::string(kPpdChoiceTextBytes, 'x')};
  EXPECT_TRUE(decide("").text->keyMayBeCut);
}

// Each kind takes its key from whichever form of option names it, else from the queue's default;
// the job option of a kind wins over the PPD option's choice of the same kind. The marked choices
// are what -o WatermarkText=... and -o WatermarkPicture=... made of the defaults.
TEST(WatermarkRequest, EachKindFromWhicheverFormNamesIt) {
  const PpdChoice none{"None", "None"};
  const PpdChoice confidential{"T1", "CONFIDENTIAL"};
  const PpdChoice draft{"T2", "DRAFT"};
  const PpdChoice logo{"P1", "/srv/logo.png"};
  struct Case {
    const char* options;
    PpdChoice defaultText, markedText, defaultPicture, markedPicture;
    const char* text;     // nullptr: no text
    const char* picture;  // nullptr: no picture
  } cases[] = {
      {"", confidential, confidential, none, none, "CONFIDENTIAL", nullptr},
      // A job option of one kind leaves the other kind's default alone.
      {"watermark-picture=/srv/other.png", confidential, confidential, none, none, "CONFIDENTIAL",
       "/srv/other.png"},
      {"watermark-text=SECRET", none, none, logo, logo, "SECRET", "/srv/logo.png"},
      // The two forms together: each kind from its own.
      {"watermark-picture=/srv/other.png WatermarkText=T2", none, draft, none, none, "DRAFT",
       "/srv/other.png"},
      {"watermark-text=SECRET WatermarkPicture=P1", none, none, none, logo, "SECRET",
       "/srv/logo.png"},
      {"watermark-picture=/srv/other.png WatermarkText=None", confidential, none, none, none,
       nullptr, "/srv/other.png"},
      // Both forms of one kind: the job option wins, an empty one included.
      {"watermark-text=SECRET WatermarkText=T2", none, draft, none, none, "SECRET", nullptr},
      {"watermark-text= WatermarkText=T2", confidential, draft, logo, logo, nullptr,
       "/srv/logo.png"},
      {"watermark-picture= WatermarkText=T2", none, draft, logo, logo, "DRAFT", nullptr},
  };
  for (const Case& c : cases) {
    QueueWatermarks queue;
    queue.defaultText = c.defaultText;
    queue.text = c.markedText;
    queue.defaultPicture = c.defaultPicture;
    queue.picture = c.markedPicture;
    const WatermarkRequest job = decideWatermarkRequest(parseJobOptions(c.options), queue);
    SCOPED_TRACE(c.options);
    EXPECT_EQ(job.text ? std::optional(job.text->key) : std::nullopt,
              c.text ? std::optional<std::string>(c.text) : std::nullopt);
    EXPECT_EQ(job.picture ? std::optional(job.picture->key) : std::nullopt,
              c.picture ? std::optional<std::string>(c.picture) : std::nullopt);
    EXPECT_FALSE(job.keptRequiredText);
    EXPECT_FALSE(job.keptRequiredPicture);
  }
}

TEST(WatermarkRequest, OptionsParseAsCupsParsesThem) {
  const std::vector<JobOption> options =
      parseJobOptions("watermark-text=\"A B\" Duplex=DuplexNoTumble noCollate");
  EXPECT_EQ(findJobOption(options, "watermark-text"), std::optional<std::string>("A B"));
  EXPECT_EQ(findJobOption(options, "WATERMARK-TEXT"), std::optional<std::string>("A B"));
  EXPECT_EQ(findJobOption(options, "collate"), std::optional<std::string>("false"));
  EXPECT_FALSE(findJobOption(options, "watermark-picture"));
}

TEST(PageAt600, EachSideRoundsToTheNearestPixel) {
  struct Case {
    std::uint32_t w, h, xdpi, ydpi;
    std::int32_t w600, h600;
  } cases[] = {
      {4960, 7016, 600, 600, 4960, 7016},
      {2480, 3508, 300, 300, 4960, 7016},
      {9921, 14031, 1200, 1200, 4961, 7016},  // 4960.5 rounds up, 7015.5 rounds up
      {4960, 3508, 600, 300, 4960, 7016},
      {2479, 3507, 300, 300, 4958, 7014},
      {1, 1, 1200, 1200, 1, 1},
      {1, 1, 2400, 2400, 0, 0},
      {3, 3, 720, 720, 3, 3},  // 2.5 rounds up
  };
  for (const Case& c : cases) {
    const Result<PageAt600> page = pageAt600(c.w, c.h, c.xdpi, c.ydpi);
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->width, c.w600) << c.w << " at " << c.xdpi;
    EXPECT_EQ(page->height, c.h600) << c.h << " at " << c.ydpi;
    EXPECT_DOUBLE_EQ(page->scale.x, c.xdpi / 600.0);
    EXPECT_DOUBLE_EQ(page->scale.y, c.ydpi / 600.0);
  }
  EXPECT_EQ(pageAt600(100, 100, 0, 600).error(), Error::rasterDamaged);
  EXPECT_EQ(pageAt600(4000000000u, 100, 600, 600).error(), Error::pageTooLarge);
}

// Row `r` of a page `width` pixels wide as `rows` hands it out, white where it hands nothing.
std::vector<std::uint8_t> rowOf(WatermarkRows& rows, std::int32_t r, const PageTurn& turn,
                                std::size_t width) {
  std::vector<std::uint8_t> got(width, 255);
  const Status status = rows.forEachSpan(r, turn, [&](const WatermarkSpan& span) {
    EXPECT_LT(span.first, span.end);
    EXPECT_GE(span.first, 0);
    EXPECT_LE(static_cast<std::size_t>(span.end), width);
    std::memcpy(got.data() + span.first, span.gray,
                static_cast<std::size_t>(span.end - span.first));
  });
  EXPECT_TRUE(status.ok());
  return got;
}

class PrintSettings : public ::testing::Test {
 protected:
  PrintSettings() {
    textSettings_ = dir_.file("text.plist");
    test::writeBytes(
        textSettings_,
        test::settingsXml(
            {{"SAMPLE", {"DejaVu Sans", "20", "60", "30", "0", "0", "FALSE", "FALSE", "FALSE"}}}));
    picture_ = dir_.file("logo.bmp");
    std::vector<std::uint8_t> gray(64 * 32);
    for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<std::uint8_t>(i * 7);
    test::writeBytes(picture_, test::grayBmp(64, 32, gray));
    pictureSettings_ = dir_.file("pictures.plist");
    test::writeBytes(pictureSettings_, test::settingsXml({{picture_, {"150", "3", "5", "-5"}}}));
  }
  WatermarkRequest both() const {
    WatermarkRequest job;
    job.text = RequestedWatermark{"SAMPLE", "test", false};
    job.picture = RequestedWatermark{picture_, "test", false};
    job.textSettings = textSettings_;
    job.pictureSettings = pictureSettings_;
    return job;
  }
  test::TempDir dir_;
  std::string textSettings_;
  std::string picture_;
  std::string pictureSettings_;
};

// Kept spans and rows rendered anew are the library's rows; a turned page reads them backwards.
TEST_F(PrintSettings, RowsKeptOrRenderedAreTheLibrarysRows) {
  Result<JobWatermark> job = JobWatermark::load(both());
  ASSERT_TRUE(job.ok()) << job.failure().words();
  Result<PageWatermark*> page = job->forPage(700, 500, 600, 600);
  ASSERT_TRUE(page.ok()) << page.failure().words();
  const PreparedPage& prepared = (*page)->page;
  std::vector<std::uint8_t> whole(700 * 500);
  ASSERT_TRUE(test::renderWholePage(prepared.canvas, whole.data()).ok());
  ASSERT_TRUE(std::any_of(whole.begin(), whole.end(), [](auto v) { return v < 255; }));

  Result<WatermarkRows> kept = WatermarkRows::make(prepared);
  Result<WatermarkRows> rendered = WatermarkRows::make(prepared, 0);
  ASSERT_TRUE(kept.ok() && rendered.ok());
  EXPECT_TRUE(kept->kept());
  EXPECT_FALSE(rendered->kept());
  const PageTurn turns[] = {{false, false}, {true, true}, {true, false}, {false, true}};
  for (const PageTurn& turn : turns) {
    for (WatermarkRows* rows : {&*kept, &*rendered}) {
      for (std::int32_t r = 0; r < 500; ++r) {
        const std::int32_t drawn = turn.reverseRows ? 499 - r : r;
        std::vector<std::uint8_t> want(whole.begin() + drawn * 700,
                                       whole.begin() + drawn * 700 + 700);
        if (turn.reverseColumns) std::reverse(want.begin(), want.end());
        ASSERT_EQ(rowOf(*rows, r, turn, 700), want)
            << "row " << r << " kept " << rows->kept() << " turn " << turn.reverseRows
            << turn.reverseColumns;
      }
    }
  }
}

// A page of tiles repeats its rows with the tiles: its rows are kept once each, in far less than
// the page's own bytes, and read back as the library draws them.
TEST_F(PrintSettings, RowsDrawnTheSameAreKeptOnce) {
  test::writeBytes(pictureSettings_, test::settingsXml({{picture_, {"100", "10", "0", "0"}}}));
  WatermarkRequest tiled;
  tiled.picture = RequestedWatermark{picture_, "test", false};
  tiled.pictureSettings = pictureSettings_;
  Result<JobWatermark> job = JobWatermark::load(tiled);
  ASSERT_TRUE(job.ok()) << job.failure().words();
  const PreparedPage& prepared = job->forPage(1000, 2000, 600, 600).value()->page;
  std::vector<std::uint8_t> whole(1000 * 2000);
  ASSERT_TRUE(test::renderWholePage(prepared.canvas, whole.data()).ok());

  // 32 rows a tile: 32 distinct rows of 1000 bytes fit in 64 KiB; the page's 2 MB do not.
  Result<WatermarkRows> rows = WatermarkRows::make(prepared, 64u << 10);
  ASSERT_TRUE(rows.ok());
  EXPECT_TRUE(rows->kept());
  for (std::int32_t r = 0; r < 2000; ++r) {
    const std::vector<std::uint8_t> got = rowOf(*rows, r, PageTurn{}, 1000);
    ASSERT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + r * 1000)) << "row " << r;
  }
}

// Rows wider than a band come in pieces, each the library's own pixels, turned or not; the
// watermark's memory never follows the page's width.
TEST_F(PrintSettings, RowsWiderThanABandComeInPieces) {
  test::writeBytes(pictureSettings_, test::settingsXml({{picture_, {"100", "10", "0", "0"}}}));
  WatermarkRequest tiled;
  tiled.picture = RequestedWatermark{picture_, "test", false};
  tiled.pictureSettings = pictureSettings_;
  tiled.text = RequestedWatermark{"SAMPLE", "test", false};
  tiled.textSettings = textSettings_;
  Result<JobWatermark> job = JobWatermark::load(tiled);
  ASSERT_TRUE(job.ok()) << job.failure().words();
  constexpr std::int32_t kWide = 3 * static_cast<std::int32_t>(kBandBytes) + 123;
  constexpr std::int32_t kHigh = 40;
  Result<PageWatermark*> page = job->forPage(kWide, kHigh, 600, 600);
  ASSERT_TRUE(page.ok()) << page.failure().words();
  WatermarkRows& rows = *(*page)->rows;
  EXPECT_FALSE(rows.kept());
  EXPECT_TRUE(rows.inked());
  std::vector<std::uint8_t> whole(static_cast<std::size_t>(kWide) * std::size_t{kHigh});
  ASSERT_TRUE(test::renderWholePage((*page)->page.canvas, whole.data()).ok());
  for (const PageTurn& turn : {PageTurn{false, false}, PageTurn{true, true}}) {
    for (std::int32_t r = 0; r < kHigh; ++r) {
      const std::int32_t drawn = turn.reverseRows ? kHigh - 1 - r : r;
      std::vector<std::uint8_t> want(whole.begin() + std::ptrdiff_t{drawn} * kWide,
                                     whole.begin() + std::ptrdiff_t{drawn + 1} * kWide);
      if (turn.reverseColumns) std::reverse(want.begin(), want.end());
      std::size_t pieces = 0;
      ASSERT_TRUE(rows.forEachSpan(r, turn,
                                   [&](const WatermarkSpan& span) {
                                     ++pieces;
                                     EXPECT_LE(span.end - span.first, kBandBytes);
                                   })
                      .ok());
      EXPECT_GE(pieces, 3u) << "row " << r;
      ASSERT_EQ(rowOf(rows, r, turn, static_cast<std::size_t>(kWide)), want) << "row " << r;
    }
  }
}

// On a page wide enough that a band holds few of its rows, the rows handed out are still exactly
// those of the page rendered whole (the text's coverage follows the rows of each band).
TEST_F(PrintSettings, RowsOfALargePageAreThePagesOwn) {
  test::writeBytes(textSettings_, test::settingsXml({{"SAMPLE",
                                                      {"DejaVu Sans Bold", "40", "50", "30", "10",
                                                       "-5", "FALSE", "FALSE", "FALSE"}}}));
  WatermarkRequest text;
  text.text = RequestedWatermark{"SAMPLE", "test", false};
  text.textSettings = textSettings_;
  Result<JobWatermark> job = JobWatermark::load(text);
  ASSERT_TRUE(job.ok()) << job.failure().words();
  constexpr std::int32_t kWidth = 7017, kHeight = 4958;
  Result<PageWatermark*> page = job->forPage(kWidth, kHeight, 600, 600);
  ASSERT_TRUE(page.ok()) << page.failure().words();
  std::vector<std::uint8_t> whole(static_cast<std::size_t>(kWidth) * kHeight);
  ASSERT_TRUE(test::renderWholePage((*page)->page.canvas, whole.data()).ok());
  for (Result<WatermarkRows> rows :
       {WatermarkRows::make((*page)->page), WatermarkRows::make((*page)->page, 0)}) {
    ASSERT_TRUE(rows.ok());
    for (std::int32_t r = 0; r < kHeight; ++r) {
      ASSERT_TRUE(std::equal(whole.begin() + std::ptrdiff_t{r} * kWidth,
                             whole.begin() + std::ptrdiff_t{r + 1} * kWidth,
                             rowOf(*rows, r, PageTurn{}, kWidth).begin()))
          << "row " << r << ", kept " << rows->kept();
    }
  }
}

// A job's picture is decoded once for all its page sizes at one resolution, and each size's rows
// are those of the picture decoded for that page alone.
TEST_F(PrintSettings, ThePictureIsDecodedOnceForEveryPageSize) {
  WatermarkRequest picture;
  picture.picture = RequestedWatermark{picture_, "test", false};
  picture.pictureSettings = pictureSettings_;
  Result<JobWatermark> job = JobWatermark::load(picture);
  ASSERT_TRUE(job.ok()) << job.failure().words();
  const ImagePlacement placement{150, 3, 5, -5};
  struct Size {
    std::int32_t w, h;
  } sizes[] = {{700, 500}, {600, 900}, {1000, 700}, {700, 500}, {600, 900}, {1000, 700}};
  for (const Size& size : sizes) {
    Result<PageWatermark*> page = job->forPage(static_cast<std::uint32_t>(size.w),
                                               static_cast<std::uint32_t>(size.h), 600, 600);
    ASSERT_TRUE(page.ok()) << page.failure().words();
    const PictureWatermarkPlan alone = planPictureWatermark(size.w, size.h, picture_, placement);
    Result<PreparedPage> own = preparePage(size.w, size.h, DeviceScale{}, &alone, nullptr);
    ASSERT_TRUE(own.ok());
    std::vector<std::uint8_t> want(static_cast<std::size_t>(size.w) *
                                   static_cast<std::size_t>(size.h));
    ASSERT_TRUE(test::renderWholePage(own->canvas, want.data()).ok());
    for (std::int32_t r = 0; r < size.h; ++r) {
      ASSERT_TRUE(std::equal(
          want.begin() + std::ptrdiff_t{r} * size.w, want.begin() + std::ptrdiff_t{r + 1} * size.w,
          rowOf(*(*page)->rows, r, PageTurn{}, static_cast<std::size_t>(size.w)).begin()))
          << size.w << " x " << size.h << " row " << r;
    }
  }
  EXPECT_EQ(job->pictureDecodings(), 1u);
  EXPECT_EQ(job->preparedCount(), 6u);             // two sizes are kept at a time
  (void)job->forPage(350, 250, 300, 300).value();  // another resolution decodes once more
  EXPECT_EQ(job->pictureDecodings(), 2u);
}

TEST_F(PrintSettings, EachPageSizeIsPreparedOnce) {
  Result<JobWatermark> job = JobWatermark::load(both());
  ASSERT_TRUE(job.ok());
  PageWatermark* first = job->forPage(700, 500, 600, 600).value();
  EXPECT_EQ(job->forPage(700, 500, 600, 600).value(), first);
  EXPECT_EQ(job->preparedCount(), 1u);
  EXPECT_NE(job->forPage(350, 250, 300, 300).value(), first);  // same paper, other resolution
  EXPECT_EQ(job->preparedCount(), 2u);
  EXPECT_EQ(job->forPage(700, 500, 600, 600).value(), first);
  EXPECT_EQ(job->preparedCount(), 2u);
  (void)job->forPage(800, 500, 600, 600).value();  // a third size: the oldest goes
  EXPECT_EQ(job->preparedCount(), 3u);
  (void)job->forPage(700, 500, 600, 600).value();
  EXPECT_EQ(job->preparedCount(), 3u);
  (void)job->forPage(350, 250, 300, 300).value();
  EXPECT_EQ(job->preparedCount(), 4u);
}

TEST_F(PrintSettings, AWatermarkThatCannotBeDrawnIsAFailureNamingKeyAndFile) {
  test::writeBytes(dir_.file("broken.plist"), "<plist><dict><key>x");
  test::writeBytes(dir_.file("not-a-picture.png"), "hello");
  test::writeBytes(dir_.file("more.plist"),
                   test::settingsXml({{dir_.file("missing.png"), {"100", "0", "0", "0"}},
                                      {dir_.file("not-a-picture.png"), {"100", "0", "0", "0"}},
                                      {dir_.file("short.png"), {"100", "0", "0"}}}));
  test::writeBytes(
      dir_.file("nothing.plist"),
      test::settingsXml(
          {{"HUGE", {"DejaVu Sans", "99999999", "60", "30", "0", "0", "FALSE", "FALSE", "FALSE"}},
           {"FAR", {"DejaVu Sans", "20", "60", "0", "100000", "0", "FALSE", "FALSE", "FALSE"}},
           {"WHITE", {"DejaVu Sans", "20", "0", "30", "0", "0", "FALSE", "FALSE", "FALSE"}}}));
  test::writeBytes(dir_.file("scale0.plist"),
                   test::settingsXml({{picture_, {"0", "0", "0", "0"}}}));
  test::writeBytes(dir_.file("far.plist"),
                   test::settingsXml({{picture_, {"100", "0", "100000", "0"}}}));
  test::writeBytes(dir_.file("white.bmp"),
                   test::grayBmp(16, 16, std::vector<std::uint8_t>(16 * 16, 255)));
  test::writeBytes(dir_.file("white.plist"),
                   test::settingsXml({{dir_.file("white.bmp"), {"100", "0", "0", "0"}}}));
  struct Case {
    const char* name;
    std::optional<std::string> text, picture;
    std::string textSettings, pictureSettings;
    std::optional<Error> code;  // nothing: the picture module's own reason
    bool atLoad;
    std::vector<std::string> named;
  } cases[] = {
      {"no text entry",
       "Sample",
       {},
       textSettings_,
       pictureSettings_,
       Error::noEntry,
       true,
       {"\"Sample\"", textSettings_}},
      {"text settings missing",
       "SAMPLE",
       {},
       dir_.file("none.plist"),
       pictureSettings_,
       Error::fileMissing,
       true,
       {"\"SAMPLE\"", dir_.file("none.plist")}},
      {"text settings broken",
       "SAMPLE",
       {},
       dir_.file("broken.plist"),
       pictureSettings_,
       Error::plistMalformed,
       true,
       {"\"SAMPLE\"", dir_.file("broken.plist")}},
      {"no picture entry",
       {},
       dir_.file("other.png"),
       textSettings_,
       pictureSettings_,
       Error::noEntry,
       true,
       {dir_.file("other.png"), pictureSettings_}},
      {"picture entry too short",
       {},
       dir_.file("short.png"),
       textSettings_,
       dir_.file("more.plist"),
       Error::entryTooShort,
       true,
       {dir_.file("short.png"), dir_.file("more.plist")}},
      {"picture missing",
       {},
       dir_.file("missing.png"),
       textSettings_,
       dir_.file("more.plist"),
       {},
       true,
       {dir_.file("missing.png"), dir_.file("more.plist")}},
      {"not a picture",
       {},
       dir_.file("not-a-picture.png"),
       textSettings_,
       dir_.file("more.plist"),
       {},
       true,
       {dir_.file("not-a-picture.png"), dir_.file("more.plist")}},
      // Asked for, found, and drawing no ink on the page: a failure with the reason.
      {"text too large",
       "HUGE",
       {},
       dir_.file("nothing.plist"),
       pictureSettings_,
       Error::drawsNothing,
       false,
       {"\"HUGE\"", "too large"}},
      {"text off the page",
       "FAR",
       {},
       dir_.file("nothing.plist"),
       pictureSettings_,
       Error::drawsNothing,
       false,
       {"\"FAR\"", "off the page"}},
      {"text of darkness 0",
       "WHITE",
       {},
       dir_.file("nothing.plist"),
       pictureSettings_,
       Error::drawsNothing,
       false,
       {"\"WHITE\"", "darkness is 0"}},
      {"picture at scale 0",
       {},
       picture_,
       textSettings_,
       dir_.file("scale0.plist"),
       Error::drawsNothing,
       false,
       {picture_, "scale (0 %)"}},
      {"picture off the page",
       {},
       picture_,
       textSettings_,
       dir_.file("far.plist"),
       Error::drawsNothing,
       false,
       {picture_, "off the page"}},
      {"picture of white",
       {},
       dir_.file("white.bmp"),
       textSettings_,
       dir_.file("white.plist"),
       Error::drawsNothing,
       false,
       {"no ink", "white or transparent"}},
  };
  for (const Case& c : cases) {
    WatermarkRequest asked;
    if (c.text) asked.text = RequestedWatermark{*c.text, "test", false};
    if (c.picture) asked.picture = RequestedWatermark{*c.picture, "test", false};
    asked.textSettings = c.textSettings;
    asked.pictureSettings = c.pictureSettings;
    Result<JobWatermark> job = JobWatermark::load(asked);
    Failure failure;
    if (c.atLoad) {
      ASSERT_FALSE(job.ok()) << c.name;
      failure = job.failure();
    } else {
      ASSERT_TRUE(job.ok()) << c.name;
      Result<PageWatermark*> page = job->forPage(700, 500, 600, 600);
      ASSERT_FALSE(page.ok()) << c.name;
      failure = page.failure();
    }
    if (c.code) {
      EXPECT_EQ(failure.code, *c.code) << c.name << ": " << failure.words();
    }
    for (const std::string& word : c.named) {
      EXPECT_NE(failure.words().find(word), std::string::npos) << c.name << ": " << failure.words();
    }
  }
}

}  // namespace
}  // namespace wm
