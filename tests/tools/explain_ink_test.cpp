// What the explanation says about a text's ink, held against the pass's raster: control
// characters draw nothing and take no room, characters in no installed font draw the font's
// missing-glyph box, and a line is "partly" on the page only when its ink leaves the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/explain_runner.h"

namespace wm::test {
namespace {

constexpr const char* kPage = "800";

std::vector<std::string> entry(const std::string& hOffset = "0") {
  return {"DejaVu Sans", "48", "100", "0", hOffset, "0", "FALSE", "FALSE", "FALSE"};
}

class ExplainInk : public ::testing::Test {
 protected:
  ExplainedRun explain(const std::string& text, const std::string& hOffset = "0") {
    const std::string settings = input_.write("text-" + std::to_string(count_++) + ".plist",
                                              settingsPlist({{text, entry(hOffset)}}));
    return explainThenRun({text, kPage, kPage, settings, "1"});
  }
  InputDir input_;
  int count_ = 0;
};

TEST_F(ExplainInk, ControlCharactersDrawNothingAndTakeNoRoom) {
  REQUIRE_PRIVATE_TMP();
  const ExplainedRun plain = explain("AB");
  const Raster expected = parseRaster(plain.pass.bytes("watermark"));
  ASSERT_TRUE(expected.valid);
  for (const std::string text : {"A\tB", "A\nB",
                                 "\x7f"
                                 "AB\r",
                                 "A\x1b\x1b"
                                 "B"}) {
    const ExplainedRun run = explain(text);
    ASSERT_TRUE(run.jsonValid) << run.output;
    EXPECT_EQ(run.json["text"]["font"]["controlCharacters"].integer(),
              static_cast<std::int64_t>(text.size() - 2));
    EXPECT_EQ(run.json["text"]["textWidth"].number, plain.json["text"]["textWidth"].number);
    EXPECT_EQ(run.pass.status, 0);
    const Raster raster = parseRaster(run.pass.bytes("watermark"));
    EXPECT_TRUE(raster.pixels == expected.pixels) << "the raster differs from that of \"AB\"";
  }
  ExplainOptions words;
  words.json = false;
  words.runPass = false;
  const std::string settings = input_.write("tab.plist", settingsPlist({{"A\tB", entry()}}));
  const ExplainedRun said = explainThenRun({"A\tB", kPage, kPage, settings, "1"}, words);
  EXPECT_NE(said.output.find("1 control characters (tab, line feed, ...): not drawn"),
            std::string::npos)
      << said.output;
}

TEST_F(ExplainInk, CharactersInNoFontDrawTheMissingGlyphBox) {
  // U+10FFFD (private use, plane 16) is in no installed font.
  REQUIRE_PRIVATE_TMP();
  const ExplainedRun plain = explain("XY");
  const ExplainedRun boxed = explain("X\xF4\x8F\xBF\xBDY");
  ASSERT_TRUE(boxed.jsonValid) << boxed.output;
  EXPECT_EQ(boxed.json["text"]["font"]["charactersWithoutFace"].integer(), 1);
  EXPECT_TRUE(boxed.json["text"]["font"]["missingGlyphsDrawn"].flag);
  EXPECT_GT(boxed.json["text"]["textWidth"].number, plain.json["text"]["textWidth"].number);
  // The box is ink between the X and the Y: more ink than the two letters alone.
  const auto inked = [](const Raster& r) {
    return std::count_if(r.pixels.begin(), r.pixels.end(), [](std::uint8_t v) { return v < 128; });
  };
  EXPECT_GT(inked(parseRaster(boxed.pass.bytes("watermark"))),
            inked(parseRaster(plain.pass.bytes("watermark"))) + 500);
}

TEST_F(ExplainInk, OnPageFollowsTheInkThePassDraws) {
  struct Case {
    const char* text;
    const char* hOffset;
    const char* onPage;
  } cases[] = {
      {"HI", "0", "whole"},    // letters 396 pixels tall, well inside an 800 x 800 page
      {"HI", "10", "partly"},  // 10 mm right: the end of the line leaves the page
      {"HI", "100", "none"},
  };
  REQUIRE_PRIVATE_TMP();
  for (const Case& c : cases) {
    const ExplainedRun run = explain(c.text, c.hOffset);
    ASSERT_TRUE(run.jsonValid) << run.output;
    EXPECT_EQ(run.json["text"]["onPage"].text, c.onPage) << c.hOffset;
    const Raster raster = parseRaster(run.pass.bytes("watermark"));
    ASSERT_TRUE(raster.valid);
    const InkBox box = inkBox(raster, 250);
    const JsonValue& ink = run.json["text"]["ink"];
    if (std::string(c.onPage) == "none") {
      EXPECT_TRUE(box.empty);
      EXPECT_FALSE(run.json["drawsSomething"].flag);
      continue;
    }
    // The ink the pass drew lies inside the ink box the explanation gives (raster rows count
    // down from the top).
    ASSERT_FALSE(box.empty);
    EXPECT_GE(box.left, std::floor(ink["left"].number));
    EXPECT_LE(box.right, std::ceil(std::min(ink["right"].number, 800.0)));
    EXPECT_GE(box.top, std::floor(800.0 - ink["top"].number));
    EXPECT_LE(box.bottom, std::ceil(800.0 - ink["bottom"].number));
  }
}

}  // namespace
}  // namespace wm::test
