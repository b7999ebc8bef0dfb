// watermark-explain against the renderer: what the explanation says a pass decides, held against
// what the same pass then draws in the same private /tmp; the usual mistakes in plain words; and
// the explanation itself leaving /tmp exactly as it found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <regex>

#include "tools/explain_runner.h"

namespace wm::test {
namespace {

// Runs the explain tool and the pass on the same arguments through explainThenRun, then compares
// the explanation, as JSON or as plain words, with the exit status and files of the pass. Input
// pictures and settings files are written through the fixture's InputDir, while the pass leaves
// files with fixed names such as watermark and watermarkvalue, which is why each test first
// requires a private /tmp. Positions are compared in raster rows, counted from the top; text
// positions in the JSON count up from the bottom and are converted first.
constexpr std::uint8_t kBlack = 0;
constexpr std::uint8_t kWhite = 255;

// Keeps what follows the last slash, so "/tmp/watermark_r" gives "watermark_r", the form in which
// the files of a run are looked up. Without a slash, rfind returns npos, npos + 1 wraps to 0, and
// the whole string comes back.
std::string rasterName(const JsonValue& explained) {
  const std::string path = explained["rasterPath"].text;
  return path.substr(path.rfind('/') + 1);
}

// Cuts the file's bytes at the first NUL, so that they compare equal to the plain text in the
// JSON. Without a NUL, find returns npos and substr keeps everything.
std::string handoffText(const std::vector<std::uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  return text.substr(0, text.find('\0'));
}

// The ink of a picture drawn into the rectangle the explanation gives: every pixel the
// rectangle covers (clipped to the page) is inked, nothing outside it, and its middle is black.
void expectInkFillsRect(const Raster& raster, const JsonValue& rect, const std::string& label) {
  const JsonValue& edges = rect["raster"];
  // The explained rectangle may run past the page, but ink cannot: on a page 760 wide, a right
  // edge at 810 is compared as 760.
  const double left = std::max(edges["left"].number, 0.0);
  const double right = std::min(edges["right"].number, static_cast<double>(raster.width));
  const double top = std::max(edges["top"].number, 0.0);
  const double bottom = std::min(edges["bottom"].number, static_cast<double>(raster.height));
  const InkBox box = inkBox(raster);
  // A fatal failure here leaves only this helper; the calling test goes on, for example with its
  // next placement.
  ASSERT_FALSE(box.empty) << label;
  // An edge inside a pixel still inks that pixel in part: a left edge at 3.4 touches column 3,
  // hence floor here and ceil on the far sides. One pixel of tolerance allows for faint blended
  // edges.
  EXPECT_NEAR(box.left, std::floor(left), 1.0) << label;
  EXPECT_NEAR(box.right, std::ceil(right), 1.0) << label;
  EXPECT_NEAR(box.top, std::floor(top), 1.0) << label;
  EXPECT_NEAR(box.bottom, std::ceil(bottom), 1.0) << label;
  // Taken from the clipped edges, so the middle lies on the page even when part of the rectangle
  // does not.
  const auto midRow = static_cast<std::int32_t>((top + bottom) / 2);
  const auto midCol = static_cast<std::int32_t>((left + right) / 2);
  EXPECT_EQ(raster.at(midRow, midCol), kBlack) << label;
}

// Each test gets its own instance, and so its own input files. The helpers write a settings file
// and return its path, ready to pass as an argument.
class ExplainPass : public ::testing::Test {
 protected:
  void SetUp() override {
    // Twice as wide as high, so a swap of width and height would show, and black throughout, so
    // its ink marks the full rectangle.
    blackPicture_ = input_.write("black.bmp", grayBmp(200, 100, [](auto, auto) { return kBlack; }));
  }
  // The entry's key is the picture's path, which must be the same string as the one given to the
  // pass or no entry is found. The values are scale in percent, anchor number, horizontal offset
  // and vertical offset, in that order.
  std::string pictureSettings(const std::string& name, const std::string& picture,
                              const std::vector<std::string>& values) {
    return input_.write(name, settingsPlist({{picture, values}}));
  }
  // Takes several entries, unlike pictureSettings, because the lookup tests need one file with
  // more than one key.
  std::string textSettings(const std::string& name,
                           const std::vector<std::pair<std::string, std::vector<std::string>>>& e) {
    return input_.write(name, settingsPlist(e));
  }

  InputDir input_;
  std::string blackPicture_;
};

// Takes the rectangle from the JSON and the ink from the raster, once for each placement. The
// expected pixels are therefore not worked out here: the test shows that explanation and pass
// agree, not that either matches a table of coordinates.
TEST_F(ExplainPass, AnchoredRectangleIsWhereThePictureInks) {
  REQUIRE_PRIVATE_TMP();
  // Page 760 x 550 (1000 - 240 by 800 - 250), picture 200 x 100.
  const std::vector<std::vector<std::string>> placements = {
      {"100", "2", "0", "0"},    // top left: rows 0..100, columns 0..200
      {"50", "6", "0", "0"},     // bottom right at half size
      {"100", "8", "1", "2"},    // bottom left, moved by fractions of a pixel's worth of mm
      {"150", "0", "-5", "3"},   // centre, enlarged and moved
      {"100", "4", "0", "-10"},  // top right, moved down
      {"100", "5", "5", "0"},    // middle right, pushed partly off the page
  };
  for (const auto& values : placements) {
    const std::string label = values[0] + "/" + values[1] + "/" + values[2] + "/" + values[3];
    const std::string settings = pictureSettings("anchored.plist", blackPicture_, values);
    const ExplainedRun run = explainThenRun({blackPicture_, "1000", "800", settings, "2"});
    ASSERT_TRUE(run.ran);
    ASSERT_EQ(run.explainStatus, 0) << run.errors;
    ASSERT_TRUE(run.jsonValid) << run.output;
    const JsonValue& picture = run.json["picture"];
    EXPECT_EQ(picture["placement"]["from"].text, "settings entry") << label;
    EXPECT_EQ(picture["placement"]["scaleVal"].integer(), std::stoi(values[0])) << label;
    EXPECT_EQ(run.json["exitStatus"].integer(), run.pass.status) << label;
    // A mode 2 pass writes its placement to watermarkvalue for later modes; the explanation must
    // foretell that text exactly.
    EXPECT_EQ(picture["handoff"]["text"].text, handoffText(run.pass.bytes("watermarkvalue")))
        << label;
    // The file is looked up under the name the explanation gives, so a wrong rasterPath fails here
    // as well.
    const Raster raster = parseRaster(run.pass.bytes(rasterName(run.json)));
    ASSERT_TRUE(raster.valid) << label;
    EXPECT_EQ(raster.width, run.json["page"]["width"].integer());
    EXPECT_EQ(raster.height, run.json["page"]["height"].integer());
    expectInkFillsRect(raster, picture["drawing"]["rect"], label);
  }
}

// Rebuilds the expected colour of each pixel from the explained tile size and first tile, then
// counts the pixels that differ. Any drift in the tile size would add up across the page and show
// far from the first tile.
TEST_F(ExplainPass, TileGridIsWhereTheTilesLie) {
  REQUIRE_PRIVATE_TMP();
  // A 40 x 20 picture whose top-left quarter is black: each tile shows where it starts.
  const std::string quarter = input_.write("quarter.bmp", grayBmp(40, 20, [](auto row, auto col) {
                                             // One black quarter makes the pattern uneven in both
                                             // directions, so a grid shifted by half a tile would
                                             // not match. An all-black tile would hide where tiles
                                             // begin.
                                             return row < 10 && col < 20 ? kBlack : kWhite;
                                           }));
  for (const char* scale : {"100", "150"}) {
    // Anchor 10 selects tiling. The vertical offset is 7, yet the first row is still expected at
    // the top edge.
    const std::string settings = pictureSettings("tiled.plist", quarter, {scale, "10", "7", "7"});
    const ExplainedRun run = explainThenRun({quarter, "1000", "800", settings, "2"});
    ASSERT_TRUE(run.ran);
    ASSERT_TRUE(run.jsonValid) << run.output;
    const JsonValue& drawing = run.json["picture"]["drawing"];
    ASSERT_TRUE(drawing["tiled"].flag);
    const double w = drawing["grid"]["tileWidth"].number;
    const double h = drawing["grid"]["tileHeight"].number;
    const double x0 = drawing["firstTile"]["raster"]["left"].number;
    const double y0 = drawing["firstTile"]["raster"]["top"].number;
    EXPECT_EQ(y0, 0.0) << "the first row hangs from the top edge";

    const Raster raster = parseRaster(run.pass.bytes("watermark"));
    ASSERT_TRUE(raster.valid);
    int checked = 0;
    int wrong = 0;
    for (std::int32_t row = 0; row < raster.height; ++row) {
      for (std::int32_t col = 0; col < raster.width; ++col) {
        // Maps the pixel's centre to a position within its tile. fmod keeps the sign of its first
        // argument, so pixels left of the first tile need w added: with w = 40 and x0 = 15, column
        // 4 gives 4.5 - 15 = -10.5, then 29.5, in the white right half.
        double fx = std::fmod(col + 0.5 - x0, w);
        double fy = std::fmod(row + 0.5 - y0, h);
        if (fx < 0) fx += w;
        if (fy < 0) fy += h;
        const auto near = [](double f, double edge) { return std::abs(f - edge) < 1.5; };
        // Both 0 and w are tested because they are the same edge seen from two sides: with w = 40,
        // a position of 39.5 is only half a pixel from the next tile.
        if (near(fx, 0) || near(fx, w / 2) || near(fx, w) || near(fy, 0) || near(fy, h / 2) ||
            near(fy, h)) {
          continue;  // edges are blended
        }
        const bool black = fx < w / 2 && fy < h / 2;
        ++checked;
        // Mismatches are counted rather than reported one by one, since a shifted grid could give
        // a message for a large part of the 418000 pixels.
        if (raster.at(row, col) != (black ? kBlack : kWhite)) ++wrong;
      }
    }
    // Guards against a pass with hardly any pixels compared. For 40 x 20 tiles starting on whole
    // pixels, 36 of 40 columns and 16 of 20 rows are kept, or 72 percent, well above the third
    // required.
    EXPECT_GT(checked, 760 * 550 / 3) << scale;
    EXPECT_EQ(wrong, 0) << scale;
  }
}

// Three steps share one /tmp: a mode 2 pass writes the hand-off file, the explanation of mode 4
// reads it and leaves it there, and the mode 4 pass then uses it up.
TEST_F(ExplainPass, LaterModeReadsTheHandoffFileThatExplainingLeavesInPlace) {
  REQUIRE_PRIVATE_TMP();
  const std::string settings =
      pictureSettings("handoff.plist", blackPicture_, {"50", "2", "10", "-5"});
  ExplainOptions options;
  // A shell command run ahead of the explanation. Its paths are in single quotes, so spaces in
  // them do no harm.
  options.before = "\"$WM\" '" + blackPicture_ + "' 1000 800 '" + settings + "' 2";
  const ExplainedRun run = explainThenRun({blackPicture_, "1000", "800", settings, "4"}, options);
  ASSERT_TRUE(run.ran);
  ASSERT_TRUE(run.jsonValid) << run.output;
  EXPECT_EQ(run.tmpBefore, run.tmpAfter);  // the hand-off file is neither read away nor deleted
  // Makes sure the hand-off file was there at all; without it the two equal listings would prove
  // nothing.
  EXPECT_NE(run.tmpBefore.find("./watermarkvalue"), std::string::npos);

  const JsonValue& picture = run.json["picture"];
  // Mode 4 is given the settings path too, but its placement comes from the hand-off file alone.
  EXPECT_FALSE(picture["settings"]["read"].flag);
  EXPECT_EQ(picture["handoff"]["text"].text, "scaleVal=50 offsetfrom=2 hOffset=10 vOffset=-5");
  EXPECT_EQ(picture["handoff"]["realPassWaitsSeconds"].integer(), 2);
  EXPECT_EQ(picture["placement"]["from"].text, "hand-off file");
  EXPECT_EQ(picture["placement"]["vOffset"].integer(), -5);

  EXPECT_EQ(run.pass.status, 0);
  EXPECT_FALSE(run.pass.exists("watermarkvalue"));  // the real pass deleted it
  const Raster raster = parseRaster(run.pass.bytes("watermark_r"));
  ASSERT_TRUE(raster.valid);
  expectInkFillsRect(raster, picture["drawing"]["rect"], "mode 4");
}

TEST_F(ExplainPass, LaterModeWithoutHandoffFileDrawsTheDefaultItNames) {
  REQUIRE_PRIVATE_TMP();
  // The settings path leads nowhere, which does not matter in mode 6: with no hand-off file
  // either, the picture is still drawn, at full size in the centre.
  const ExplainedRun run = explainThenRun({blackPicture_, "1000", "800", "/nonexistent", "6"});
  ASSERT_TRUE(run.ran);
  ASSERT_TRUE(run.jsonValid) << run.output;
  const JsonValue& placement = run.json["picture"]["placement"];
  EXPECT_EQ(run.json["picture"]["handoff"]["now"].text, "no hand-off file");
  EXPECT_EQ(placement["from"].text, "default: no usable hand-off file");
  EXPECT_EQ(placement["scaleVal"].integer(), 100);
  EXPECT_EQ(placement["offsetfrom"].integer(), 1);
  EXPECT_EQ(placement["anchor"].text, "centre");
  const Raster raster = parseRaster(run.pass.bytes("watermark_r"));
  ASSERT_TRUE(raster.valid);
  expectInkFillsRect(raster, run.json["picture"]["drawing"]["rect"], "mode 6");
}

// Leaves the pass out, so that any difference between the two listings of /tmp can only come from
// the explanation.
TEST_F(ExplainPass, ExplainingWritesDeletesNothing) {
  REQUIRE_PRIVATE_TMP();
  const std::string pictures = pictureSettings("p.plist", blackPicture_, {"100", "2", "0", "0"});
  const std::string texts = textSettings(
      "t.plist", {{"HHHH", {"DejaVu Sans", "20", "50", "0", "0", "0", "FALSE", "FALSE", "FALSE"}}});
  ExplainOptions options;
  options.runPass = false;
  // Plants a file under each name that a pass writes or deletes, so that overwriting or removing
  // one of them has something to act on.
  options.prepareTmp = [](const std::filesystem::path& tmp) {
    for (const char* name : {"watermark", "watermark_r", "watermarkvalue"}) {
      std::ofstream(tmp / name) << "left by an earlier pass: " << name;
    }
  };
  const std::vector<std::vector<std::string>> cases = {
      {"HHHH", "800", "600", texts, "1"},
      {"HHHH", "800", "600", texts, "3"},
      {blackPicture_, "1000", "800", pictures, "2"},  // an entry: a pass would write the file
      {blackPicture_, "1000", "800", pictures, "4"},  // a pass would delete the file
      {blackPicture_, "1000", "800", pictures, "0"},
  };
  for (const auto& args : cases) {
    const ExplainedRun run = explainThenRun(args, options);
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.explainStatus, 0) << args.back();
    EXPECT_TRUE(run.jsonValid) << args.back();
    // Two empty listings would compare equal, so the planted files must show up first.
    EXPECT_FALSE(run.tmpBefore.empty());
    EXPECT_EQ(run.tmpBefore, run.tmpAfter) << args.back();
  }
}

// Compares the ink box with the explained origin, width and size. The text is all "H" because that
// letter stands on the baseline, has no descender and reaches exactly the cap height, so its box
// can be worked out from the font size.
TEST_F(ExplainPass, TextOriginSizeAndGrayAreWhereAndHowTheTextInks) {
  REQUIRE_PRIVATE_TMP();
  struct Case {
    std::vector<std::string> entry;
    // 8.25 pixels per point with the fraction dropped: 20 gives 165, and 30 gives 247.5 and so
    // 247.
    std::int64_t deviceSize;
    // The values fit 255 x (1 - sqrt(p / 100)) for the entry's third field p: 25 gives 127.5,
    // rounded to 128, 64 gives 51 and 100 gives 0.
    std::int64_t grayByte;
  } cases[] = {
      {{"DejaVu Sans", "20", "25", "0", "0", "0", "FALSE", "FALSE", "FALSE"}, 165, 128},
      {{"DejaVu Sans", "30", "100", "0", "10", "-10", "FALSE", "FALSE", "FALSE"}, 247, 0},
      {{"DejaVu Sans", "20", "64", "90", "0", "0", "FALSE", "FALSE", "FALSE"}, 165, 51},
  };
  constexpr double kCapHeight = 1493.0 / 2048.0;  // DejaVu Sans "H", per em
  for (const Case& c : cases) {
    const std::string label = c.entry[1] + "pt " + c.entry[3] + " degrees";
    const std::string settings = textSettings("h.plist", {{"HHHH", c.entry}});
    const ExplainedRun run = explainThenRun({"HHHH", "1200", "800", settings, "1"});
    ASSERT_TRUE(run.ran);
    ASSERT_TRUE(run.jsonValid) << run.output;
    const JsonValue& text = run.json["text"];
    EXPECT_EQ(text["outcome"].text, "draws") << label;
    // The cap height above holds for this face only, so a substitute font would make the
    // measurements below meaningless.
    EXPECT_EQ(text["font"]["drawing"]["fullName"].text, "DejaVu Sans") << label;
    EXPECT_FALSE(text["font"]["substitute"].flag) << label;
    EXPECT_EQ(text["deviceSize"].integer(), c.deviceSize) << label;
    EXPECT_EQ(text["grayByte"].integer(), c.grayByte) << label;

    const Raster raster = parseRaster(run.pass.bytes("watermark"));
    ASSERT_TRUE(raster.valid) << label;
    const InkBox box = inkBox(raster);
    ASSERT_FALSE(box.empty) << label;
    // The strokes are wide enough to have fully covered pixels, so the darkest one carries the
    // exact gray and not a blend with white.
    EXPECT_EQ(box.darkest, c.grayByte) << label;

    const double size = static_cast<double>(c.deviceSize);
    // About 0.729 of the size: 165 gives a letter height of 120.3 pixels.
    const double cap = kCapHeight * size;
    const double tw = text["textWidth"].number;
    const double x = text["origin"]["x"].number;
    const double baselineRow = 800.0 - text["origin"]["y"].number;  // raster rows from the top
    // At size 165 this is 33 pixels. The text width includes the blank space beside the outer
    // letters, so the ink may start later and end earlier than the width says.
    const double bearing = 0.2 * size;  // room for the side bearings of "H"
    if (c.entry[3] == "0") {
      EXPECT_NEAR(box.bottom, baselineRow, 1.5) << label;
      EXPECT_NEAR(box.bottom - box.top, cap, 0.02 * cap + 1.5) << label;
      EXPECT_GE(box.left, x - 1) << label;
      EXPECT_LE(box.left, x + bearing) << label;
      EXPECT_LE(box.right, x + tw + 1) << label;
      EXPECT_GE(box.right, x + tw - bearing) << label;
    } else {  // turned a quarter counter-clockwise: the glyphs' tops point left
      // The baseline now runs up the page through x. Letter height is therefore measured across
      // columns, and the text width along rows, from baselineRow up to baselineRow - tw.
      EXPECT_NEAR(box.right, x, 1.5) << label;
      EXPECT_NEAR(box.right - box.left, cap, 0.02 * cap + 1.5) << label;
      EXPECT_LE(box.bottom, baselineRow + 1) << label;
      EXPECT_GE(box.bottom, baselineRow - bearing) << label;
      EXPECT_GE(box.top, baselineRow - tw - 1) << label;
      EXPECT_LE(box.top, baselineRow - tw + bearing) << label;
    }
  }
}

// Each case gives the arguments, phrases that must appear somewhere in the plain-text output, the
// pass's exit status and the state of the page. The order of the phrases is not checked.
TEST_F(ExplainPass, UsualMistakesAreNamedInPlainWords) {
  REQUIRE_PRIVATE_TMP();
  const std::string texts = textSettings(
      "t.plist",
      {{"HHHH", {"DejaVu Sans", "20", "50", "0", "0", "0", "FALSE", "FALSE", "FALSE"}},
       {"ODD FONT", {"No Such Font 12345", "20", "50", "0", "0", "0", "TRUE", "FALSE", "FALSE"}}});
  const std::string pictures = pictureSettings("p.plist", blackPicture_, {"100", "2", "0", "0"});
  // Plain text under a picture's name: the extension does not make it a picture.
  const std::string notPicture = input_.write("notes.png", "these are not the pixels you want");
  // The last argument embeds 200 bytes of "x" as the colour profile. The pixels themselves are
  // valid, so the failure comes from the profile alone.
  const std::string badProfile = input_.write(
      "bad-profile.bmp", grayBmp(
                             8, 8, [](auto, auto) { return kBlack; }, std::string(200, 'x')));
  // white means that a raster is written without ink, while none means that no raster file is
  // written at all.
  enum class Page { white, inked, none };
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> says;
    int status;
    Page page;
  } cases[] = {
      {{"HHHH", "800", "600", input_.file("missing.plist"), "1"},
       {"settings file: " + input_.file("missing.plist") + ", absent: no file at",
        "draws: nothing, the settings file is absent; the page stays white"},
       0,
       Page::white},
      {{"hhhh", "800", "600", texts, "1"},
       {"key \"hhhh\": no entry",
        "similar key \"HHHH\": differs only in letter case or white space", "the page stays white"},
       0,
       Page::white},
      {{"HHHH ", "800", "600", texts, "3"},
       {"key \"HHHH \": no entry", "similar key \"HHHH\""},
       0,
       Page::white},
      {{"ODD FONT", "800", "600", texts, "1"},
       {"font asked for: \"No Such Font 12345\"",
        "substitute: no installed face has that full name", "drawn with \"",
        "bold: ", "draws: the text"},
       0,
       Page::inked},
      {{"HHHH", "800", "600", "1"},
       {"the mode \"1\" is also read as the settings file's path", "settings file: 1, absent"},
       0,
       Page::white},
      {{input_.file("missing.png"), "1000", "800", pictures, "2"},
       {"cannot be described: cannot open the picture",
        "exit status: 1, the picture cannot be described"},
       1,
       Page::none},
      {{notPicture, "1000", "800", pictures, "2"},
       {"cannot be described", "exit status: 1"},
       1,
       Page::none},
      {{badProfile, "1000", "800", pictures, "2"},
       {"BMP, 8 x 8 pixels, embedded colour profile fails: ",
        "exit status: 1, the picture's embedded colour profile fails"},
       1,
       Page::none},
      {{"HHHH", "0", "600", texts, "1"},
       {"page: 0 x 600 pixels", "not positive", "exit status: 0, the page is not positive"},
       0,
       Page::none},
  };
  for (const Case& c : cases) {
    ExplainOptions options;
    options.json = false;
    const ExplainedRun run = explainThenRun(c.args, options);
    ASSERT_TRUE(run.ran);
    // The tool's own status stays 0 even where the pass ends with 1; the pass's status is reported
    // in the text.
    EXPECT_EQ(run.explainStatus, 0) << c.args[0];
    for (const std::string& words : c.says) {
      EXPECT_NE(run.output.find(words), std::string::npos) << words << "\n---\n" << run.output;
    }
    EXPECT_EQ(run.pass.status, c.status) << c.args[0];
    // Mode 3 writes to watermark_r; the other modes used in these cases write to watermark.
    const std::string file = c.args.back() == "3" ? "watermark_r" : "watermark";
    if (c.page == Page::none) {
      EXPECT_FALSE(run.pass.exists(file)) << c.args[0];
      continue;
    }
    const Raster raster = parseRaster(run.pass.bytes(file));
    ASSERT_TRUE(raster.valid) << c.args[0];
    EXPECT_EQ(inkBox(raster).empty, c.page == Page::white) << c.args[0];
  }
}

TEST_F(ExplainPass, ExitStatusAndRasterFileAreForetold) {
  REQUIRE_PRIVATE_TMP();
  const std::string pictures = pictureSettings("p.plist", blackPicture_, {"100", "2", "0", "0"});
  // 46341 x 46341 is 2147488281 pixels, just above the largest signed 32-bit value, 2147483647,
  // whereas 46340 squared still fits. For pictures, 240 and 250 are taken off first: 50000 x 50000
  // becomes 49760 x 49750, still above it.
  const std::vector<std::vector<std::string>> cases = {
      {"T", "800", "600", "/nonexistent", "1"},               // 0, white page
      {"T", "0", "600", "/nonexistent", "1"},                 // 0, no file
      {"T", "46341", "46341", "/nonexistent", "1"},           // 2, too large
      {blackPicture_, "1000", "800", pictures, "2"},          // 0
      {blackPicture_, "200", "800", pictures, "2"},           // 0, header alone
      {blackPicture_, "50000", "50000", pictures, "2"},       // 2, too large
      {"/nonexistent.png", "1000", "800", pictures, "2"},     // 1
      {"/nonexistent.png", "50000", "50000", pictures, "2"},  // 1: the picture comes first
  };
  for (const auto& args : cases) {
    const std::string label = args[0] + " " + args[1] + " " + args[2];
    const ExplainedRun run = explainThenRun(args);
    ASSERT_TRUE(run.ran);
    ASSERT_TRUE(run.jsonValid) << run.output;
    EXPECT_EQ(run.json["exitStatus"].integer(), run.pass.status) << label;
    const std::string file = rasterName(run.json);
    // Checked in both directions: a raster that was promised but is missing fails, and so does one
    // that was written but not foretold.
    EXPECT_EQ(run.json["writesRaster"].flag, run.pass.exists(file)) << label;
    if (run.pass.exists(file)) {
      const Raster raster = parseRaster(run.pass.bytes(file));
      ASSERT_TRUE(raster.valid) << label;
      EXPECT_EQ(raster.width, run.json["page"]["width"].integer()) << label;
      EXPECT_EQ(raster.height, run.json["page"]["height"].integer()) << label;
      EXPECT_EQ(inkBox(raster).empty, !run.json["drawsSomething"].flag) << label;
    }
  }
}

// Every bundled example: found, drawn where the explanation says, with its gray and status.
TEST(ExplainExamples, EachExampleIsExplainedAsItDraws) {
  REQUIRE_PRIVATE_TMP();
  const std::string examples = std::string(WM_SOURCE_DIR) + "/examples/";
  // Returns the raw XML text between the key tags, in file order. Entities are not decoded, so the
  // example keys must do without them to match when passed as arguments.
  const auto keysOf = [](const std::string& path) {
    std::ifstream in(path);
    const std::string xml((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> keys;
    const std::regex key("<key>([^<]*)</key>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), key); it != std::sregex_iterator();
         ++it) {
      keys.push_back((*it)[1]);
    }
    return keys;
  };
  const std::string texts = examples + "text-watermarks.plist";
  const std::vector<std::string> textKeys = keysOf(texts);
  // A file that cannot be opened reads as empty and gives no keys; without this check the loop
  // would be skipped and the test would pass.
  ASSERT_FALSE(textKeys.empty());
  for (const std::string& key : textKeys) {
    const ExplainedRun run = explainThenRun({key, "4960", "7016", texts, "1"});
    ASSERT_TRUE(run.ran);
    ASSERT_TRUE(run.jsonValid) << run.output;
    const JsonValue& text = run.json["text"];
    EXPECT_TRUE(text["entry"]["found"].flag) << key;
    EXPECT_EQ(text["outcome"].text, "draws") << key;
    EXPECT_FALSE(text["font"]["substitute"].flag) << key;
    EXPECT_EQ(text["font"]["charactersWithoutFace"].integer(), 0) << key;
    EXPECT_EQ(run.json["exitStatus"].integer(), run.pass.status) << key;
    const Raster raster = parseRaster(run.pass.bytes("watermark"));
    ASSERT_TRUE(raster.valid) << key;
    const InkBox box = inkBox(raster);
    ASSERT_FALSE(box.empty) << key;
    const auto gray = static_cast<std::uint8_t>(text["grayByte"].integer());
    // Thin outline strokes may cover no pixel fully, so the darkest one can be lighter than the
    // stated gray. Filled text must reach it exactly.
    if (text["style"]["outline"]["value"].flag) {
      EXPECT_GE(box.darkest, gray) << key;
    } else {
      EXPECT_EQ(box.darkest, gray) << key;
    }
    // The ink lies along the baseline the explanation gives, within a glyph's height of it.
    const double size = static_cast<double>(text["deviceSize"].integer());
    const double x0 = text["origin"]["x"].number;
    const double x1 = text["baselineEnd"]["x"].number;
    const double row0 = 7016.0 - text["origin"]["y"].number;
    const double row1 = 7016.0 - text["baselineEnd"]["y"].number;
    // The ends are ordered with min and max because turned text may run upwards or to the left.
    // The margin is a full font size on each side, since glyphs can rise from the baseline in any
    // direction.
    EXPECT_GE(box.left, std::floor(std::min(x0, x1) - size)) << key;
    EXPECT_LE(box.right, std::ceil(std::max(x0, x1) + size)) << key;
    EXPECT_GE(box.top, std::floor(std::min(row0, row1) - size)) << key;
    EXPECT_LE(box.bottom, std::ceil(std::max(row0, row1) + size)) << key;
  }

  const std::string pictures = examples + "picture-watermarks.plist";
  for (const char* picture : {"examples/logo.png", "examples/logo-small.png"}) {
    // The settings key is the path as given, relative to the repository.
    ExplainOptions options;
    // Run from the repository root, the relative path both opens the picture and equals its
    // settings key.
    options.before = "cd '" + std::string(WM_SOURCE_DIR) + "'";
    // After taking off 240 and 250 the page is 4960 x 7016, the same as for the text examples.
    const ExplainedRun run = explainThenRun({picture, "5200", "7266", pictures, "2"}, options);
    ASSERT_TRUE(run.ran);
    ASSERT_TRUE(run.jsonValid) << run.output;
    const JsonValue& explained = run.json["picture"];
    EXPECT_TRUE(explained["entry"]["found"].flag) << picture;
    EXPECT_EQ(explained["picture"]["format"].text, "PNG") << picture;
    EXPECT_EQ(run.json["exitStatus"].integer(), run.pass.status) << picture;
    const Raster raster = parseRaster(run.pass.bytes("watermark"));
    ASSERT_TRUE(raster.valid) << picture;
    const InkBox box = inkBox(raster);
    ASSERT_FALSE(box.empty) << picture;
    // Tiled pictures have no single rectangle, so for them only the presence of ink is checked.
    if (!explained["drawing"]["tiled"].flag) {
      const JsonValue& edges = explained["drawing"]["rect"]["raster"];
      // One-sided bounds, unlike in expectInkFillsRect: a logo may have white edges, so its ink
      // must stay inside the rectangle but need not reach its sides.
      EXPECT_GE(box.left, std::floor(edges["left"].number) - 1) << picture;
      EXPECT_LE(box.right, std::ceil(edges["right"].number) + 1) << picture;
      EXPECT_GE(box.top, std::floor(edges["top"].number) - 1) << picture;
      EXPECT_LE(box.bottom, std::ceil(edges["bottom"].number) + 1) << picture;
    }
  }
}

}  // namespace
}  // namespace wm::test
