/*
 * Pins how the command line becomes a PassRequest: number parsing, the kind of pass and raster
 * path chosen by the mode, and the meaning of each position. The last argument is the mode even
 * when its position also has another meaning, so one string can be both mode and height or
 * settings path. Picture pages lose a margin of 240 by 250, while text pages keep the given
 * values. The version request is tested apart from this, through asksForVersion.
 */
#include "driver/arguments.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace wm {
namespace {

// Unlike the argv of main, no null pointer follows the last entry here, so parsing must rely on
// the count alone.
PassRequest parse(std::vector<const char*> args) {
  return parseArguments(static_cast<int>(args.size()), args.data());
}

// Leading white space and a single sign are accepted, then digits up to the first other character:
// "12 34" gives 12, and "+-5" gives 0 because a second sign is no digit. Values out of range stop
// at the nearest 32-bit limit instead of wrapping.
TEST(ParseDecimal, FollowsAtoiAndSaturates) {
  struct Case {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"1", 1},
      {"  \t\n42", 42},
      {"+7", 7},
      {"-3", -3},
      {"2abc", 2},
      {"abc", 0},
      {"", 0},
      {"- 5", 0},
      {"+-5", 0},
      {"007", 7},
      {"12 34", 12},
      {"-0", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"99999999999999999999999", INT32_MAX},
      {"-99999999999999999999999", INT32_MIN},
      {"\v\f\r9", 9},
      {"\xa0"
       "9",
       0},
  };
  for (const Case& c : cases) EXPECT_EQ(parseDecimal(c.text), c.value) << '"' << c.text << '"';
}

// Negative odd modes count as pictures: in C++ -3 % 2 is -1, not 1. The raster path follows a
// different split, with modes 1 and 2 sharing /tmp/watermark and the other modes here using
// /tmp/watermark_r.
TEST(PassKind, PositiveOddIsTextEverythingElsePicture) {
  struct Case {
    std::int32_t mode;
    PassKind kind;
    const char* raster;
  } cases[] = {
      {1, PassKind::text, "/tmp/watermark"},
      {2, PassKind::picture, "/tmp/watermark"},
      {3, PassKind::text, "/tmp/watermark_r"},
      {5, PassKind::text, "/tmp/watermark_r"},
      {0, PassKind::picture, "/tmp/watermark_r"},
      {4, PassKind::picture, "/tmp/watermark_r"},
      {-1, PassKind::picture, "/tmp/watermark_r"},
      {-3, PassKind::picture, "/tmp/watermark_r"},
      {-2, PassKind::picture, "/tmp/watermark_r"},
      {INT32_MAX, PassKind::text, "/tmp/watermark_r"},
      {INT32_MIN, PassKind::picture, "/tmp/watermark_r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(passKindOf(c.mode), c.kind) << c.mode;
    EXPECT_EQ(rasterPathOf(c.mode), c.raster) << c.mode;
  }
}

TEST(ParseArguments, ModeIsTheLastArgumentWhateverItsPosition) {
  PassRequest r = parse({"wm", "SAMPLE", "800", "600", "/s.plist", "1"});
  EXPECT_EQ(r.mode, 1);
  EXPECT_EQ(r.kind, PassKind::text);
  EXPECT_EQ(*r.subject, "SAMPLE");
  EXPECT_EQ(r.canvasWidth, 800);
  EXPECT_EQ(r.canvasHeight, 600);
  EXPECT_EQ(*r.settingsPath, "/s.plist");

  r = parse({"wm", "SAMPLE", "800", "3"});  // mode in position 3: also the height
  EXPECT_EQ(r.mode, 3);
  EXPECT_EQ(r.rasterPath, "/tmp/watermark_r");
  EXPECT_EQ(r.canvasWidth, 800);
  EXPECT_EQ(r.canvasHeight, 3);
  EXPECT_FALSE(r.settingsPath);

  r = parse({"wm", "2x"});
  EXPECT_EQ(r.mode, 2);
  EXPECT_EQ(r.kind, PassKind::picture);
  EXPECT_EQ(r.rasterPath, "/tmp/watermark");
}

TEST(ParseArguments, FourthArgumentIsBothModeAndSettingsPath) {
  // The mode sits in position 4, which is also the settings position, so "1" is taken for both.
  const PassRequest r = parse({"wm", "SAMPLE", "800", "600", "1"});
  EXPECT_EQ(r.mode, 1);
  EXPECT_EQ(*r.settingsPath, "1");
}

TEST(ParseArguments, ProgramPathAloneIsTheMode) {
  // With no other arguments the program path is the last one. It has no leading digits, so it
  // parses as 0, which selects a picture pass.
  PassRequest r = parse({"/usr/bin/watermark"});
  EXPECT_EQ(r.mode, 0);
  EXPECT_EQ(r.kind, PassKind::picture);
  EXPECT_EQ(r.rasterPath, "/tmp/watermark_r");
  EXPECT_FALSE(r.subject);
  EXPECT_EQ(r.canvasWidth, 0);
  EXPECT_EQ(r.canvasHeight, 0);

  r = parse({"3"});  // a program path that reads as an odd number: a text pass without text
  EXPECT_EQ(r.kind, PassKind::text);
  EXPECT_FALSE(r.subject);

  r = parseArguments(0, nullptr);
  EXPECT_EQ(r.mode, 0);
  EXPECT_EQ(r.kind, PassKind::picture);
}

TEST(AsksForVersion, OnlyVersionAloneAsks) {
  struct Case {
    std::vector<const char*> argv;
    bool asks;
  } cases[] = {
      {{"watermark", "--version"}, true},
      {{"/usr/bin/watermark", "--version"}, true},
      {{"watermark"}, false},
      {{"watermark", "--version", "--version"}, false},
      {{"watermark", "TEXT", "--version"}, false},
      {{"watermark", "--version", "800", "600", "1"}, false},
      {{"watermark", "--Version"}, false},
      {{"watermark", "-v"}, false},
      {{"watermark", "--version "}, false},
      {{"--version"}, false},  // the program path is never an argument
  };
  // Every case has at least one entry, so back() in the failure message is valid; the empty
  // command line is checked separately below.
  for (const Case& c : cases) {
    EXPECT_EQ(asksForVersion(static_cast<int>(c.argv.size()), c.argv.data()), c.asks)
        << c.argv.size() << " " << c.argv.back();
  }
  EXPECT_FALSE(asksForVersion(0, nullptr));
}

// A given 1000 x 800 becomes 1000 - 240 = 760 by 800 - 250 = 550. A size that was not given stays
// 0 rather than turning negative, whereas "abc" was given and parses as 0, so its width is 0 - 240
// = -240. At INT32_MIN the subtraction stays at the limit instead of overflowing.
TEST(ParseArguments, PicturePageIsSmallerByMarginsOnlyWhenGiven) {
  struct Case {
    std::vector<const char*> args;
    std::int32_t width;
    std::int32_t height;
  } cases[] = {
      {{"wm", "/p.png", "1000", "800", "/s", "2"}, 760, 550},
      {{"wm", "/p.png", "1000", "2"}, 760, 2 - 250},  // the mode doubles as the height
      {{"wm", "/p.png", "2"}, 2 - 240, 0},
      {{"wm", "4"}, 0, 0},
      {{"wm", "/p.png", "-2147483648", "-2147483648", "/s", "4"}, INT32_MIN, INT32_MIN},
      {{"wm", "/p.png", "abc", "100", "/s", "4"}, -240, -150},
  };
  for (const Case& c : cases) {
    const PassRequest r = parse(c.args);
    EXPECT_EQ(r.kind, PassKind::picture);
    EXPECT_EQ(r.canvasWidth, c.width) << c.args.size();
    EXPECT_EQ(r.canvasHeight, c.height) << c.args.size();
  }
}

TEST(ParseArguments, TextPageIsTheValuesThemselves) {
  const PassRequest r = parse({"wm", "T", "-5", "10", "/s", "1"});
  EXPECT_EQ(r.canvasWidth, -5);
  EXPECT_EQ(r.canvasHeight, 10);
}

}  // namespace
}  // namespace wm
