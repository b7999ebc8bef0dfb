#include "queue/watermark_lines.h"

#include <gtest/gtest.h>

namespace wm {
namespace {

TEST(WatermarkLines, EachValueHasOneReading) {
  struct Case {
    std::optional<std::string> value;
    bool none;    // as a choice keyword of WatermarkText
    bool isTrue;  // as *WatermarkRequired or *cupsSingleFile
    PdfDrawing drawing;
    bool understood;  // as *WatermarkPdfDrawing
  } cases[] = {
      {std::nullopt, false, false, PdfDrawing::multiply, true},
      {"None", true, false, PdfDrawing::multiply, false},
      {"none", true, false, PdfDrawing::multiply, false},
      {"NONE", true, false, PdfDrawing::multiply, false},
      {"None ", false, false, PdfDrawing::multiply, false},
      {"True", false, true, PdfDrawing::multiply, false},
      {"true", false, true, PdfDrawing::multiply, false},
      {"TRUE", false, true, PdfDrawing::multiply, false},
      {"Yes", false, false, PdfDrawing::multiply, false},
      {"\"True\"", false, false, PdfDrawing::multiply, false},
      {"Stencil", false, false, PdfDrawing::stencil, true},
      {"stencil", false, false, PdfDrawing::stencil, true},
      {"Multiply", false, false, PdfDrawing::multiply, true},
      {"MULTIPLY", false, false, PdfDrawing::multiply, true},
      {"Halftone", false, false, PdfDrawing::multiply, false},
  };
  for (const Case& c : cases) {
    const std::string shown = c.value.value_or("(none)");
    if (c.value) {
      EXPECT_EQ(isNoWatermarkChoice(*c.value), c.none) << shown;
    }
    EXPECT_EQ(ppdTrue(c.value), c.isTrue) << shown;
    const PdfDrawingReading drawing = readPdfDrawing(c.value);
    EXPECT_EQ(drawing.drawing, c.drawing) << shown;
    EXPECT_EQ(drawing.understood, c.understood) << shown;
  }
}

TEST(WatermarkLines, ADefaultIsNoneOrAChoiceInAnyLetterCase) {
  const std::vector<std::string> keywords = {"T1", "T2A"};
  EXPECT_TRUE(defaultIsAChoice("None", keywords));
  EXPECT_TRUE(defaultIsAChoice("none", {}));
  EXPECT_TRUE(defaultIsAChoice("T1", keywords));
  EXPECT_TRUE(defaultIsAChoice("t2a", keywords));
  EXPECT_FALSE(defaultIsAChoice("T2", keywords));
  EXPECT_FALSE(defaultIsAChoice("", keywords));
  EXPECT_EQ(defaultNotAChoiceWords("WatermarkText", "T\n9"),
            "the queue's default WatermarkText \"T\\x0A9\" is none of its choices");
}

TEST(WatermarkLines, SettingsPathsMustBeAbsoluteAndFitAQuotedPpdValue) {
  EXPECT_FALSE(settingsPathProblem("/etc/cups/watermark/text.plist"));
  EXPECT_FALSE(settingsPathProblem("/srv/water marks/text.plist"));
  EXPECT_FALSE(settingsPathProblem("/" + std::string(225, 'p')));  // a line of 255 bytes
  EXPECT_TRUE(settingsPathProblem(""));
  EXPECT_TRUE(settingsPathProblem("text.plist"));
  EXPECT_TRUE(settingsPathProblem("/etc/\"quoted\".plist"));
  EXPECT_TRUE(settingsPathProblem("/etc/new\nline.plist"));
  EXPECT_TRUE(settingsPathProblem("/etc/<2F>.plist"));
  EXPECT_TRUE(settingsPathProblem("/etc/\xC3\xA9t\xC3\xA9.plist"));
  EXPECT_TRUE(settingsPathProblem("/" + std::string(226, 'p')));
  const Result<SettingsPath> bad = SettingsPath::of("/etc/a\"b");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), Error::settingsPathUnfit);
  EXPECT_EQ(bad.failure().words(),
            "settings path \"/etc/a\"b\": a PPD can only hold a path of printable ASCII "
            "characters other than \", < and >");
  EXPECT_EQ(SettingsPath::of("/srv/text.plist")->str(), "/srv/text.plist");
  EXPECT_EQ(SettingsPath::queueText().str(), kQueueTextSettingsPath);
}

}  // namespace
}  // namespace wm
