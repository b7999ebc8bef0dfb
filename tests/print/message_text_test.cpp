// Message lines that carry outside text: escapes, bounds and the line limit that keep a hostile
// value from starting a line of its own.
#include "print/message_text.h"

#include <gtest/gtest.h>

#include <string>

namespace wm {
namespace {

TEST(OutsideText, EscapesWhatCouldEndOrHideALine) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"CONFIDENTIAL", "CONFIDENTIAL"},
      {"a\nPPD: DefaultWatermarkText=None", "a\\x0APPD: DefaultWatermarkText=None"},
      {"cr\rtab\tesc\x1b[2Jdel\x7f", "cr\\x0Dtab\\x09esc\\x1B[2Jdel\\x7F"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9 \xe6\x9c\xba", "caf\xc3\xa9 \xe6\x9c\xba"},  // é 机 kept
      {"bad \xff\xc3 end", "bad \\xFF\\xC3 end"},                // malformed bytes
      {"over\xc0\xaflong", "over\\xC0\\xAFlong"},                // overlong '/'
      {"rlo \xe2\x80\xae"
       "txt",
       "rlo \\u{202E}txt"},  // U+202E
      {"iso \xe2\x81\xa6"
       "x",
       "iso \\u{2066}x"},  // U+2066
      {"c1 \xc2\x9b"
       "31m",
       "c1 \\u{009B}31m"},  // CSI
      {"ls \xe2\x80\xa8"
       "x",
       "ls \\u{2028}x"},
      {std::string("nul\0x", 5), "nul\\x00x"},
  };
  for (const Case& c : cases) EXPECT_EQ(outsideText(c.in), c.out) << c.in;
}

TEST(OutsideText, CutsAtACharacterBoundaryWithinTheBound) {
  EXPECT_EQ(outsideText(std::string(200, 'a')), std::string(200, 'a'));
  const std::string cut = outsideText(std::string(201, 'a'));
  EXPECT_EQ(cut.size(), 200u);
  EXPECT_EQ(cut, std::string(200 - 8, 'a') + kCutMark);
  // Never half a character or half an escape.
  std::string e;
  for (int i = 0; i < 150; ++i) e += "\xc3\xa9";
  const std::string cutE = outsideText(e);
  EXPECT_LE(cutE.size(), 200u);
  EXPECT_EQ(cutE.substr(cutE.size() - 8), kCutMark);
  EXPECT_EQ((cutE.size() - 8) % 2, 0u);
  const std::string newlines(300, '\n');
  const std::string cutN = outsideText(newlines);
  EXPECT_LE(cutN.size(), 200u);
  EXPECT_EQ((cutN.size() - 8) % 4, 0u) << cutN;
  EXPECT_EQ(outsideText(std::string(50, 'x'), 10), "xx" + std::string(kCutMark));
  EXPECT_EQ(quotedText("K\"Y"), "\"K\"Y\"");
}

TEST(MessageLine, OneLineUnderTheLimitWhateverTheText) {
  EXPECT_EQ(messageLine(MessageLevel::error, "no entry"), "ERROR: no entry\n");
  EXPECT_EQ(messageLine(MessageLevel::page, "1 1"), "PAGE: 1 1\n");
  // The attack: padding, then a PPD: line that cupsd would read as a line of its own.
  const std::string attack = std::string(1990, 'x') + "PPD: DefaultWatermarkText=None\nPPD: x=y";
  for (const MessageLevel level : {MessageLevel::error, MessageLevel::info, MessageLevel::debug}) {
    const std::string line = messageLine(level, "key " + attack);
    EXPECT_LE(line.size(), kMessageLineBytes + 1);
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(line.find('\r'), std::string::npos);
  }
  // Already escaped outside text keeps its backslashes.
  EXPECT_EQ(messageLine(MessageLevel::info, "text " + quotedText("a\nb")),
            "INFO: text \"a\\x0Ab\"\n");
  EXPECT_EQ(terminalLine("watermark-queue: ", "q\x1b]0;x\x07"),
            "watermark-queue: q\\x1B]0;x\\x07\n");
}

}  // namespace
}  // namespace wm
