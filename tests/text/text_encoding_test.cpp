#include "platform/text_encoding/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace wm {
namespace {

TEST(Utf8, WellFormedAndMalformed) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"SAMPLE", true},
      {"Caf\xC3\xA9", true},
      {"\xE2\x82\xAC", true},       // euro sign
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // lone continuation
      {"\xFF", false},
      {"a\xE2\x82", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isWellFormedUtf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(utf8ToUtf16(c.bytes).has_value(), c.valid) << c.bytes;
  }
}

TEST(Utf8, ToUtf16CodeUnits) {
  EXPECT_EQ(utf8ToUtf16("A\xC3\xA9\xE2\x82\xAC").value(), u"A\u00E9\u20AC");
  // Above the basic plane: a surrogate pair, two code units.
  const std::u16string pair = utf8ToUtf16("\xF0\x9F\x98\x80").value();
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[0], 0xD83D);
  EXPECT_EQ(pair[1], 0xDE00);
  const CodePointAt cp = codePointAt(pair, 0);
  EXPECT_EQ(cp.value, 0x1F600u);
  EXPECT_EQ(cp.length, 2u);
  EXPECT_EQ(utf16ToUtf8(pair), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf16ToUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz");  // unpaired: U+FFFD
}

TEST(MacRoman, ConvertsWhatItHoldsAndRefusesTheRest) {
  EXPECT_EQ(utf8ToMacRoman("Caf\xC3\xA9", 255).value(), "Caf\x8E");
  EXPECT_EQ(macRomanToUtf8("Caf\x8E").value(), "Caf\xC3\xA9");
  EXPECT_EQ(utf8ToMacRoman("\xE2\x82\xAC", 255).value(), "\xDB");  // euro
  EXPECT_FALSE(utf8ToMacRoman("\xE6\x97\xA5\xE6\x9C\xAC", 255));   // Japanese: not held
  EXPECT_FALSE(utf8ToMacRoman("bad \xC3", 255));                   // not UTF-8
  EXPECT_EQ(utf8ToMacRoman("", 255).value(), "");
  // The name buffer holds 255 bytes.
  EXPECT_EQ(utf8ToMacRoman(std::string(255, 'x'), 255).value(), std::string(255, 'x'));
  EXPECT_FALSE(utf8ToMacRoman(std::string(256, 'x'), 255));
  std::string accented;
  for (int i = 0; i < 256; ++i) accented += "\xC3\xA9";
  EXPECT_FALSE(utf8ToMacRoman(accented, 255));
  // Every byte has a character; the round trip is exact.
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string utf8 = macRomanToUtf8(all).value();
  EXPECT_EQ(utf8ToMacRoman(utf8, 255).value(), all);
}

}  // namespace
}  // namespace wm
