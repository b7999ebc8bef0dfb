// Picture passes end to end: placement from the settings file, the hand-off to the second pass,
// the drawn rectangle, pages without pixels and pictures that cannot be used.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "support/pass_runner.h"
#include "support/picture_bytes.h"

namespace wm::test {
namespace {

namespace fs = std::filesystem;

// Counts pixels of `raster` by value inside and outside the raster box [top, bottom] x [left,
// right] (inclusive).
struct BoxCheck {
  // Exactly 0 counts as black. A partly covered edge pixel is grey and is left out of this count.
  long blackInside = 0;
  long notWhiteOutside = 0;
};
// Both bounds are inclusive, so rows 225 to 324 are 100 rows. Grey pixels inside the box raise
// neither count, which lets a caller round a fractional rectangle outwards to whole pixels and
// still demand pure white around it.
BoxCheck checkBox(const Raster& raster, int top, int left, int bottom, int right) {
  BoxCheck check;
  for (int r = 0; r < raster.height; ++r) {
    for (int c = 0; c < raster.width; ++c) {
      const bool inside = r >= top && r <= bottom && c >= left && c <= right;
      const std::uint8_t v = raster.at(r, c);
      if (inside && v == 0) ++check.blackInside;
      if (!inside && v != 255) ++check.notWhiteOutside;
    }
  }
  return check;
}

// Takes the text up to the first zero byte, or the whole buffer when there is none.
std::string handoffText(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
}

TEST(PicturePass, ModeTwoDrawsItsEntryAndWritesTheHandoffFile) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  const std::string picture = input.write("logo.bmp", solidBmp(200, 100, 0));
  // The four values reappear in the hand-off text in this order: scale, offsetfrom, hOffset,
  // vOffset.
  const std::string settings =
      input.write("pictures.plist", settingsXml({{picture, {"50", "2", "10", "-5"}}}));
  const PassRun run = runWatermark({picture, "1000", "800", settings, "2"});
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.names(), (std::vector<std::string>{"watermark", "watermarkvalue"}));

  const auto handoff = run.bytes("watermarkvalue");
  ASSERT_EQ(handoff.size(), 128u);
  EXPECT_EQ(handoffText(handoff), "scaleVal=50 offsetfrom=2 hOffset=10 vOffset=-5");
  // The text is 46 characters long and zeros fill the rest of the 128 bytes: 128 - 46 = 82.
  EXPECT_EQ(std::count(handoff.begin(), handoff.end(), 0), 82);

  // 100 x 50 at (236.22, 381.89): raster rows 118.11 to 168.11, columns 236.22 to 336.22.
  const Raster raster = parseRaster(run.bytes("watermark"));
  // An offset unit is worth about 23.62 pixels here, and y counts from the bottom. So 10 gives x =
  // 236.22, and -5 lowers the top-aligned 550 - 50 = 500 by 118.11 to 381.89.
  ASSERT_TRUE(raster.valid);
  // The raster is smaller than the page arguments: 1000 - 240 = 760 and 800 - 250 = 550.
  ASSERT_EQ(raster.width, 760);
  ASSERT_EQ(raster.height, 550);
  const BoxCheck box = checkBox(raster, 118, 236, 168, 336);
  EXPECT_EQ(box.notWhiteOutside, 0);
  EXPECT_EQ(box.blackInside, 49L * 99);  // rows 119..167, columns 237..335 wholly covered
}

TEST(PicturePass, ModeFourWithoutHandoffDrawsCentredAtFullSize) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  const std::string picture = input.write("logo.bmp", solidBmp(200, 100, 0));
  const PassRun run = runWatermark({picture, "1000", "800", "/nonexistent.plist", "4"});
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.names(), std::vector<std::string>{"watermark_r"});
  const Raster raster = parseRaster(run.bytes("watermark_r"));
  ASSERT_TRUE(raster.valid);
  // Centring gives (760 - 200) / 2 = 280 and (550 - 100) / 2 = 225. The edges fall on whole
  // pixels, so all 20000 pixels of the box must be black, with no grey border.
  const BoxCheck box = checkBox(raster, 225, 280, 324, 479);
  EXPECT_EQ(box.notWhiteOutside, 0);
  EXPECT_EQ(box.blackInside, 200L * 100);
}

// A mode-2 pass and a mode-4 pass, one after the other and started together: the second draws
// what the first drew, and the hand-off file is gone afterwards.
TEST(PicturePass, SecondPassDrawsTheFirstPassesPlacement) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  const std::string picture = input.write("logo.bmp", solidBmp(200, 100, 0));
  const std::string settings =
      input.write("pictures.plist", settingsXml({{picture, {"70", "9", "1", "3"}}}));
  // Single quotes keep each path one word when the shell splits the script.
  const std::string args = "'" + picture + "' 1000 800 '" + settings + "'";
  // Both scripts record the status of the mode-4 pass. In the second it starts first, in the
  // background, and wait $! returns its status, so it must cope with a hand-off file that is not
  // there yet.
  const std::string orders[] = {
      "\"$WM\" " + args + " 2; \"$WM\" " + args + " 4; echo $? > \"$OUT/status\"",
      "\"$WM\" " + args + " 4 & \"$WM\" " + args + " 2; wait $!; echo $? > \"$OUT/status\"",
  };
  for (const std::string& script : orders) {
    PassRunOptions options;
    options.script = script;
    const PassRun run = runWatermark({}, options);
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.status, 0);
    // watermarkvalue is absent from the list: the second pass has used it up.
    EXPECT_EQ(run.names(), (std::vector<std::string>{"watermark", "watermark_r"}));
    const Raster first = parseRaster(run.bytes("watermark"));
    const Raster second = parseRaster(run.bytes("watermark_r"));
    // Checked before the comparison, since two unreadable rasters could also compare equal.
    ASSERT_TRUE(first.valid && second.valid);
    EXPECT_EQ(first.pixels, second.pixels);
    // Middle left at 70 %: 140 x 70 at (23.62, 310.87): raster rows 169.13 to 239.13.
    EXPECT_EQ(first.at(200, 100), 0);
    // Equal rasters could both be blank, so single pixels pin the rectangle. Its columns run from
    // 23.62 to 163.62, putting 30 inside and 20 outside. Rows 168 and 240 lie just beyond the
    // partly covered rows 169 and 239.
    EXPECT_EQ(first.at(200, 30), 0);
    EXPECT_EQ(first.at(200, 20), 255);
    EXPECT_EQ(first.at(168, 100), 255);
    EXPECT_EQ(first.at(240, 100), 255);
  }
}

TEST(PicturePass, PageWithoutPixelsIsTheHeaderAlone) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  const std::string picture = input.write("logo.bmp", solidBmp(20, 10, 0));
  struct Case {
    std::vector<std::string> args;
    // The whole expected file, 12 bytes in little-endian groups of four: width, height, and a last
    // group that matches the width in these cases. F8 02 is 760 and 26 02 is 550. A side of zero
    // or less is stored as 0, as with 240 - 240.
    std::vector<std::uint8_t> file;
  } cases[] = {
      {{picture, "2"}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},                // width -238
      {{picture, "1000", "2"}, {0xF8, 2, 0, 0, 0, 0, 0, 0, 0xF8, 2, 0, 0}},  // 760 x -248
      {{picture, "240", "800", "/nonexistent.plist", "2"}, {0, 0, 0, 0, 0x26, 2, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const PassRun run = runWatermark(c.args);
    ASSERT_TRUE(run.ran);
    // Unlike a text pass without a page, this one succeeds and still writes a file.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.bytes("watermark"), c.file) << c.args.size();
  }
}

TEST(PicturePass, TilingCoversThePage) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  const std::string picture = input.write("logo.bmp", solidBmp(3, 2, 0));
  // At 1000 % the 3 x 2 picture becomes a 30 x 20 tile. That divides neither 760 nor 550 evenly,
  // so the page turns wholly black only if cut tiles fill its edges.
  const std::string settings =
      input.write("pictures.plist", settingsXml({{picture, {"1000", "10", "55", "-9"}}}));
  const PassRun run = runWatermark({picture, "1000", "800", settings, "2"});
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.status, 0);
  const Raster raster = parseRaster(run.bytes("watermark"));
  ASSERT_TRUE(raster.valid);
  EXPECT_EQ(raster.pixels, std::vector<std::uint8_t>(760 * 550, 0));
}

TEST(PicturePass, PicturesThatCannotBeUsed) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  std::string truncatedPixels = solidBmp(200, 100, 0);
  // Half the file keeps the headers, so the picture's size can still be read, but cuts off part of
  // the pixel data.
  truncatedPixels.resize(truncatedPixels.size() / 2);
  struct Case {
    std::string name;
    std::string bytes;
    int status;
    // True only for half.bmp, which ends with status 0 and a blank page. The pictures with status
    // 1 must leave no file at all.
    bool whitePage;
  } cases[] = {
      {"huge.png", pngHeaderOnly(225000, 225000), 1, false},
      {"wide.png", pngHeaderOnly(32768, 1), 1, false},
      {"empty.png", "", 1, false},
      {"half.bmp", truncatedPixels, 0, true},
      // Ends before its colour profile could have been seen: not described.
      {"header-only.png", pngHeaderOnly(100, 100), 1, false},
  };
  for (const Case& c : cases) {
    const std::string path = input.write(c.name, c.bytes);
    const PassRun run = runWatermark({path, "1000", "800", "/nonexistent.plist", "2"});
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.status, c.status) << c.name;
    if (c.whitePage) {
      EXPECT_EQ(parseRaster(run.bytes("watermark")).pixels,
                std::vector<std::uint8_t>(760 * 550, 255))
          << c.name;
    } else {
      EXPECT_TRUE(run.names().empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace wm::test
