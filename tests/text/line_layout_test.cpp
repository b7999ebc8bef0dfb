/*
 * Tests how one line of text becomes positioned glyphs: the text is split into runs by direction
 * and by face, characters the main face lacks go to fallback faces, and runs are put in visual
 * order, left to right. Each test goes through selectFont, openLineFace and layOutLine, mostly by
 * way of layOut, then inspects the runs, faces and glyphs of the result. Expected file names and
 * glyph counts depend on the DejaVu and Droid fonts being installed.
 */
#include "text/line_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text_encoding/text_encoding.h"
#include "support/status_printing.h"

namespace wm {
namespace {

std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Opens the selected face and hands it over to layOutLine. Both calls must get the same 26.6 size:
// the default 50 pixels is 3200.
LineLayout layOut(const std::u16string& text, const char* font, bool bold = false,
                  bool italic = false, std::int32_t pixels = 50) {
  const FontSelection selection = selectFont(font, bold, italic);
  LineFace main = openLineFace(selection.drawing, pixels * 64);
  return layOutLine(text, std::move(main), bold, italic, pixels * 64);
}

// The text of each run in visual order.
std::vector<std::u16string> runTexts(const std::u16string& text, const LineLayout& layout) {
  std::vector<std::u16string> texts;
  // Run starts and lengths count UTF-16 units of the whole text, so they can index it directly.
  for (const LineRun& run : layout.runs) texts.push_back(text.substr(run.start, run.length));
  return texts;
}

TEST(LineLayout, MissingCharactersComeFromAFaceThatHasThem) {
  const std::u16string text = u"A\u6F22B";
  const LineLayout layout = layOut(text, "DejaVu Sans");
  ASSERT_TRUE(layout.status.ok());
  // Slot 0 is the main face and slot 1 the fallback. The third run goes back to slot 0 rather than
  // opening the main face again.
  ASSERT_EQ(layout.faces.size(), 2u);
  EXPECT_EQ(fileName(layout.faces[1].choice.face.file), "DroidSansFallbackFull.ttf");
  ASSERT_EQ(layout.runs.size(), 3u);
  EXPECT_EQ(layout.runs[0].faceSlot, 0u);
  EXPECT_EQ(layout.runs[1].faceSlot, 1u);
  EXPECT_EQ(layout.runs[2].faceSlot, 0u);
  EXPECT_EQ(layout.charactersWithoutFace, 0u);
  // The fallback glyph is a real glyph, not the missing-glyph box.
  EXPECT_NE(layout.glyphs[1].glyph, 0u);
}

TEST(LineLayout, CharactersNoFaceHasAreCountedAndDrawnWithTheMainFace) {
  const LineLayout layout = layOut(u"A\U0010FFFD", "DejaVu Sans");
  // U+10FFFD takes two UTF-16 units, a surrogate pair, but counts as one character and gives one
  // glyph.
  EXPECT_EQ(layout.charactersWithoutFace, 1u);
  EXPECT_EQ(layout.faces.size(), 1u);
  ASSERT_EQ(layout.glyphs.size(), 2u);
  EXPECT_EQ(layout.glyphs[1].glyph, 0u);  // the main face's missing-glyph box
}

TEST(LineLayout, PenAdvancesAlongTheLineInVisualOrder) {
  const LineLayout layout = layOut(u"HIH", "DejaVu Sans");
  ASSERT_EQ(layout.glyphs.size(), 3u);
  EXPECT_EQ(layout.glyphs[0].penX26_6, 0);
  EXPECT_GT(layout.glyphs[1].penX26_6, layout.glyphs[0].penX26_6);
  EXPECT_GT(layout.glyphs[2].penX26_6, layout.glyphs[1].penX26_6);
  // H I H: the two H glyphs have the same advance.
  EXPECT_EQ(layout.glyphs[1].penX26_6 - layout.glyphs[0].penX26_6,
            layout.advance26_6 - layout.glyphs[2].penX26_6);
  // The line's advance includes the last glyph's own advance, so it lies beyond that glyph's pen
  // position.
  EXPECT_GT(layout.advance26_6, layout.glyphs[2].penX26_6);
  EXPECT_FALSE(layout.rightToLeft);
}

TEST(LineLayout, DirectionsAndOrder) {
  struct Case {
    std::u16string text;
    bool rightToLeft;
    std::vector<std::u16string> visualRuns;
  } cases[] = {
      {u"abc", false, {u"abc"}},
      {u"\u05D0\u05D1\u05D2", true, {u"\u05D0\u05D1\u05D2"}},
      // Hebrew inside a left-to-right line stays in place, read right to left.
      {u"ab \u05D0\u05D1 cd", false, {u"ab ", u"\u05D0\u05D1", u" cd"}},
      // A right-to-left line puts its later runs to the left; numbers read left to right.
      {u"\u05D0\u05D1 12", true, {u"12", u"\u05D0\u05D1 "}},
      // Spaces between opposite directions take the line's direction.
      {u"\u05D0 ab \u05D1", true, {u" \u05D1", u"ab", u"\u05D0 "}},
      // The first strong character decides; leading digits and spaces do not.
      {u"12 \u05D0", true, {u" \u05D0", u"12"}},
  };
  // Each text is laid out whole and its runs compared left to right, whatever the line's
  // direction. The strings go through UTF-8 so that a failure prints readably.
  for (const Case& c : cases) {
    const LineLayout layout = layOut(c.text, "DejaVu Sans");
    EXPECT_EQ(layout.rightToLeft, c.rightToLeft) << utf16ToUtf8(c.text);
    const std::vector<std::u16string> runs = runTexts(c.text, layout);
    EXPECT_EQ(runs.size(), c.visualRuns.size()) << utf16ToUtf8(c.text);
    // A wrong number of runs does not stop the test, so the loop goes only as far as both lists
    // reach.
    for (std::size_t i = 0; i < std::min(runs.size(), c.visualRuns.size()); ++i) {
      EXPECT_EQ(utf16ToUtf8(runs[i]), utf16ToUtf8(c.visualRuns[i]))
          << utf16ToUtf8(c.text) << " " << i;
    }
  }
}

TEST(LineLayout, RightToLeftGlyphsRunFromTheLastCharacter) {
  const std::u16string text = u"\u05D0\u05D1\u05D2";
  const LineLayout layout = layOut(text, "DejaVu Sans");
  ASSERT_EQ(layout.glyphs.size(), 3u);
  // A cluster is the character's index in the text, so the leftmost glyph belongs to the last
  // letter.
  EXPECT_EQ(layout.glyphs[0].cluster, 2u);
  EXPECT_EQ(layout.glyphs[1].cluster, 1u);
  EXPECT_EQ(layout.glyphs[2].cluster, 0u);
}

TEST(LineLayout, SynthesisedBoldWidensAdvancesAndSlantIsKept) {
  const std::u16string text = u"\u6F22\u5B57";
  const LineLayout plain = layOut(text, "Droid Sans Fallback", false, false, 48);
  const LineLayout bold = layOut(text, "Droid Sans Fallback", true, true, 48);
  ASSERT_EQ(bold.faces[0].choice.bold, Emphasis::synthesised);
  EXPECT_DOUBLE_EQ(bold.faces[0].emboldenBy, 2.0);  // 48 / 24
  EXPECT_DOUBLE_EQ(bold.faces[0].slant, kSyntheticSlant);
  // Two glyphs, each 2 pixels wider, at 64 units a pixel: 256. The bold line is slanted as well,
  // so this also shows that the slant adds nothing to the advance.
  EXPECT_EQ(bold.advance26_6 - plain.advance26_6, 2 * 2 * 64);
  EXPECT_EQ(plain.faces[0].emboldenBy, 0.0);
  EXPECT_EQ(plain.faces[0].slant, 0.0);
}

TEST(LineLayout, MarksStayWithTheirBase) {
  const LineLayout layout = layOut(u"e\u0301\u200Dx", "DejaVu Sans");
  // The accent and the joiner have no direction of their own. If either were given a run or a face
  // by itself, the line would break up between "e" and "x".
  EXPECT_EQ(layout.runs.size(), 1u);
  EXPECT_EQ(layout.faces.size(), 1u);
}

TEST(LineLayout, NoFaceNoLayout) {
  // An empty main face is reported through the status, with no glyphs, even though the text itself
  // could be drawn with other fonts.
  LineLayout layout = layOutLine(u"abc", LineFace{}, false, false, 640);
  EXPECT_EQ(layout.status, Status(Error::noFont));
  EXPECT_TRUE(layout.glyphs.empty());
}

}  // namespace
}  // namespace wm
