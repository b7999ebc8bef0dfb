// build/rastertowatermark alone, run as CUPS runs it, on rasters written with libcups: every
// sample of its output against the blending rules applied to the library's own rendering of the
// watermark; pass-through of other kinds; the three raster flavours; the renderer's own raster
// file at 600 dpi; other resolutions; back sides; failing closed; page accounting.
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "driver/passes.h"
#include "print/filter_queue_test.h"
#include "print/print_support.h"
#include "support/picture_bytes.h"
#include "support/status_printing.h"
#include "support/temp_dir.h"
#include "watermark_version.h"

namespace wm {
namespace {

using S = RasterColorSpace;
using O = RasterColorOrder;
using test::FilterCall;
using test::FilterRun;
using test::Raster;
using test::RasterPage;

// What drawing does to a channel. An additive sample is white at its largest value and is darkened
// towards 0, a subtractive sample is bare paper at 0 and is darkened towards its largest value,
// and an untouched one must come out exactly as it went in.
enum class Use { untouched, additive, subtractive };

// Which channels the rules darken, written out for the test.
std::vector<Use> usesOf(S space) {
  // The entries stand in the order of the channels in a pixel, because expectedLines looks them up
  // by channel number. In the four-colour spaces with black only the black channel is darkened, so
  // its place in the list follows the space: last for cmyk, ymck and gmck, first for kcmy and
  // kcmycm.
  const Use A = Use::additive, D = Use::subtractive, U = Use::untouched;
  switch (space) {
    case S::w:
    case S::sw:
      return {A};
    case S::rgb:
    case S::srgb:
    case S::adobergb:
      return {A, A, A};
    case S::rgba:
      return {A, A, A, U};
    case S::rgbw:
      return {A, A, A, A};
    case S::k:
      return {D};
    case S::cmy:
    case S::ymc:
      return {D, D, D};
    case S::cmyk:
    case S::ymck:
    case S::gmck:
      return {U, U, U, D};
    case S::kcmy:
    case S::kcmycm:
      return {D, U, U, U};
    // Spaces without a rule get an empty list. expectedLines indexes the list for every channel
    // without checking its length, so it may be called only for spaces named above.
    default:
      return {};
  }
}

// Thresholds of an 8 x 8 ordered dither, used for 1-bit pages; each value from 0 to 63 stands here
// once. A uniform gray therefore inks a matching share of every 64 pixels. The tile is indexed by
// row and column modulo 8, so it is fixed to the page's top-left corner and not to the watermark.
const std::uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// The page as the rules say it comes out: slow and obvious, one sample at a time.
std::vector<std::vector<std::uint8_t>> expectedLines(const RasterPage& page,
                                                     const std::vector<std::uint8_t>& gray) {
  // `gray` holds one byte for each pixel, row after row, h.width x h.height in all: 255 leaves the
  // page as it is and 0 gives full ink. It carries no padding, whatever bytesPerLine the page has.
  const RasterPageHeader& h = page.header;
  const std::vector<Use> uses = usesOf(static_cast<S>(h.colorSpace));
  // Starting from a copy of the input means that untouched channels and the padding at the end of
  // a line are expected back byte for byte.
  std::vector<std::vector<std::uint8_t>> lines = page.lines;
  const std::uint32_t colors = h.numColors;
  const std::uint32_t bits = h.bitsPerColor;
  for (std::uint64_t l = 0; l < lines.size(); ++l) {
    std::vector<std::uint8_t>& line = lines[l];
    const std::uint32_t row = static_cast<std::uint32_t>(l % h.height);
    const std::uint32_t plane = static_cast<std::uint32_t>(l / h.height);
    for (std::uint32_t x = 0; x < h.width; ++x) {
      const std::uint32_t w = gray[static_cast<std::size_t>(row) * h.width + x];
      for (std::uint32_t c = 0; c < colors; ++c) {
        // A planar line holds the samples of a single channel, so the loop over the channels does
        // work for that one only.
        if (h.colorOrder == static_cast<std::uint32_t>(O::planar) && c != plane) continue;
        if (uses[c] == Use::untouched) continue;
        // Where the sample is: a bit number, or a byte offset.
        std::uint64_t at = 0;
        if (h.colorOrder == static_cast<std::uint32_t>(O::chunked)) {
          // For 1-bit samples `at` counts bits, for deeper ones it counts bytes. The bit form
          // steps by bitsPerPixel and not by the number of colours, so it follows the header if a
          // pixel takes more bits than it has channels.
          at = bits == 1 ? static_cast<std::uint64_t>(x) * h.bitsPerPixel + c
                         : (static_cast<std::uint64_t>(x) * colors + c) * (bits / 8);
        } else if (h.colorOrder == static_cast<std::uint32_t>(O::banded)) {
          // A banded line is split into equal parts, one for each channel. With four 1-bit bands
          // of 50 bytes, channel 3 at x = 10 is bit 50 * 8 * 3 + 10 = 1210, which is byte 151,
          // mask 0x20.
          const std::uint64_t band = h.bytesPerLine / colors;
          at = bits == 1 ? band * 8 * c + x : band * c + static_cast<std::uint64_t>(x) * (bits / 8);
        } else {
          // The plane was already chosen by the line, so the position depends on x alone.
          at = bits == 1 ? x : static_cast<std::uint64_t>(x) * (bits / 8);
        }
        // Multiplies the sample's brightness by w / 255, rounding to the nearest value by adding
        // 127 first. With w = 128 an additive 200 becomes (25600 + 127) / 255 = 100. A subtractive
        // sample is turned into brightness and back: 55 has brightness 200, that becomes 100, and
        // the result is 155.
        if (bits == 8) {
          const std::uint32_t v = line[at];
          line[at] = static_cast<std::uint8_t>(
              uses[c] == Use::additive ? (v * w + 127) / 255 : 255 - ((255 - v) * w + 127) / 255);
        } else if (bits == 16) {
          std::uint16_t v16 = 0;
          std::memcpy(&v16, &line[at], 2);
          // Multiplying by 257 stretches 0..255 onto 0..65535 exactly, since 255 * 257 = 65535. A
          // watermark value of 255 therefore leaves a 16-bit sample unchanged, as it does at 8
          // bits. The sample is read and written in the machine's own byte order.
          const std::uint64_t v = v16, W = w * 257;
          v16 = static_cast<std::uint16_t>(uses[c] == Use::additive
                                               ? (v * W + 32767) / 65535
                                               : 65535 - ((65535 - v) * W + 32767) / 65535);
          std::memcpy(&line[at], &v16, 2);
        } else {
          // The watermark's darkness is scaled to 0..64 and compared with the middle of a
          // threshold step. At w = 255 it is 0, below the smallest 0.5, so nothing is inked; at w
          // = 0 it is 64, above the largest 63.5, so every pixel is. At w = 128 it is 31.9, which
          // passes thresholds 0 to 31: half of the pixels.
          const bool ink = (255 - w) * 64.0 / 255.0 > kBayer[row % 8][x % 8] + 0.5;
          if (!ink) continue;
          // The leftmost pixel sits in the highest bit of a byte.
          const auto mask = static_cast<std::uint8_t>(0x80 >> (at % 8));
          // A 1-bit watermark can only add ink: it sets the bit where 1 means ink and clears it
          // where 1 means light. Pixels without watermark ink keep what the page had, so existing
          // ink is not erased.
          if (uses[c] == Use::subtractive) {
            line[at / 8] |= mask;
          } else {
            line[at / 8] &= static_cast<std::uint8_t>(~mask);
          }
        }
      }
    }
  }
  return lines;
}

class FilterTest : public test::FilterQueueTest {
 public:
  // The two text entries differ in size and style, so a job that picks the wrong one gives a
  // different page. The tests rely on both keys: SAMPLE is the text of bothOptions(), and Other is
  // the second choice in the PPD defaults test.
  FilterTest()
      : FilterQueueTest(
            {{"SAMPLE", {"DejaVu Sans", "10", "60", "30", "0", "0", "FALSE", "FALSE", "FALSE"}},
             {"Other", {"DejaVu Sans", "8", "100", "0", "0", "0", "TRUE", "FALSE", "FALSE"}}}) {}

  // Writes the pages to in.ras in the test's folder and gives them to the filter; a call that
  // names no PPD gets the queue's own. Each call overwrites in.ras, and some tests read it back
  // afterwards to learn the exact input bytes, so the name matters. It is public because
  // checkResolutions, a free function, calls it too.
  FilterRun run(const std::vector<RasterPage>& pages, FilterCall call,
                RasterFlavour flavour = RasterFlavour::cups) {
    const std::string input = dir_.file("in.ras");
    test::writeRaster(input, flavour, pages);
    call.input = input;
    if (!call.ppd) call.ppd = ppd_;
    return test::runFilter(dir_.path().string(), call);
  }
};

// The default page is 400 x 240 pixels at 600 dpi, about 0.67 x 0.4 inch. Tests that keep these
// defaults pass the same four numbers to renderExpected, so a change here must be made there as
// well.
RasterPageFields fields(S space, std::uint32_t bits, O order, std::uint32_t width = 400,
                        std::uint32_t height = 240, std::uint32_t xdpi = 600,
                        std::uint32_t ydpi = 600) {
  RasterPageFields f;
  f.width = width;
  f.height = height;
  f.colorSpace = space;
  f.bitsPerColor = bits;
  f.colorOrder = order;
  f.xdpi = xdpi;
  f.ydpi = ydpi;
  return f;
}

// Every supported colour space, depth and order: each output sample is the rule's.
TEST_F(FilterTest, EverySampleFollowsTheRules) {
  struct Case {
    S space;
    std::uint32_t bits;
    O order;
    // Two cases ask for lines longer than their pixels need: 403 bytes for 400 samples of 8 bits,
    // and 52 where 400 single bits fill 50. Whole lines are compared, so the spare bytes have to
    // come through unchanged.
    std::uint32_t bytesPerLine;  // 0: tight
  } cases[] = {
      {S::w, 8, O::chunked, 0},     {S::sw, 8, O::chunked, 0},   {S::k, 8, O::chunked, 403},
      {S::rgb, 8, O::chunked, 0},   {S::srgb, 8, O::chunked, 0}, {S::adobergb, 8, O::chunked, 0},
      {S::rgba, 8, O::chunked, 0},  {S::rgbw, 8, O::chunked, 0}, {S::cmy, 8, O::chunked, 0},
      {S::ymc, 8, O::chunked, 0},   {S::cmyk, 8, O::chunked, 0}, {S::kcmy, 8, O::chunked, 0},
      {S::ymck, 8, O::chunked, 0},  {S::gmck, 8, O::chunked, 0}, {S::kcmycm, 8, O::chunked, 0},
      {S::w, 16, O::chunked, 0},    {S::k, 16, O::chunked, 0},   {S::srgb, 16, O::chunked, 0},
      {S::cmyk, 16, O::chunked, 0}, {S::rgb, 8, O::banded, 0},   {S::cmyk, 8, O::banded, 0},
      {S::cmyk, 16, O::banded, 0},  {S::rgb, 8, O::planar, 0},   {S::cmyk, 8, O::planar, 0},
      {S::kcmy, 16, O::planar, 0},  {S::k, 1, O::chunked, 0},    {S::w, 1, O::chunked, 52},
      {S::sw, 1, O::chunked, 0},    {S::cmyk, 1, O::chunked, 0}, {S::cmyk, 1, O::banded, 0},
      {S::cmyk, 1, O::planar, 0},   {S::rgb, 1, O::planar, 0},   {S::cmy, 1, O::banded, 0},
  };
  // One rendering serves all the cases because they share size and resolution; only the way the
  // samples are stored differs.
  const std::vector<std::uint8_t> gray = test::renderExpected(both(), 400, 240, 600, 600);
  ASSERT_EQ(gray.size(), 400u * 240u);
  // Guards the test itself: if the expected watermark were nearly blank, the comparisons below
  // would prove little. More than 1000 of the 96000 pixels must be clearly darker than white.
  ASSERT_GT(std::count_if(gray.begin(), gray.end(), [](auto v) { return v < 200; }), 1000);
  for (const Case& c : cases) {
    RasterPageFields f = fields(c.space, c.bits, c.order);
    f.bytesPerLine = c.bytesPerLine;
    const RasterPage page = test::makePage(f);
    const std::string name = std::to_string(static_cast<int>(c.space)) + "/" +
                             std::to_string(c.bits) + "/" +
                             std::to_string(static_cast<int>(c.order));
    const FilterRun out = run({page}, test::filterCall(bothOptions()));
    ASSERT_EQ(out.status, 0) << name << "\n" << out.err;
    EXPECT_TRUE(out.lines("WARNING:").empty()) << name << "\n" << out.err;
    const Raster raster = test::readRaster(out.out);
    ASSERT_TRUE(raster.status.ok()) << name;
    ASSERT_EQ(raster.pages.size(), 1u) << name;
    // The header is compared as raw bytes, so fields that this test does not name must survive
    // too.
    EXPECT_EQ(raster.pages[0].header.native, page.header.native) << name;
    const auto want = expectedLines(page, gray);
    ASSERT_EQ(raster.pages[0].lines.size(), want.size()) << name;
    std::size_t differing = 0;
    // Counts the lines that differ instead of comparing them in the assertion, so a failure
    // reports a number and not two dumps of the page.
    for (std::size_t l = 0; l < want.size(); ++l) differing += raster.pages[0].lines[l] != want[l];
    EXPECT_EQ(differing, 0u) << name;
    // The expected lines could agree with an output that equals the input if the rules changed
    // nothing, so this asks for a visible difference.
    EXPECT_NE(raster.pages[0].lines, page.lines) << name << ": the watermark was drawn";
  }
}

// A watermark cannot be drawn on kinds the rules do not cover: a job that asks for one stops
// with an error at the first such page (status 1; 2 for values the raster format does not
// define), and without a watermark the same pages pass through unchanged.
TEST_F(FilterTest, OtherKindsStopAJobThatAsksForAWatermark) {
  // What counts is the combination and not the colour space alone: rgb at 1 bit is refused here in
  // chunked order, while EverySampleFollowsTheRules draws on it in planar order. Likewise w and k
  // are drawn on at 1, 8 and 16 bits but not at 2 or 4.
  struct Case {
    S space;
    std::uint32_t bits;
    O order;
    int status;
  } cases[] = {
      {S::w, 2, O::chunked, 1},
      {S::k, 4, O::chunked, 1},
      {S::cielab, 8, O::chunked, 1},
      {S::ciexyz, 16, O::chunked, 1},
      {static_cast<S>(34), 8, O::chunked, 1},
      {static_cast<S>(51), 8, O::chunked, 1},
      {S::gmcs, 8, O::chunked, 1},
      {S::white, 8, O::chunked, 1},
      {S::rgb, 1, O::chunked, 1},
  };
  for (const Case& c : cases) {
    const RasterPage page = test::makePage(fields(c.space, c.bits, c.order));
    const std::string name =
        std::to_string(static_cast<int>(c.space)) + "/" + std::to_string(c.bits);
    // Three equal pages show that the job ends at the first one: there is a single ERROR line, it
    // names page 1, and the output holds no page.
    const FilterRun out = run({page, page, page}, test::filterCall(bothOptions()));
    EXPECT_EQ(out.status, c.status) << name << "\n" << out.err;
    ASSERT_EQ(out.lines("ERROR:").size(), 1u) << name << "\n" << out.err;
    EXPECT_NE(out.lines("ERROR:")[0].find("page 1: pages of this kind"), std::string::npos)
        << out.err;
    EXPECT_TRUE(test::readRaster(out.out).pages.empty()) << name;

    // Without a watermark the kind of page does not matter, so all three pages come out with the
    // same lines.
    const FilterRun plain = run({page, page, page}, test::filterCall(""));
    ASSERT_EQ(plain.status, 0) << name << "\n" << plain.err;
    const Raster raster = test::readRaster(plain.out);
    ASSERT_EQ(raster.pages.size(), 3u) << name;
    for (const RasterPage& p : raster.pages) EXPECT_EQ(p.lines, page.lines) << name;
  }
}

// The flavours that the pass-through test and the damaged-raster test go through. A flavour added
// here also needs its place in their `pwg` flag and, in the damaged-raster test, the right page
// header size.
constexpr RasterFlavour kFlavours[] = {RasterFlavour::cups, RasterFlavour::cupsCompressed,
                                       RasterFlavour::pwg, RasterFlavour::apple};

// Header values the raster format does not define (colour space 999, colour order 7) are never
// taken for one of its kinds: a job that asks for a watermark stops with status 2, and without one
// the page passes through unchanged.
TEST_F(FilterTest, UndefinedHeaderValuesStopAJobThatAsksForAWatermark) {
  // The values are written by their offset in the header structure of libcups, because
  // RasterPageFields takes the colour space and order as enum values. 0xFFFFFFFF is the largest
  // 32-bit value and becomes -1 if it is taken as a signed number.
  struct Case {
    std::size_t offset;
    std::uint32_t value;
  } cases[] = {
      {offsetof(cups_page_header2_t, cupsColorSpace), 999},
      {offsetof(cups_page_header2_t, cupsColorOrder), 7},
      {offsetof(cups_page_header2_t, cupsColorSpace), 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    RasterPage page = test::blankPage(fields(S::w, 8, O::chunked));
    // Only the raw header bytes are patched; the decoded fields beside them still describe an
    // ordinary gray page. That is why the expected lines are simply the page's own and do not come
    // from expectedLines, which reads the decoded fields.
    std::memcpy(page.header.native.data() + c.offset, &c.value, sizeof c.value);
    const FilterRun out = run({page}, test::filterCall(bothOptions()));
    EXPECT_EQ(out.status, 2) << c.value << "\n" << out.err;
    ASSERT_EQ(out.lines("ERROR:").size(), 1u) << out.err;
    const FilterRun plain = run({page}, test::filterCall(""));
    EXPECT_EQ(plain.status, 0) << plain.err;
    const Raster raster = test::readRaster(plain.out);
    ASSERT_EQ(raster.pages.size(), 1u);
    EXPECT_EQ(raster.pages[0].lines, page.lines);
  }
}

// Without a watermark each flavour comes out byte for byte; with one, in the same flavour.
TEST_F(FilterTest, EachRasterFlavourComesOutAsItWentIn) {
  for (const RasterFlavour flavour : kFlavours) {
    const bool pwg = flavour == RasterFlavour::pwg || flavour == RasterFlavour::apple;
    RasterPageFields f = fields(S::srgb, 8, O::chunked);
    // The job mixes an 8-bit colour page with a 16-bit gray one, so the filter has to take up a
    // new layout in the middle of the stream, and swapped samples in the PWG and Apple flavours
    // are covered as well.
    RasterPageFields deep = fields(S::sw, 16, O::chunked);
    deep.totalPageCount = 3;
    f.totalPageCount = 3;
    // 16-bit samples travel in network byte order in PWG and Apple raster.
    std::vector<RasterPage> pages = {test::makePage(f, pwg), test::blankPage(f, pwg),
                                     test::makePage(deep, pwg)};
    const std::string input = dir_.file("in.ras");
    // The default call has no options, so nothing is drawn. run() leaves the exact input bytes in
    // in.ras, and they are read back for the comparison.
    const FilterRun plain = run(pages, {}, flavour);
    ASSERT_EQ(plain.status, 0) << rasterFlavourName(flavour) << "\n" << plain.err;
    const std::vector<std::uint8_t> in = test::readBytes(input);
    // The form of std::mismatch with both ends is needed because the output may be shorter than
    // the input. The position found serves only the failure message.
    const auto differ = std::mismatch(in.begin(), in.end(), plain.out.begin(), plain.out.end());
    EXPECT_TRUE(plain.out == in) << rasterFlavourName(flavour) << ": " << in.size() << " bytes in, "
                                 << plain.out.size() << " out, first difference at byte "
                                 << (differ.first - in.begin());

    const FilterRun drawn = run(pages, test::filterCall(bothOptions()), flavour);
    ASSERT_EQ(drawn.status, 0) << rasterFlavourName(flavour) << "\n" << drawn.err;
    ASSERT_GE(drawn.out.size(), 4u);
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + 4, drawn.out.begin()))
        << rasterFlavourName(flavour) << ": same synchronisation word";
    const Raster raster = test::readRaster(drawn.out);
    EXPECT_EQ(raster.flavour, flavour);
    ASSERT_EQ(raster.pages.size(), 3u);
    // All three pages have the same size and resolution, so one rendering fits them, whatever
    // their colour space and depth.
    const std::vector<std::uint8_t> gray = test::renderExpected(both(), 400, 240, 600, 600);
    for (std::size_t p = 0; p < 3; ++p) {
      EXPECT_TRUE(raster.pages[p].lines == expectedLines(pages[p], gray))
          << rasterFlavourName(flavour) << " page " << p + 1;
    }
  }
}

// At 600 x 600 dpi a white gray page comes out as the raster file of the renderer's pass.
TEST_F(FilterTest, WhiteGrayPageIsTheRenderersRasterFile) {
  const std::uint32_t width = 1240, height = 1754;  // A4 at 150 dpi, drawn at 600
  // Each case pairs a job's options with the arguments that make the renderer's own pass draw the
  // same watermark. The picture pass is given a width 240 and a height 250 larger than the page,
  // yet both passes must leave a raster file for 1240 x 1754 pixels, as the size check below
  // demands.
  struct Case {
    std::string options;
    std::vector<std::string> pass;
  } cases[] = {
      {"watermark-text=SAMPLE", {"SAMPLE", "1240", "1754", textSettings_, "1"}},
      {"watermark-picture='" + picture_ + "'", {picture_, "1480", "2004", pictureSettings_, "2"}},
  };
  for (const Case& c : cases) {
    // Sends the pass's raster and handoff files into the test's folder, so that nothing is written
    // elsewhere and each test has its own.
    PassSeams seams;
    seams.rasterPath = dir_.file("watermark");
    seams.plan.handoffPath = dir_.file("watermarkvalue");
    // parseArguments takes an argument list as main gets it, so the program's name comes first.
    // The pointers refer to the strings in c.pass, which outlive the call.
    std::vector<const char*> argv{"watermark"};
    for (const std::string& a : c.pass) argv.push_back(a.c_str());
    ASSERT_EQ(runWatermarkPass(parseArguments(static_cast<int>(argv.size()), argv.data()), seams),
              0);
    const std::vector<std::uint8_t> file = test::readBytes(seams.rasterPath);
    // 12 bytes come before the pixels, then one byte for each pixel: 12 + 1240 * 1754 = 2174972.
    ASSERT_EQ(file.size(), 12u + width * height);

    // On a white page the additive rule gives back the watermark itself, (255 * w + 127) / 255 =
    // w, so the page can be compared directly with the renderer's file.
    const FilterRun out = run({test::blankPage(fields(S::w, 8, O::chunked, width, height))},
                              test::filterCall(c.options));
    ASSERT_EQ(out.status, 0) << out.err;
    const Raster raster = test::readRaster(out.out);
    ASSERT_EQ(raster.pages.size(), 1u);
    std::vector<std::uint8_t> rows;
    for (const auto& line : raster.pages[0].lines)
      rows.insert(rows.end(), line.begin(), line.end());
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), file.begin() + 12)) << c.options;
    // Two blank results would also be equal, so at least one clearly dark pixel is required.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](auto v) { return v < 128; }));
  }
}

struct Box {
  // The box starts inside out, so the first inked pixel sets all four edges. Without ink, right
  // stays below left, and the check on the 600 dpi box catches that.
  double left = 1e9, top = 1e9, right = -1, bottom = -1;  // inches from the page's top-left
};

// Works on the first page only and expects 8-bit, single-channel lines on which 255 is blank. A
// pixel counts with its whole area, hence the x + 1 and y + 1: at 600 dpi, column 599 reaches from
// 599/600 inch to exactly 1 inch.
Box inkBox(const Raster& raster, std::uint32_t xdpi, std::uint32_t ydpi) {
  Box box;
  const RasterPage& page = raster.pages.at(0);
  for (std::uint32_t y = 0; y < page.header.height; ++y) {
    for (std::uint32_t x = 0; x < page.header.width; ++x) {
      if (page.lines[y][x] == 255) continue;
      box.left = std::min(box.left, x / static_cast<double>(xdpi));
      box.right = std::max(box.right, (x + 1) / static_cast<double>(xdpi));
      box.top = std::min(box.top, y / static_cast<double>(ydpi));
      box.bottom = std::max(box.bottom, (y + 1) / static_cast<double>(ydpi));
    }
  }
  return box;
}

// At other resolutions the watermark has the same size and place on paper as at 600 dpi, and every
// sample is the library's rendering at the page's own resolution.
void checkResolutions(FilterTest& t, const std::string& options,
                      const test::ExpectedWatermark& expected) {
  // A page of 2 x 1.5 inches gives whole pixel counts at every resolution tried, for example 1440
  // x 1080 at 720 dpi, so no rounding of the page size disturbs the comparison.
  const double inchesWide = 2.0, inchesHigh = 1.5;
  struct Res {
    std::uint32_t x, y;
  } resolutions[] = {{300, 300}, {1200, 1200}, {600, 300}, {300, 600}, {720, 720}};
  const auto page = [&](Res r) {
    return test::blankPage(fields(S::w, 8, O::chunked, static_cast<std::uint32_t>(inchesWide * r.x),
                                  static_cast<std::uint32_t>(inchesHigh * r.y), r.x, r.y));
  };
  // The 600 dpi page is the reference for size and place. The ASSERT lines here leave only this
  // helper, not the test that called it; that is enough because each test calls it last.
  const FilterRun base = t.run({page({600, 600})}, test::filterCall(options));
  ASSERT_EQ(base.status, 0) << base.err;
  const Box at600 = inkBox(test::readRaster(base.out), 600, 600);
  ASSERT_GT(at600.right, at600.left);
  for (const Res r : resolutions) {
    const FilterRun out = t.run({page(r)}, test::filterCall(options));
    ASSERT_EQ(out.status, 0) << out.err;
    const Raster raster = test::readRaster(out.out);
    const Box box = inkBox(raster, r.x, r.y);
    // Within two device pixels of the coarser grid on each edge.
    const double dx = 2.0 / std::min(r.x, 600u), dy = 2.0 / std::min(r.y, 600u);
    EXPECT_NEAR(box.left, at600.left, dx) << options << " " << r.x << "x" << r.y;
    EXPECT_NEAR(box.right, at600.right, dx) << options << " " << r.x << "x" << r.y;
    EXPECT_NEAR(box.top, at600.top, dy) << options << " " << r.x << "x" << r.y;
    EXPECT_NEAR(box.bottom, at600.bottom, dy) << options << " " << r.x << "x" << r.y;
    // The box shows only the outer edges, so the page is also compared sample by sample with a
    // rendering made at its own resolution.
    const std::vector<std::uint8_t> gray = test::renderExpected(
        expected, raster.pages[0].header.width, raster.pages[0].header.height, r.x, r.y);
    EXPECT_TRUE(raster.pages[0].lines == expectedLines(page(r), gray)) << r.x << "x" << r.y;
  }
}

TEST_F(FilterTest, OtherResolutionsKeepTheTextOnPaper) {
  checkResolutions(*this, "watermark-text=SAMPLE", {"SAMPLE", textSettings_, {}, ""});
}

TEST_F(FilterTest, OtherResolutionsKeepThePictureOnPaper) {
  // The kind that is not asked for has an empty key and an empty settings path, so the box
  // measures the picture alone.
  const test::ExpectedWatermark picture{{}, "", picture_, pictureSettings_};
  checkResolutions(*this, "watermark-picture='" + picture_ + "'", picture);
}

// Even pages of duplex jobs get the watermark turned as the rasteriser turned the page.
TEST_F(FilterTest, BackSidesGetTheWatermarkTurnedAsThePage) {
  struct Case {
    std::string ppdLine;  // "" for none
    bool duplex, tumble;
    // `rows` swaps top and bottom and `columns` swaps left and right; both together are a half
    // turn. The table shows that cupsFlipDuplex True acts as cupsBackSide Rotated does, that a
    // queue without either line turns nothing, and that a job printed on one side is not turned
    // even when the PPD asks for it.
    bool rows, columns;  // how page 2 is turned
  } cases[] = {
      {"*cupsBackSide: Normal", true, false, false, false},
      {"*cupsBackSide: Normal", true, true, false, false},
      {"*cupsBackSide: ManualTumble", true, false, false, false},
      {"*cupsBackSide: ManualTumble", true, true, true, true},
      {"*cupsBackSide: Rotated", true, false, true, true},
      {"*cupsBackSide: Rotated", true, true, false, false},
      {"*cupsBackSide: Flipped", true, false, true, false},
      {"*cupsBackSide: Flipped", true, true, false, true},
      {"*cupsFlipDuplex: True", true, false, true, true},
      {"*cupsFlipDuplex: True", true, true, false, false},
      {"*cupsBackSide: Rotated", false, false, false, false},
      {"", true, false, false, false},
  };
  const std::uint32_t width = 400, height = 240;
  const std::vector<std::uint8_t> gray = test::renderExpected(both(), width, height, 600, 600);
  for (const Case& c : cases) {
    std::vector<std::string> extra;
    if (!c.ppdLine.empty()) extra.push_back(c.ppdLine);
    // duplex.ppd is rewritten for each case, so a case sees its own line and none of an earlier
    // one.
    const std::string ppd = writePpd(extra, "duplex.ppd");
    RasterPageFields f = fields(S::k, 8, O::chunked, width, height);
    f.duplex = c.duplex;
    f.tumble = c.tumble;
    const RasterPage page = test::makePage(f);
    // Three pages are needed: page 2 is the back side, and pages 1 and 3 prove that only the even
    // page is turned and that the turn does not stay in effect afterwards.
    const FilterRun out = run({page, page, page}, test::filterCall(bothOptions(), ppd));
    ASSERT_EQ(out.status, 0) << c.ppdLine << "\n" << out.err;
    const Raster raster = test::readRaster(out.out);
    ASSERT_EQ(raster.pages.size(), 3u);
    std::vector<std::uint8_t> turned(gray.size());
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        // Finds the source pixel for each target pixel. With both turns on a 400 x 240 page, the
        // top-left pixel takes the last one, 239 * 400 + 399 = 95999. The expected page keeps its
        // own content in place; only the watermark is turned.
        const std::uint32_t sy = c.rows ? height - 1 - y : y;
        const std::uint32_t sx = c.columns ? width - 1 - x : x;
        turned[y * width + x] = gray[sy * width + sx];
      }
    }
    const std::string name =
        c.ppdLine + " duplex " + std::to_string(c.duplex) + " tumble " + std::to_string(c.tumble);
    EXPECT_TRUE(raster.pages[0].lines == expectedLines(page, gray)) << name;
    EXPECT_TRUE(raster.pages[1].lines == expectedLines(page, turned)) << name;
    EXPECT_TRUE(raster.pages[2].lines == expectedLines(page, gray)) << name;
  }
}

// The queue's defaults come from the PPD's marked choices; the job can choose another.
TEST_F(FilterTest, QueueDefaultsComeFromThePpd) {
  // In this PPD the choice's text and not its keyword is the key: T1 stands for SAMPLE and T2 for
  // Other, and the picture choice P1 carries the logo's path. The queue's defaults are the text
  // SAMPLE and no picture.
  const std::string ppd =
      writePpd({"*OpenUI *WatermarkText/Watermark text: PickOne", "*DefaultWatermarkText: T1",
                "*WatermarkText None/None: \"\"", "*WatermarkText T1/SAMPLE: \"\"",
                "*WatermarkText T2/Other: \"\"", "*CloseUI: *WatermarkText",
                "*OpenUI *WatermarkPicture/Watermark picture: PickOne",
                "*DefaultWatermarkPicture: None", "*WatermarkPicture None/None: \"\"",
                "*WatermarkPicture P1/" + picture_ + ": \"\"", "*CloseUI: *WatermarkPicture"},
               "defaults.ppd");
  const RasterPage page = test::blankPage(fields(S::w, 8, O::chunked));
  // `text` and `picture` say what must be drawn. An empty job option differs from a missing one:
  // "watermark-text=" switches the queue's default text off, whereas a job that does not mention
  // the text gets SAMPLE.
  struct Case {
    std::string options;
    std::optional<std::string> text;
    bool picture;
  } cases[] = {
      {"", "SAMPLE", false},
      {"WatermarkText=T2", "Other", false},
      {"WatermarkText=None", {}, false},
      {"WatermarkPicture=P1", "SAMPLE", true},
      {"WatermarkText=None WatermarkPicture=P1", {}, true},
      {"watermark-text=Other", "Other", false},  // a job option replaces its kind's choice
      // The forms combine: each kind from the form that names it, else the queue's default.
      {"watermark-picture='" + picture_ + "' WatermarkText=T2", "Other", true},
      {"watermark-picture='" + picture_ + "'", "SAMPLE", true},
      {"watermark-text=Other WatermarkPicture=P1", "Other", true},
      {"watermark-text= WatermarkPicture=P1", {}, true},
  };
  for (const Case& c : cases) {
    const FilterRun out = run({page}, test::filterCall(c.options, ppd));
    ASSERT_EQ(out.status, 0) << c.options << "\n" << out.err;
    const Raster raster = test::readRaster(out.out);
    ASSERT_EQ(raster.pages.size(), 1u);
    test::ExpectedWatermark expected;
    // This assignment replaces the whole structure, the picture's fields included, so it must come
    // before the picture is filled in.
    if (c.text) expected = {*c.text, textSettings_, {}, ""};
    if (c.picture) {
      expected.pictureKey = picture_;
      expected.pictureSettings = pictureSettings_;
    }
    const std::vector<std::uint8_t> gray = test::renderExpected(expected, 400, 240, 600, 600);
    EXPECT_TRUE(raster.pages[0].lines == expectedLines(page, gray)) << c.options;
    // Where neither kind is chosen the page must stay as it was; in every other case it must
    // change. This catches an expectation that is blank by mistake.
    EXPECT_EQ(raster.pages[0].lines != page.lines, c.text.has_value() || c.picture) << c.options;
  }
}

// A PPD choice's text is the key as libcups converts it: UTF-8 keys need a UTF-8 PPD.
TEST_F(FilterTest, NonAsciiKeysComeFromUtf8Ppds) {
  // Replaces the queue's text settings for this test: the only key left has an E with a grave
  // accent, the two UTF-8 bytes C3 88.
  test::writeBytes(textSettings_, test::settingsXml({{"SECR\xC3\x88TE",
                                                      {"DejaVu Sans", "10", "60", "30", "0", "0",
                                                       "FALSE", "FALSE", "FALSE"}}}));
  const RasterPage page = test::blankPage(fields(S::w, 8, O::chunked));
  for (const std::string encoding : {"UTF-8", "ISOLatin1"}) {
    std::string ppd =
        test::ppdText({"*WatermarkTextSettings: \"" + textSettings_ + "\"",
                       "*OpenUI *WatermarkText/Watermark text: PickOne",
                       "*DefaultWatermarkText: T1", "*WatermarkText None/None: \"\"",
                       "*WatermarkText T1/SECR\xC3\x88TE: \"\"", "*CloseUI: *WatermarkText"});
    const std::string latin = "*LanguageEncoding: ISOLatin1";
    // ppdText writes the Latin-1 encoding line, and here it is swapped for the one under test. The
    // key's bytes are the same in both rounds, so the declared encoding alone decides the outcome.
    ppd.replace(ppd.find(latin), latin.size(), "*LanguageEncoding: " + encoding);
    test::writeBytes(dir_.file("utf8.ppd"), ppd);
    const FilterRun out = run({page}, test::filterCall("", dir_.file("utf8.ppd")));
    if (encoding == "UTF-8") {
      ASSERT_EQ(out.status, 0) << out.err;
      const std::vector<std::uint8_t> gray =
          test::renderExpected({"SECR\xC3\x88TE", textSettings_, {}, ""}, 400, 240, 600, 600);
      EXPECT_TRUE(test::readRaster(out.out).pages.at(0).lines == expectedLines(page, gray));
    } else {
      // Read as Latin-1, C3 and 88 are two characters, and in UTF-8 these become C3 83 C2 88. The
      // settings file holds C3 88, so the keys differ and the job stops.
      EXPECT_EQ(out.status, 1) << out.err;  // the UTF-8 bytes read as Latin-1 find no entry
    }
  }
}

// A watermark that cannot be drawn stops the job: ERROR naming key and file, no page printed.
TEST_F(FilterTest, AWatermarkThatCannotBeDrawnStopsTheJob) {
  test::writeBytes(dir_.file("broken.plist"), "<plist><dict><key>x");
  test::writeBytes(dir_.file("not-a-picture.png"), "hello");
  const std::string morePictures = dir_.file("more.plist");
  test::writeBytes(morePictures,
                   test::settingsXml({{dir_.file("missing.png"), {"100", "0", "0", "0"}},
                                      {dir_.file("not-a-picture.png"), {"100", "0", "0", "0"}}}));
  const std::string missingSettings = writePpd({}, "x.ppd");
  // The PPD names none.plist, which is not created, so the settings file is missing while the PPD
  // itself can be read.
  test::writeBytes(dir_.file("missing-settings.ppd"),
                   test::ppdText({"*WatermarkTextSettings: \"" + dir_.file("none.plist") + "\""}));
  test::writeBytes(
      dir_.file("broken-settings.ppd"),
      test::ppdText({"*WatermarkTextSettings: \"" + dir_.file("broken.plist") + "\""}));
  test::writeBytes(dir_.file("more.ppd"),
                   test::ppdText({"*WatermarkPictureSettings: \"" + morePictures + "\""}));
  // Found, but drawing no ink: a size too large to draw, a scale of 0.
  const std::string hugeText = dir_.file("huge.plist");
  // The key is found and the entry is complete; it is the size value 99999999 that leaves nothing
  // to draw. This fails when a page is prepared, so the error names page 1.
  test::writeBytes(hugeText, test::settingsXml({{"HUGE",
                                                 {"DejaVu Sans", "99999999", "60", "30", "0", "0",
                                                  "FALSE", "FALSE", "FALSE"}}}));
  test::writeBytes(dir_.file("huge.ppd"),
                   test::ppdText({"*WatermarkTextSettings: \"" + hugeText + "\""}));
  const std::string scale0 = dir_.file("scale0.plist");
  test::writeBytes(scale0, test::settingsXml({{picture_, {"0", "0", "0", "0"}}}));
  test::writeBytes(dir_.file("scale0.ppd"),
                   test::ppdText({"*WatermarkPictureSettings: \"" + scale0 + "\""}));
  // A default that names no choice, as lpadmin -o WatermarkText=T9 writes it.
  writePpd({"*OpenUI *WatermarkText/Watermark text: PickOne", "*DefaultWatermarkText: T9",
            "*WatermarkText None/None: \"\"", "*WatermarkText T1/SAMPLE: \"\"",
            "*CloseUI: *WatermarkText"},
           "bad-default.ppd");
  struct Case {
    std::string options;
    std::string ppd;
    // Every one of these pieces must stand in the single ERROR line. Keys have to match exactly:
    // "Sample" and " SAMPLE" are both refused, with SAMPLE only suggested. The quotes around '
    // SAMPLE' keep the leading space in the option's value.
    std::vector<std::string> named;
  } cases[] = {
      {"", dir_.file("bad-default.ppd"), {"WatermarkText \"T9\" is none of its choices"}},
      {"watermark-text=Sample", ppd_, {"\"Sample\"", textSettings_, "did you mean \"SAMPLE\"?"}},
      {"watermark-text=' SAMPLE'", ppd_, {"did you mean \"SAMPLE\"?"}},
      {"watermark-text=SAMPLE",
       dir_.file("missing-settings.ppd"),
       {"\"SAMPLE\"", dir_.file("none.plist")}},
      {"watermark-text=SAMPLE",
       dir_.file("broken-settings.ppd"),
       {"\"SAMPLE\"", dir_.file("broken.plist")}},
      {"watermark-picture=" + dir_.file("other.png"),
       ppd_,
       {dir_.file("other.png"), pictureSettings_}},
      {"watermark-picture=" + dir_.file("missing.png"),
       dir_.file("more.ppd"),
       {dir_.file("missing.png"), morePictures}},
      {"watermark-picture=" + dir_.file("not-a-picture.png"),
       dir_.file("more.ppd"),
       {dir_.file("not-a-picture.png"), morePictures}},
      {"watermark-text=SAMPLE", dir_.file("no-such.ppd"), {dir_.file("no-such.ppd")}},
      {"watermark-text=HUGE", dir_.file("huge.ppd"), {"\"HUGE\"", "page 1", "too large"}},
      {"watermark-picture='" + picture_ + "'",
       dir_.file("scale0.ppd"),
       {picture_, "page 1", "scale (0 %)"}},
  };
  const RasterPage page = test::blankPage(fields(S::w, 8, O::chunked));
  for (const Case& c : cases) {
    const FilterRun out = run({page, page}, test::filterCall(c.options, c.ppd));
    EXPECT_EQ(out.status, 1) << c.options << "\n" << out.err;
    const std::vector<std::string> errors = out.lines("ERROR:");
    ASSERT_EQ(errors.size(), 1u) << c.options << "\n" << out.err;
    for (const std::string& word : c.named) {
      EXPECT_NE(errors[0].find(word), std::string::npos) << errors[0];
    }
    EXPECT_TRUE(test::readRaster(out.out).pages.empty()) << c.options;
  }
}

// A damaged or cut raster: the whole pages before it are written, then ERROR and status 2.
TEST_F(FilterTest, ADamagedRasterKeepsTheWholePagesBeforeIt) {
  for (const RasterFlavour flavour : kFlavours) {
    const bool pwg = flavour == RasterFlavour::pwg || flavour == RasterFlavour::apple;
    RasterPageFields f = fields(S::srgb, 8, O::chunked);
    const std::vector<RasterPage> pages = {test::makePage(f, pwg), test::makePage(f, pwg),
                                           test::makePage(f, pwg)};
    // The undamaged job runs first: its output is the reference for the whole pages, and it leaves
    // the complete input in in.ras, from which the cut files are made.
    const FilterRun whole = run(pages, test::filterCall(bothOptions()), flavour);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const Raster wholeOut = test::readRaster(whole.out);
    ASSERT_EQ(wholeOut.pages.size(), 3u);

    const std::vector<std::uint8_t> full = test::readBytes(dir_.file("in.ras"));
    // The start of page 3, found by writing two pages alone.
    test::writeRaster(dir_.file("two.ras"), flavour, {pages[0], pages[1]});
    // The file with two pages has the same bytes as the full one up to the end of page 2, so its
    // size is the offset at which page 3 starts.
    const std::size_t third = test::readBytes(dir_.file("two.ras")).size();
    ASSERT_LT(third, full.size());
    // A page header takes 32 bytes in Apple raster and kCupsPageHeaderBytes in the other flavours.
    // The cuts need it to land in the header or in the pixels as their names say.
    const std::size_t header = flavour == RasterFlavour::apple ? 32 : kCupsPageHeaderBytes;
    struct Cut {
      const char* where;
      std::size_t bytes;
    } cuts[] = {
        {"inside the third page's header", third + header / 2},
        {"inside the third page's pixels", third + header + (full.size() - third - header) / 2},
        {"after one byte of the third page", third + 1},
    };
    for (const Cut& cut : cuts) {
      const std::string input = dir_.file("cut.ras");
      test::writeBytes(input,
                       std::string(full.begin(), full.begin() + static_cast<long>(cut.bytes)));
      // Calls runFilter directly, since run() would write a fresh, whole raster and not use the
      // cut file.
      const FilterRun out =
          test::runFilter(dir_.path().string(), test::filterCall(bothOptions(), ppd_, {}, input));
      const std::string name = std::string(rasterFlavourName(flavour)) + ", " + cut.where;
      EXPECT_EQ(out.status, 2) << name << "\n" << out.err;
      const std::vector<std::string> errors = out.lines("ERROR:");
      ASSERT_EQ(errors.size(), 1u) << name << "\n" << out.err;
      EXPECT_NE(errors[0].find("page 3"), std::string::npos) << errors[0];
      const Raster raster = test::readRaster(out.out);
      // At least two pages, not exactly two: a third may have been started before the cut was met.
      // Only the two whole ones are compared with the reference.
      ASSERT_GE(raster.pages.size(), 2u) << name;
      EXPECT_TRUE(raster.pages[0].lines == wholeOut.pages[0].lines) << name;
      EXPECT_TRUE(raster.pages[1].lines == wholeOut.pages[1].lines) << name;
    }
  }
  // Not a raster at all.
  test::writeBytes(dir_.file("junk.ras"), "%PDF-1.4 not a raster");
  // Bytes that do not begin a raster are damaged input with status 2, unlike an empty input, which
  // is an empty job with status 0.
  const FilterRun junk = test::runFilter(
      dir_.path().string(), test::filterCall(bothOptions(), ppd_, {}, dir_.file("junk.ras")));
  EXPECT_EQ(junk.status, 2);
  EXPECT_EQ(junk.lines("ERROR:").size(), 1u) << junk.err;
}

// As the queue's last filter it counts pages for CUPS; before another filter it does not.
TEST_F(FilterTest, PageLinesOnlyAsTheLastFilter) {
  RasterPageFields f = fields(S::w, 8, O::chunked);
  f.numCopies = 3;
  const RasterPage three = test::blankPage(f);
  const RasterPage one = test::blankPage(fields(S::w, 8, O::chunked));
  // Page lines are expected only where the queue's final type is the type of the raster coming
  // out. PWG raster on a queue whose final type is CUPS raster gives none, and neither does a job
  // without a final type. "PAGE: 2 3" is page 2 with its 3 copies.
  struct Case {
    RasterFlavour flavour;
    std::optional<std::string> finalType;
    std::vector<std::string> pageLines;
  } cases[] = {
      {RasterFlavour::cups, "application/vnd.cups-raster", {"PAGE: 1 1", "PAGE: 2 3"}},
      {RasterFlavour::pwg, "image/pwg-raster", {"PAGE: 1 1", "PAGE: 2 3"}},
      {RasterFlavour::cups, "printer/office", {}},
      {RasterFlavour::cups, "application/vnd.cups-printer-specific", {}},
      {RasterFlavour::pwg, "application/vnd.cups-raster", {}},
      {RasterFlavour::cups, {}, {}},
  };
  for (const Case& c : cases) {
    // Each case runs with and without a watermark, because the page count must not depend on
    // whether anything is drawn.
    for (const std::string& options : {std::string(), bothOptions()}) {
      const FilterRun out =
          run({one, three}, test::filterCall(options, {}, c.finalType), c.flavour);
      ASSERT_EQ(out.status, 0) << out.err;
      EXPECT_EQ(out.lines("PAGE:"), c.pageLines)
          << c.finalType.value_or("(none)") << " " << options;
    }
  }
}

// The watermark is prepared once for each page size and resolution, not for each page.
TEST_F(FilterTest, EachPageSizeIsPreparedOnce) {
  const RasterPage a4 = test::blankPage(fields(S::w, 8, O::chunked, 400, 240));
  const RasterPage other = test::blankPage(fields(S::w, 8, O::chunked, 300, 240));
  // The same paper size as the first page, at half the resolution: 200 / 300 and 400 / 600 are
  // both two thirds of an inch. It still needs a preparation of its own.
  const RasterPage lowRes = test::blankPage(fields(S::w, 8, O::chunked, 200, 120, 300, 300));
  // The first size comes back after another one, which shows that earlier preparations are kept.
  // If only the latest were kept, this order would give four: 400 x 240, 300 x 240, 400 x 240
  // again, then 200 x 120.
  const FilterRun out =
      run({a4, a4, other, a4, a4, lowRes, lowRes}, test::filterCall(bothOptions()));
  ASSERT_EQ(out.status, 0) << out.err;
  std::vector<std::string> prepared;
  for (const std::string& line : out.lines("DEBUG: Watermark prepared")) prepared.push_back(line);
  EXPECT_EQ(prepared.size(), 3u) << out.err;
  const Raster raster = test::readRaster(out.out);
  ASSERT_EQ(raster.pages.size(), 7u);
  const std::vector<std::uint8_t> gray = test::renderExpected(both(), 400, 240, 600, 600);
  // Counted from 0, these are the four pages of the first size; pages 3 and 4 follow the change of
  // size and must not carry the watermark of the page in between.
  for (const std::size_t p : {0u, 1u, 3u, 4u}) {
    EXPECT_TRUE(raster.pages[p].lines == expectedLines(a4, gray)) << "page " << p + 1;
  }
}

// A key with fields is drawn with the job's values filled in: the page equals the page drawn
// from a key that spells the result out, with the same style. Values are cleaned first.
TEST_F(FilterTest, FieldsAreTheJobsValues) {
  // U+202E, the right-to-left override, which makes the text after it display in reverse order. In
  // the hostile title both it and the line break must vanish, which leaves "xPPD: ygnp.exe".
  const std::string rlo = "\xE2\x80\xAE";
  const std::string arabic = "\xD9\x85\xD8\xB1\xD9\x8A\xD9\x85";  // a right-to-left name
  struct Case {
    const char* name;
    std::string user, title, job;
    std::string spelled;  // the same text, written out
  } cases[] = {
      {"plain", "alice", "Q3", "4711", "Printed by alice (Q3) job 4711 on office"},
      {"hostile title", "bob", "x\nPPD: y" + rlo + "gnp.exe", "7",
       "Printed by bob (xPPD: ygnp.exe) job 7 on office"},
      {"right-to-left user", arabic, "T", "8", "Printed by " + arabic + " (T) job 8 on office"},
      {"long title", "carol", std::string(10000, 'w'), "9",
       "Printed by carol (" + std::string(127, 'w') + "\xE2\x80\xA6) job 9 on office"},
  };
  const std::vector<std::string> style = {"DejaVu Sans", "6",     "80",    "20",   "0",
                                          "0",           "FALSE", "FALSE", "FALSE"};
  std::vector<test::SettingsEntryText> entries = {
      {"Printed by {user} ({title}) job {job} on {printer}", style}};
  // The file holds the key with fields and each spelled-out result, all in one style, so two pages
  // can differ only through their text. The title of 10000 letters is expected as 127 letters and
  // an ellipsis, 128 characters in all.
  for (const Case& c : cases) entries.push_back({c.spelled, style});
  const std::string settings = dir_.file("fields.plist");
  test::writeBytes(settings, test::settingsXml(entries));
  const std::string ppd = dir_.file("fields.ppd");
  test::writeBytes(ppd, test::ppdText({"*WatermarkTextSettings: \"" + settings + "\""}));
  for (const Case& c : cases) {
    // A page wide enough for a title of 128 characters: where the line would not fit, its
    // longest value would be shortened further (tested with the job's watermark).
    const bool longTitle = c.title.size() > 1000;
    const RasterPage page = test::blankPage(
        fields(S::w, 8, O::chunked, longTitle ? 9000 : 2400, longTitle ? 3000 : 1200, 600, 600));
    // User, title and job number are set for each case; the printer's name "office" is not, so it
    // comes from what filterCall fills in.
    FilterCall withFields = test::filterCall(
        "watermark-text='Printed by {user} ({title}) job {job} on {printer}'", ppd);
    withFields.user = c.user;
    withFields.title = c.title;
    withFields.job = c.job;
    const FilterRun drawn = run({page}, withFields);
    ASSERT_EQ(drawn.status, 0) << c.name << "\n" << drawn.err;
    FilterCall spelled = test::filterCall("", ppd);
    spelled.options = "watermark-text='" + c.spelled + "'";
    const FilterRun reference = run({page}, spelled);
    ASSERT_EQ(reference.status, 0) << c.name << "\n" << reference.err;
    const Raster a = test::readRaster(drawn.out);
    const Raster b = test::readRaster(reference.out);
    ASSERT_EQ(a.pages.size(), 1u);
    ASSERT_EQ(b.pages.size(), 1u);
    EXPECT_TRUE(a.pages[0].lines == b.pages[0].lines) << c.name;
    // Guards against both pages being blank, which would also make them equal.
    EXPECT_TRUE(a.pages[0].lines != page.lines) << c.name << ": nothing drawn";
    // The INFO line gives the text as drawn, on one line.
    ASSERT_EQ(drawn.lines("INFO:").size(), 1u) << drawn.err;
    // The single INFO line also shows that the line break in the hostile title did not split the
    // message in two.
    EXPECT_NE(drawn.lines("INFO:")[0].find("Printed by "), std::string::npos) << drawn.err;
  }
}

// {page} is each page's number: three pages, three texts, each page the fixed text's page.
TEST_F(FilterTest, PageNumbersChangeFromPageToPage) {
  const std::vector<std::string> style = {"DejaVu Sans", "8",     "80",    "0",    "0",
                                          "0",           "FALSE", "FALSE", "FALSE"};
  const std::string settings = dir_.file("pages.plist");
  // Besides the key with fields, the file needs an entry for each fixed text, since a text is
  // drawn only if its key is found. The 42 is the job number that filterCall gives when a test
  // sets none.
  test::writeBytes(settings, test::settingsXml({{"Page {page} of job {job}", style},
                                                {"Page 1 of job 42", style},
                                                {"Page 2 of job 42", style},
                                                {"Page 3 of job 42", style}}));
  const std::string ppd = dir_.file("pages.ppd");
  test::writeBytes(ppd, test::ppdText({"*WatermarkTextSettings: \"" + settings + "\""}));
  const RasterPage page = test::blankPage(fields(S::w, 8, O::chunked, 1800, 600, 600, 600));
  const FilterRun drawn =
      run({page, page, page}, test::filterCall("watermark-text='Page {page} of job {job}'", ppd));
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  const Raster pages = test::readRaster(drawn.out);
  ASSERT_EQ(pages.pages.size(), 3u);
  // Each fixed text is printed as a job of one page, so its page number is 1 whatever the text
  // says; page n of the first job must equal it.
  for (int n = 1; n <= 3; ++n) {
    const FilterRun fixed = run(
        {page}, test::filterCall("watermark-text='Page " + std::to_string(n) + " of job 42'", ppd));
    ASSERT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_EQ(pages.pages[static_cast<std::size_t>(n - 1)].lines,
              test::readRaster(fixed.out).pages.at(0).lines)
        << "page " << n;
  }
  // Shows that the number really changes what is drawn, and is not, say, lost from all the pages
  // alike.
  EXPECT_NE(pages.pages[0].lines, pages.pages[1].lines);
}

// An unknown field is drawn as written, with one warning naming it.
TEST_F(FilterTest, AnUnknownFieldIsDrawnAsWrittenWithOneWarning) {
  const std::vector<std::string> style = {"DejaVu Sans", "8",     "80",    "0",    "0",
                                          "0",           "FALSE", "FALSE", "FALSE"};
  const std::string settings = dir_.file("unknown.plist");
  test::writeBytes(settings, test::settingsXml({{"{user} {dept}", style}}));
  const std::string ppd = dir_.file("unknown.ppd");
  test::writeBytes(ppd, test::ppdText({"*WatermarkTextSettings: \"" + settings + "\""}));
  const RasterPage page = test::blankPage(fields(S::w, 8, O::chunked, 1800, 600, 600, 600));
  // Two pages, so that a warning repeated for each page would be noticed.
  const FilterRun drawn =
      run({page, page}, test::filterCall("watermark-text='{user} {dept}'", ppd));
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  ASSERT_EQ(drawn.lines("WARNING:").size(), 1u) << drawn.err;
  EXPECT_NE(drawn.lines("WARNING:")[0].find("\"{dept}\""), std::string::npos) << drawn.err;
  // The known field beside it is still filled in: {user} becomes tester while {dept} keeps its
  // braces.
  EXPECT_NE(drawn.lines("INFO:").at(0).find("\"tester {dept}\""), std::string::npos) << drawn.err;
}

// A font the machine lacks is replaced, and one INFO line names both.
TEST_F(FilterTest, AFontSubstitutionIsSaid) {
  const std::string settings = dir_.file("font.plist");
  test::writeBytes(settings, test::settingsXml({{"SAMPLE",
                                                 {"No Such Font Anywhere", "8", "80", "0", "0", "0",
                                                  "FALSE", "FALSE", "FALSE"}}}));
  const std::string ppd = dir_.file("font.ppd");
  test::writeBytes(ppd, test::ppdText({"*WatermarkTextSettings: \"" + settings + "\""}));
  const RasterPage page = test::blankPage(fields(S::w, 8, O::chunked, 1800, 600, 600, 600));
  const FilterRun drawn = run({page, page}, test::filterCall("watermark-text=SAMPLE", ppd));
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  // Counts only the lines about the font, as other INFO lines may be printed too. With two pages,
  // a count of 1 shows that the message is given once for the job.
  std::size_t said = 0;
  for (const std::string& line : drawn.lines("INFO:")) {
    said += line.find("font \"No Such Font Anywhere\" is not installed: drawn with \"") !=
            std::string::npos;
  }
  EXPECT_EQ(said, 1u) << drawn.err;
}

// A large-format page (A0 at 1200 dpi: more than 2^31 pixels, 8-bit and 1-bit) is drawn on, its
// watermark centred as on any page; the raster streams through line by line.
TEST_F(FilterTest, LargeFormatPagesAreDrawnOn) {
  struct Case {
    S space;
    std::uint32_t bits;
  } cases[] = {{S::w, 8}, {S::k, 1}};
  for (const Case& c : cases) {
    // 39732 * 56173 = 2231865636 pixels, more than the 2147483647 that a signed 32-bit number
    // holds, so a pixel index of that type would overflow before the page ends.
    RasterPageFields f = fields(c.space, c.bits, O::chunked, 39732, 56173, 1200, 1200);
    const RasterPage page = test::blankPage(f);
    const std::string input = dir_.file("a0.ras");
    // The compressed flavour keeps the input file small, as the page is blank and its lines are
    // all alike.
    test::writeRaster(input, RasterFlavour::cupsCompressed, {page});
    FilterCall call = test::filterCall("watermark-text=SAMPLE");
    call.input = input;
    call.ppd = ppd_;
    const FilterRun out = test::runFilter(dir_.path().string(), call);
    ASSERT_EQ(out.status, 0) << out.err;
    // The ink's bounds, read a line at a time.
    const std::string output = dir_.file("a0.out");
    test::writeBytes(output, std::string(out.out.begin(), out.out.end()));
    const int fd = ::open(output.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The header must be taken with nextPage before the lines can be read, and then there are
    // h.height lines of bytesPerLine bytes. Only the bounds of the ink are kept, so the page is
    // not unpacked into memory a second time.
    Result<RasterReader> reader = RasterReader::open(fd);
    ASSERT_TRUE(reader.ok());
    Result<std::optional<RasterPageHeader>> header = reader->nextPage();
    ASSERT_TRUE(header.ok() && header->has_value());
    ASSERT_EQ((*header)->width, 39732u);
    std::vector<std::uint8_t> line((*header)->bytesPerLine);
    // Bare paper is 0 in the subtractive 1-bit case and 255 in the additive 8-bit one.
    const std::uint8_t blank = c.bits == 1 ? 0x00 : 0xFF;
    long top = -1, bottom = -1, left = 1 << 30, right = -1;
    for (std::uint32_t y = 0; y < (*header)->height; ++y) {
      ASSERT_TRUE(reader->readLine(line.data()).ok()) << "line " << y;
      const auto first = std::find_if(line.begin(), line.end(), [&](auto v) { return v != blank; });
      if (first == line.end()) continue;
      const auto last =
          std::find_if(line.rbegin(), line.rend(), [&](auto v) { return v != blank; });
      // At 1 bit a byte covers 8 pixels, so the left and right edges are known only to the byte.
      // If bytes 2400 to 2560 have ink, left is 2400 * 8 = 19200 and right is 2561 * 8 = 20488,
      // just past the last byte.
      const long scale = c.bits == 1 ? 8 : 1;
      if (top < 0) top = y;
      bottom = y;
      left = std::min(left, static_cast<long>(first - line.begin()) * scale);
      right = std::max(right, static_cast<long>(line.rend() - last) * scale);
    }
    ::close(fd);
    ASSERT_GE(top, 0) << "no ink on the page";
    // SAMPLE at 10 pt, 30 degrees, centred: its ink's middle is the page's middle, give or take
    // the line's height and a byte of 1-bit pixels.
    EXPECT_NEAR(static_cast<double>(left + right) / 2, 39732 / 2.0, 200) << c.bits;
    EXPECT_NEAR(static_cast<double>(top + bottom) / 2, 56173 / 2.0, 200) << c.bits;
    // The text keeps its size on paper: 2000 pixels are 1.67 inches at 1200 dpi, on a page about
    // 33 inches wide. A watermark stretched to the page would be centred as well, so the width is
    // checked apart.
    EXPECT_LT(right - left, 2000) << c.bits;
  }
}

// The filter says which version it is, for the CUPS log.
TEST_F(FilterTest, SaysItsVersion) {
  const FilterRun out = run({test::blankPage(fields(S::w, 8, O::chunked))}, test::filterCall(""));
  ASSERT_EQ(out.status, 0) << out.err;
  const std::vector<std::string> debug = out.lines("DEBUG:");
  ASSERT_FALSE(debug.empty());
  // The version must be the first DEBUG line, and it is printed even when the job asks for no
  // watermark.
  EXPECT_EQ(debug.front(), std::string("DEBUG: rastertowatermark ") + kVersion);
}

// The raster may come as a file argument; an empty input is an empty job.
TEST_F(FilterTest, InputFromAFileArgumentOrEmpty) {
  const RasterPage page = test::makePage(fields(S::rgb, 8, O::chunked));
  const std::string input = dir_.file("arg.ras");
  test::writeRaster(input, RasterFlavour::cups, {page});
  // The last argument makes the filter get the file's name instead of reading standard input. Both
  // ways must give the same bytes.
  const FilterRun fromFile =
      test::runFilter(dir_.path().string(), test::filterCall(bothOptions(), ppd_, {}, input, true));
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  const FilterRun fromStdin = run({page}, test::filterCall(bothOptions()));
  EXPECT_EQ(fromFile.out, fromStdin.out);

  test::writeBytes(dir_.file("empty.ras"), "");
  const FilterRun empty = test::runFilter(
      dir_.path().string(), test::filterCall(bothOptions(), ppd_, {}, dir_.file("empty.ras")));
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_TRUE(empty.out.empty());

  // The job asks for no watermark, yet a named file that does not exist is still an error with
  // status 2, not an empty job.
  const FilterRun missing = test::runFilter(
      dir_.path().string(), test::filterCall("", ppd_, {}, dir_.file("absent.ras"), true));
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.lines("ERROR:").size(), 1u);
}

}  // namespace
}  // namespace wm
