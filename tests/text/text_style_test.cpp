/*
 * Checks how the elements of a settings entry become a text watermark style, and the arithmetic
 * that turns a style into gray levels, pixel sizes and rotations. Elements are read by position,
 * and the decoded result also records which fields the entry supplied. The numeric tests run
 * tables of boundary values through the conversion functions directly, without an entry. The tests
 * share no state, so their order does not matter.
 */
#include "text/text_style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "text_test_support.h"

namespace wm {
namespace {

using test::textEntry;

TEST(TextStyle, AbsentElementsTakeTheDefaults) {
  const DecodedStyle decoded = decodeTextStyle(SettingsEntry{});
  const TextWatermarkStyle& s = decoded.style;
  EXPECT_EQ(s.fontName, "");
  EXPECT_EQ(s.size, 72);
  // The default is already a fraction and skips the square root that an entry's value goes
  // through: an entry saying "25" decodes to 0.5, twice as dark as this default.
  EXPECT_EQ(s.darkness, 0.25);
  EXPECT_EQ(s.angle, 45);
  EXPECT_EQ(s.hOffset, 0);
  EXPECT_EQ(s.vOffset, 0);
  EXPECT_FALSE(s.bold);
  EXPECT_FALSE(s.italic);
  EXPECT_FALSE(s.outline);
  for (std::size_t i = 0; i < kStyleFieldCount; ++i) EXPECT_FALSE(decoded.fromEntry[i]) << i;
  EXPECT_FALSE(decoded.darknessValue);
}

TEST(TextStyle, EveryFieldFromItsElement) {
  const DecodedStyle decoded = decodeTextStyle(
      textEntry({"DejaVu Sans", "48", "25", "-30", "10", "-7", "TRUE", "TRUE", "TRUE"}));
  const TextWatermarkStyle& s = decoded.style;
  EXPECT_EQ(s.fontName, "DejaVu Sans");
  EXPECT_EQ(s.size, 48);
  EXPECT_DOUBLE_EQ(s.darkness, 0.5);
  EXPECT_EQ(s.angle, -30);
  EXPECT_EQ(s.hOffset, 10);
  EXPECT_EQ(s.vOffset, -7);
  EXPECT_TRUE(s.bold);
  EXPECT_TRUE(s.italic);
  EXPECT_TRUE(s.outline);
  for (std::size_t i = 0; i < kStyleFieldCount; ++i) EXPECT_TRUE(decoded.fromEntry[i]) << i;
  EXPECT_EQ(decoded.darknessValue, 25);
}

TEST(TextStyle, ShortEntryKeepsDefaultsForTheRest) {
  const DecodedStyle decoded = decodeTextStyle(textEntry({"Liberation Serif", "abc", "100"}));
  EXPECT_EQ(decoded.style.size, 0);  // "abc" reads as 0
  // Given means the element is present, not that it reads as a number, so the unreadable size
  // stays 0 and does not fall back to 72.
  EXPECT_TRUE(decoded.given(StyleField::size));
  EXPECT_DOUBLE_EQ(decoded.style.darkness, 1.0);
  EXPECT_EQ(decoded.style.angle, 45);
  EXPECT_FALSE(decoded.given(StyleField::angle));
  EXPECT_FALSE(decoded.given(StyleField::outline));
}

TEST(TextStyle, FlagsAreOnOnlyForTrue) {
  // The match is exact: case, a trailing space or another affirmative word leaves the flag off.
  for (const char* text : {"True", "YES", "TRUE ", "1", "true", ""}) {
    // The flags are the last three of nine positions, so the six elements before them have to be
    // filled in.
    const DecodedStyle d =
        decodeTextStyle(textEntry({"", "1", "1", "1", "1", "1", text, text, text}));
    EXPECT_FALSE(d.style.bold) << text;
    EXPECT_FALSE(d.style.italic) << text;
    EXPECT_FALSE(d.style.outline) << text;
    EXPECT_TRUE(d.given(StyleField::bold)) << text;
  }
}

TEST(TextStyle, FontNameThroughMacRoman) {
  struct Case {
    std::string given;
    // The name after the trip through MacRoman, or the given bytes when that conversion is
    // refused.
    std::string searched;
    bool converted;
  } cases[] = {
      {"Caf\xC3\xA9 Sans", "Caf\xC3\xA9 Sans", true},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC", false},  // used as given
      {std::string(255, 'n'), std::string(255, 'n'), true},
      {std::string(300, 'n'), std::string(300, 'n'), false},  // longer than the buffer: as given
      {std::string("Dej\0aVu", 7), "Dej", true},              // a C string ends at its zero
  };
  for (const Case& c : cases) {
    const DecodedStyle d = decodeTextStyle(textEntry({c.given}));
    EXPECT_EQ(d.style.fontName, c.searched);
    EXPECT_EQ(d.fontNameConverted, c.converted);
    // The original bytes are kept whole even where the searched name is shorter, as with "Dej",
    // whose given form still has seven bytes.
    EXPECT_EQ(d.fontNameGiven, c.given);
  }
}

// The value is limited to 0..100 before sqrt(value / 100), so 64 gives 0.8. A negative value would
// otherwise have no real root, and one above 100 would push the gray below zero.
TEST(TextStyle, DarknessIsClampedBeforeTheSquareRoot) {
  struct Case {
    std::int32_t value;
    double fraction;
  } cases[] = {
      {-5, 0.0},
      {0, 0.0},
      {1, 0.1},
      {25, 0.5},
      {64, 0.8},
      {100, 1.0},
      {101, 1.0},
      {std::numeric_limits<std::int32_t>::max(), 1.0},
      {std::numeric_limits<std::int32_t>::min(), 0.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(darknessFraction(c.value), c.fraction) << c.value;
}

TEST(TextStyle, GrayFromDarkness) {
  struct Case {
    double darkness;
    float gray;
    std::uint8_t byte;
  } cases[] = {
      {0.0, 1.0f, 255}, {0.25, 0.75f, 191}, {0.5, 0.5f, 128}, {1.0, 0.0f, 0}, {0.1, 0.9f, 230},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grayLevel(c.darkness), c.gray) << c.darkness;
    EXPECT_EQ(grayByte(grayLevel(c.darkness)), c.byte) << c.darkness;
  }
}

// The size is multiplied by 99 in 32 bits, then divided by 12. 21691755 x 99 = 2147483745 wraps to
// -2147483551, which gives -178956962. A positive result is therefore no proof of a sensible size;
// it must also fit 16.16.
TEST(TextStyle, DeviceSizeIsNinetyNineTwelfthsTruncated) {
  struct Case {
    std::int32_t size;
    std::int32_t pixels;
    bool drawable;
  } cases[] = {
      {100, 825, true},  // not 833 (600 / 72)
      {10, 82, true},    // 990 / 12 = 82.5
      {48, 396, true},
      {72, 594, true},
      {1, 8, true},
      {0, 0, false},
      {-10, -82, false},  // truncated toward zero
      {3971, 32760, true},
      {3972, 32769, false},  // 16.16 does not fit
      {21691754, 178956970, false},
      {21691755, -178956962, false},                                 // the 32-bit product wraps
      {std::numeric_limits<std::int32_t>::max(), 178956962, false},  // wraps back positive
  };
  for (const Case& c : cases) {
    EXPECT_EQ(deviceSizeForPoints(c.size), c.pixels) << c.size;
    const DeviceSize size = deviceSize(c.size);
    EXPECT_EQ(size.drawable, c.drawable) << c.size;
    // The guard also protects the test's own arithmetic: 32769 * 65536 would overflow a 32-bit
    // int.
    if (size.drawable) {
      EXPECT_EQ(size.fixed.value, c.pixels * 65536) << c.size;
    }
  }
}

// Angles from -32768 to 32767 are kept whole, even beyond a full turn. Others keep the remainder
// after division by 360: 32813 - 91 x 360 = 53.
TEST(TextStyle, RotationIsSixteenSixteenDegreesOrTheAngleModulo360) {
  struct Case {
    std::int32_t angle;
    std::int32_t fixed;
    bool reduced;
  } cases[] = {
      {45, 45 * 65536, false},
      {-30, -30 * 65536, false},
      {32767, 32767 * 65536, false},
      {-32768, std::numeric_limits<std::int32_t>::min(), false},  // exactly -2^31 fits
      {32768, 8 * 65536, true},
      {32813, 53 * 65536, true},
      {-40000, -40 * 65536, true},                                    // the sign stays
      {std::numeric_limits<std::int32_t>::max(), 127 * 65536, true},  // 2147483647 % 360 = 127
  };
  for (const Case& c : cases) {
    const LineRotation r = lineRotation(c.angle);
    // A remainder is always smaller than 360 in magnitude, so every angle ends up with a 16.16
    // value, unlike sizes, which can be refused.
    EXPECT_TRUE(r.fixed.fits) << c.angle;
    EXPECT_EQ(r.fixed.value, c.fixed) << c.angle;
    EXPECT_EQ(r.reduced, c.reduced) << c.angle;
    EXPECT_DOUBLE_EQ(r.degrees, c.fixed / 65536.0) << c.angle;
  }
}

}  // namespace
}  // namespace wm
