// The job's watermark, in-process: the 600 dpi page of a device page, and the watermark's rows
// (kept or rendered anew, turned) against the library's own rendering.
#include "print/job_watermark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "print/watermark_rows.h"
#include "support/picture_bytes.h"
#include "support/status_printing.h"
#include "support/temp_dir.h"
#include "support/whole_page.h"

namespace wm {
namespace {

// Checks page sizes at 600 dpi, then checks watermark rows byte for byte against a reference page
// rendered in one go. A request names a text, a picture or both, plus their settings files; the
// job loads it, and asking for a page size gives a prepared page with its row reader. The row
// tests share one helper, which rebuilds a full row from the spans it is handed, and one fixture,
// which writes the settings and picture to disk. Settings must be in place before the job loads.
// Later tests cover reuse across page sizes and how failures are worded.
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
    // The scale is device pixels per 600 dpi pixel, taken from the resolution and not from the
    // rounded sizes: 1200 dpi gives exactly 2.0, where 9921 / 4961 would give slightly less.
    EXPECT_DOUBLE_EQ(page->scale.x, c.xdpi / 600.0);
    EXPECT_DOUBLE_EQ(page->scale.y, c.ydpi / 600.0);
  }
  // A resolution of zero is reported as an error value, so no division by it can reach the caller.
  EXPECT_EQ(pageAt600(100, 100, 0, 600).error(), Error::rasterDamaged);
  // At 600 dpi the width would stay 4000000000, which is above 2147483647, the largest value the
  // signed 32-bit size can hold.
  EXPECT_EQ(pageAt600(4000000000u, 100, 600, 600).error(), Error::pageTooLarge);
}

// Row `r` of a page `width` pixels wide as `rows` hands it out, white where it hands nothing.
std::vector<std::uint8_t> rowOf(WatermarkRows& rows, std::int32_t r, const PageTurn& turn,
                                std::size_t width) {
  // Starting from white lets columns without a span compare equal to blank paper in the reference,
  // so a reader may skip blank parts of a row.
  std::vector<std::uint8_t> got(width, 255);
  const Status status = rows.forEachSpan(r, turn, [&](const WatermarkSpan& span) {
    EXPECT_LT(span.first, span.end);
    EXPECT_GE(span.first, 0);
    EXPECT_LE(static_cast<std::size_t>(span.end), width);
    // The gray bytes start at the span's own first column, not at column 0: a span from 10 to 14
    // copies gray[0] to gray[3] into columns 10 to 13.
    std::memcpy(got.data() + span.first, span.gray,
                static_cast<std::size_t>(span.end - span.first));
  });
  EXPECT_TRUE(status.ok());
  return got;
}

// Fixture with one text entry and one picture entry. GoogleTest builds a new one for each test, so
// a test may overwrite a settings file without affecting the others, provided it does so before
// loading its job.
class PrintSettings : public ::testing::Test {
 protected:
  PrintSettings() {
    textSettings_ = dir_.file("text.plist");
    // The third value of a text entry is its darkness, here 60, and the fifth shifts it across the
    // page; the failure cases below change these values one at a time.
    test::writeBytes(
        textSettings_,
        test::settingsXml(
            {{"SAMPLE", {"DejaVu Sans", "20", "60", "30", "0", "0", "FALSE", "FALSE", "FALSE"}}}));
    picture_ = dir_.file("logo.bmp");
    std::vector<std::uint8_t> gray(64 * 32);
    // The cast wraps at 256, so index 37 gives 259 - 256 = 3. Since 7 shares no factor with 256,
    // the 2048 pixels hold each gray from 0 to 255 exactly eight times, and neighbouring columns
    // differ, which exposes a shifted or reversed row.
    for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<std::uint8_t>(i * 7);
    test::writeBytes(picture_, test::grayBmp(64, 32, gray));
    pictureSettings_ = dir_.file("pictures.plist");
    // A picture's entry is keyed by its path, so the request must name the very same string. The
    // first value is the scale in percent.
    test::writeBytes(pictureSettings_, test::settingsXml({{picture_, {"150", "3", "5", "-5"}}}));
  }
  // Passes on paths, not contents: whatever the files hold when the job loads is what counts.
  WatermarkRequest both() const {
    WatermarkRequest job;
    job.text = RequestedWatermark{"SAMPLE", "test", false};
    job.picture = RequestedWatermark{picture_, "test", false};
    job.textSettings = textSettings_;
    job.pictureSettings = pictureSettings_;
    return job;
  }
  // Declared before the paths because members are built in this order; tests also put their own
  // extra files here.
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
  // The reference is the same prepared canvas drawn in one piece, so a difference can only come
  // from how rows are kept, cut or turned.
  ASSERT_TRUE(test::renderWholePage(prepared.canvas, whole.data()).ok());
  // Without some ink the comparison would prove nothing, since the helper's white rows would match
  // a blank page.
  ASSERT_TRUE(std::any_of(whole.begin(), whole.end(), [](auto v) { return v < 255; }));

  Result<WatermarkRows> kept = WatermarkRows::make(prepared);
  // The second argument limits the bytes spent on kept rows. Zero leaves no room, which forces
  // every row to be rendered on request, so both paths are tested on one page.
  Result<WatermarkRows> rendered = WatermarkRows::make(prepared, 0);
  ASSERT_TRUE(kept.ok() && rendered.ok());
  EXPECT_TRUE(kept->kept());
  EXPECT_FALSE(rendered->kept());
  // Both flags together make a half turn; one alone mirrors the page. Testing them singly catches
  // the two being swapped.
  const PageTurn turns[] = {{false, false}, {true, true}, {true, false}, {false, true}};
  for (const PageTurn& turn : turns) {
    // Each reader is reused for all four turns, so it must also cope with rows asked for from the
    // bottom up after a pass from the top down.
    for (WatermarkRows* rows : {&*kept, &*rendered}) {
      for (std::int32_t r = 0; r < 500; ++r) {
        // The canvas itself is never turned. With rows reversed, device row 0 must be drawn row
        // 499 and device row 499 drawn row 0.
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
  // Only the picture is asked for: a text layer would not repeat with the tiles, and the rows
  // would stop being alike.
  WatermarkRequest tiled;
  tiled.picture = RequestedWatermark{picture_, "test", false};
  tiled.pictureSettings = pictureSettings_;
  Result<JobWatermark> job = JobWatermark::load(tiled);
  ASSERT_TRUE(job.ok()) << job.failure().words();
  // The reference outlives the temporary result because the page it names belongs to the job, so
  // the job must stay alive while the page is in use.
  const PreparedPage& prepared = job->forPage(1000, 2000, 600, 600).value()->page;
  std::vector<std::uint8_t> whole(1000 * 2000);
  ASSERT_TRUE(test::renderWholePage(prepared.canvas, whole.data()).ok());

  // 32 rows a tile: 32 distinct rows of 1000 bytes fit in 64 KiB; the page's 2 MB do not.
  Result<WatermarkRows> rows = WatermarkRows::make(prepared, 64u << 10);
  ASSERT_TRUE(rows.ok());
  // This is the proof of sharing: 32 x 1000 = 32000 bytes are within the limit of 65536, while
  // 2000 separate rows would need 2000000.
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
  // The extra 123 columns keep the width from being a whole number of bands, so cutting also has
  // to handle a short remainder.
  constexpr std::int32_t kWide = 3 * static_cast<std::int32_t>(kBandBytes) + 123;
  constexpr std::int32_t kHigh = 40;
  Result<PageWatermark*> page = job->forPage(kWide, kHigh, 600, 600);
  ASSERT_TRUE(page.ok()) << page.failure().words();
  // These are the rows the job made for the page itself, with its own limit, not a reader built by
  // the test.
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
      // The row is walked once here to count and measure its pieces and again by the helper below,
      // so reading a row must not use it up.
      ASSERT_TRUE(rows.forEachSpan(r, turn,
                                   [&](const WatermarkSpan& span) {
                                     ++pieces;
                                     EXPECT_LE(span.end - span.first, kBandBytes);
                                   })
                      .ok());
      // A fully covered row needs four pieces, three full bands and the remainder. The test asks
      // for only three, leaving room for blank parts that are not handed out.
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
  // The loop variable is a copy because the elements of a braced list are const, while reading
  // spans needs a reader that can be changed. The first reader uses the default limit, the second
  // keeps nothing.
  for (Result<WatermarkRows> rows :
       {WatermarkRows::make((*page)->page), WatermarkRows::make((*page)->page, 0)}) {
    ASSERT_TRUE(rows.ok());
    for (std::int32_t r = 0; r < kHeight; ++r) {
      // The temporary row lives until the end of the whole expression, so its iterator stays valid
      // during the comparison. The three-iterator form relies on the helper returning a full row.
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
  // These numbers must match the picture entry written by the fixture; changing one without the
  // other makes the rows differ.
  const ImagePlacement placement{150, 3, 5, -5};
  // Three sizes taken in turn, twice, against a store of two: 1000 x 700 pushes out 700 x 500 just
  // before that is wanted again. So all six requests prepare a page, and only the decoded picture
  // can be reused.
  struct Size {
    std::int32_t w, h;
  } sizes[] = {{700, 500}, {600, 900}, {1000, 700}, {700, 500}, {600, 900}, {1000, 700}};
  for (const Size& size : sizes) {
    Result<PageWatermark*> page = job->forPage(static_cast<std::uint32_t>(size.w),
                                               static_cast<std::uint32_t>(size.h), 600, 600);
    ASSERT_TRUE(page.ok()) << page.failure().words();
    const PictureWatermarkPlan alone = planPictureWatermark(size.w, size.h, picture_, placement);
    // Planned and prepared apart from the job, with no text, so nothing the job shares between
    // sizes can influence the expected rows.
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
  // The lower resolution needs its own decoding although 350 x 250 at 300 dpi is the same paper as
  // 700 x 500 at 600 dpi.
  EXPECT_EQ(job->pictureDecodings(), 2u);
}

TEST_F(PrintSettings, EachPageSizeIsPreparedOnce) {
  Result<JobWatermark> job = JobWatermark::load(both());
  ASSERT_TRUE(job.ok());
  PageWatermark* first = job->forPage(700, 500, 600, 600).value();
  // An equal pointer shows that the stored page itself came back, and the count shows that no
  // second one was prepared and dropped.
  EXPECT_EQ(job->forPage(700, 500, 600, 600).value(), first);
  EXPECT_EQ(job->preparedCount(), 1u);
  EXPECT_NE(job->forPage(350, 250, 300, 300).value(), first);  // same paper, other resolution
  EXPECT_EQ(job->preparedCount(), 2u);
  // This hit also decides what is dropped next: the 600 dpi page becomes the most recently used,
  // so the third size pushes out the 300 dpi page although that was prepared later.
  EXPECT_EQ(job->forPage(700, 500, 600, 600).value(), first);
  EXPECT_EQ(job->preparedCount(), 2u);
  (void)job->forPage(800, 500, 600, 600).value();  // a third size: the oldest goes
  EXPECT_EQ(job->preparedCount(), 3u);
  (void)job->forPage(700, 500, 600, 600).value();
  // Still three, so the first page survived the third size.
  EXPECT_EQ(job->preparedCount(), 3u);
  (void)job->forPage(350, 250, 300, 300).value();
  // The 300 dpi page had been dropped and is prepared again, which makes four.
  EXPECT_EQ(job->preparedCount(), 4u);
}

// Each case asks for one watermark, text or picture, and states where it must fail and which words
// the message must hold. The first case also shows that keys are matched by case: "Sample" does
// not find "SAMPLE".
TEST_F(PrintSettings, AWatermarkThatCannotBeDrawnIsAFailureNamingKeyAndFile) {
  test::writeBytes(dir_.file("broken.plist"), "<plist><dict><key>x");
  test::writeBytes(dir_.file("not-a-picture.png"), "hello");
  // The entry for missing.png is complete but the file is never written, so the failure comes from
  // the picture, not the settings. The entry for short.png has three values where four are needed.
  test::writeBytes(dir_.file("more.plist"),
                   test::settingsXml({{dir_.file("missing.png"), {"100", "0", "0", "0"}},
                                      {dir_.file("not-a-picture.png"), {"100", "0", "0", "0"}},
                                      {dir_.file("short.png"), {"100", "0", "0"}}}));
  // Well-formed entries, each with one value that leaves the page blank: the size of HUGE, the
  // shift of FAR, the darkness of WHITE.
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
  // A valid picture whose pixels are all 255: it loads without complaint, and the lack of ink is
  // found only when a page is prepared.
  test::writeBytes(dir_.file("white.bmp"),
                   test::grayBmp(16, 16, std::vector<std::uint8_t>(16 * 16, 255)));
  test::writeBytes(dir_.file("white.plist"),
                   test::settingsXml({{dir_.file("white.bmp"), {"100", "0", "0", "0"}}}));
  struct Case {
    const char* name;
    std::optional<std::string> text, picture;
    std::string textSettings, pictureSettings;
    std::optional<Error> code;  // nothing: the picture module's own reason
    // True when loading the job must fail; false when loading must succeed and the failure comes
    // with the page, where the drawing is worked out for a given size.
    bool atLoad;
    // Every string must occur somewhere in the failure's words, so the wording around them is free
    // to change.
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
    // An unset name leaves that watermark out of the request, although both settings paths are
    // always filled in.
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
      // Loading has to succeed here, otherwise a settings error could pass for the blank-page
      // failure under test.
      ASSERT_TRUE(job.ok()) << c.name;
      Result<PageWatermark*> page = job->forPage(700, 500, 600, 600);
      ASSERT_FALSE(page.ok()) << c.name;
      failure = page.failure();
    }
    if (c.code) {
      // A mismatch does not stop the test, so the wording of the same case is still checked and
      // reported.
      EXPECT_EQ(failure.code, *c.code) << c.name << ": " << failure.words();
    }
    for (const std::string& word : c.named) {
      EXPECT_NE(failure.words().find(word), std::string::npos) << c.name << ": " << failure.words();
    }
  }
}

}  // namespace
}  // namespace wm
