#include "settings/placement.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <filesystem>
#include <string>

#include "settings/binary_plist_builder.h"
#include "support/status_printing.h"
#include "support/temp_dir.h"

namespace wm {

bool operator==(const ImagePlacement& a, const ImagePlacement& b) {
  return a.scaleVal == b.scaleVal && a.offsetfrom == b.offsetfrom && a.hOffset == b.hOffset &&
         a.vOffset == b.vOffset;
}

void PrintTo(const ImagePlacement& p, std::ostream* out) {
  *out << "{" << p.scaleVal << ", " << p.offsetfrom << ", " << p.hOffset << ", " << p.vOffset
       << "}";
}

void PrintTo(PlacementSource source, std::ostream* out) { *out << placementSourceName(source); }

namespace {

std::string text(const std::array<char, kHandoffBytes>& bytes) {
  return std::string(bytes.data(), bytes.size());
}

std::string pictureSettings(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body +
         "\n</dict>\n</plist>\n";
}

TEST(HandoffText, FormatsTheExampleIn128Bytes) {
  const std::array<char, kHandoffBytes> bytes = formatHandoff({50, 2, 10, -5});
  const std::string expected = "scaleVal=50 offsetfrom=2 hOffset=10 vOffset=-5";
  ASSERT_EQ(expected.size(), 46u);
  EXPECT_EQ(text(bytes), expected + std::string(82, '\0'));
}

TEST(HandoffText, LongestTextStillEndsInAZeroByte) {
  const std::array<char, kHandoffBytes> bytes =
      formatHandoff({INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN});
  const std::string expected =
      "scaleVal=-2147483648 offsetfrom=-2147483648 hOffset=-2147483648 vOffset=-2147483648";
  ASSERT_EQ(expected.size(), 83u);
  EXPECT_EQ(text(bytes), expected + std::string(45, '\0'));
}

TEST(HandoffText, ParsesEachKeysFirstOccurrence) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<ImagePlacement> placement;
  };
  const std::string padded = std::string(120, ' ') + "scaleVal=1 offsetfrom=2 hOffset=3 vOffset=4";
  const Case cases[] = {
      {"the example", "scaleVal=50 offsetfrom=2 hOffset=10 vOffset=-5" + std::string(82, '\0'),
       ImagePlacement{50, 2, 10, -5}},
      {"keys in another order", "vOffset=3 scaleVal=70 hOffset=1 offsetfrom=9",
       ImagePlacement{70, 9, 1, 3}},
      {"first occurrence wins", "scaleVal=1 scaleVal=2 offsetfrom=3 hOffset=4 vOffset=5",
       ImagePlacement{1, 3, 4, 5}},
      {"atoi values", "scaleVal=  +12kg offsetfrom=x hOffset=-0 vOffset=99999999999",
       ImagePlacement{12, 0, 0, INT32_MAX}},
      {"missing key", "scaleVal=50 offsetfrom=2 hOffset=10", std::nullopt},
      {"key spelled in another case", "scaleval=50 offsetfrom=2 hOffset=10 vOffset=1",
       std::nullopt},
      {"empty", "", std::nullopt},
      {"zero bytes only", std::string(128, '\0'), std::nullopt},
      {"text after a zero byte is not read",
       std::string("scaleVal=50 offsetfrom=2 hOffset=10", 35) + '\0' + " vOffset=1", std::nullopt},
      {"text after 128 bytes is not read", padded, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseHandoff(c.bytes), c.placement) << c.name;
}

TEST(HandoffText, FormatAndParseRoundTrip) {
  const ImagePlacement placements[] = {
      {100, 0, 0, 0}, {-1, 10, -300, 300}, {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}};
  for (const ImagePlacement& p : placements) {
    const std::array<char, kHandoffBytes> bytes = formatHandoff(p);
    EXPECT_EQ(parseHandoff(std::string_view(bytes.data(), bytes.size())), p);
  }
}

// The placement decisions alone; the hand-off file's reading, writing and deleting, and the wait,
// are the pass's and tested with it.
class PlacementDecisionTest : public ::testing::Test {
 protected:
  PlacementDecisionTest() {
    settingsPath_ = dir_.file("BmpInfo.plist");
    test::writeBytes(settingsPath_,
                     pictureSettings("<key>/pictures/logo.png</key><array><string>50</string>"
                                     "<string>2</string><string>10</string><string>-5</string>"
                                     "</array>"
                                     "<key>/pictures/short.png</key><array><string>50</string>"
                                     "<string>2</string><string>10</string></array>"
                                     "<key>/pictures/typed.png</key><array><integer>70</integer>"
                                     "<real>9.9</real><string>1</string><string>3</string>"
                                     "<string>extra</string></array>"
                                     "<key>/pictures/wrong.png</key><array><string>70</string>"
                                     "<string>9</string><dict/><string>3</string></array>"));
    settings_ = loadSettingsFile(settingsPath_);
  }

  test::TempDir dir_;
  std::string settingsPath_;
  SettingsFile settings_;
};

TEST_F(PlacementDecisionTest, UsableEntriesNeedFourIntegers) {
  const PlacementDecision logo = decideFromSettings(settings_, "/pictures/logo.png");
  EXPECT_EQ(logo.placement, (ImagePlacement{50, 2, 10, -5}));
  EXPECT_EQ(logo.source, PlacementSource::settingsEntry);
  EXPECT_TRUE(logo.why.ok());
  const PlacementDecision typed = decideFromSettings(settings_, "/pictures/typed.png");
  EXPECT_EQ(typed.placement, (ImagePlacement{70, 9, 1, 3}));
  EXPECT_EQ(typed.source, PlacementSource::settingsEntry);

  struct Case {
    const char* key;
    Status why;
  } cases[] = {{"/pictures/short.png", Error::entryTooShort},
               {"/pictures/wrong.png", Error::entryTooShort},
               {"/pictures/none.png", Error::noEntry},
               {"/PICTURES/LOGO.PNG", Error::noEntry},
               {"/pictures/\xC3.png", Error::keyNotUtf8}};
  for (const Case& c : cases) {
    const PlacementDecision none = decideFromSettings(settings_, c.key);
    EXPECT_EQ(none.placement, (ImagePlacement{100, 0, 0, 0})) << c.key;
    EXPECT_EQ(none.source, PlacementSource::noEntry) << c.key;
    EXPECT_EQ(none.why, c.why) << c.key;
  }
  const PlacementDecision absent =
      decideFromSettings(loadSettingsFile(dir_.file("absent.plist")), "/pictures/logo.png");
  EXPECT_EQ(absent.source, PlacementSource::noEntry);
  EXPECT_EQ(absent.why, Status(Error::fileMissing));
}

// The hand-off text carries the placement as the fields read it: saturated, never wrapped.
TEST_F(PlacementDecisionTest, HandoffCarriesSaturatedIntegers) {
  const std::string expected =
      "scaleVal=2147483647 offsetfrom=2147483647 hOffset=-2147483648 vOffset=-2147483648";
  const std::string xml = dir_.file("huge.plist");
  test::writeBytes(xml, pictureSettings("<key>/pictures/huge.png</key><array>"
                                        "<integer>18446744073709551615</integer>"
                                        "<integer>9223372036854775808</integer>"
                                        "<integer>-99999999999999999999</integer>"
                                        "<integer>-9223372036854775809</integer></array>"));
  test::BinaryPlistBuilder b;
  const std::uint64_t key = b.ascii("/pictures/huge.png");
  const std::uint64_t array = b.array({b.integer128(0, UINT64_MAX), b.integer128(0, 1ull << 63),
                                       b.integer128(0xFFFFFFFFFFFFFFFAull, 0x9438A1D29CF00001ull),
                                       b.integer128(UINT64_MAX, (1ull << 63) - 1)});
  const std::string binary = dir_.file("huge-binary.plist");
  test::writeBytes(binary, b.build(b.dict({key}, {array})));

  const ImagePlacement saturated{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const std::string& path : {xml, binary}) {
    const PlacementDecision decided =
        decideFromSettings(loadSettingsFile(path), "/pictures/huge.png");
    EXPECT_EQ(decided.source, PlacementSource::settingsEntry) << path;
    EXPECT_EQ(decided.placement, saturated) << path;
    const std::array<char, kHandoffBytes> bytes = formatHandoff(decided.placement);
    EXPECT_EQ(text(bytes), expected + std::string(kHandoffBytes - expected.size(), '\0')) << path;
    // The next pass reads back exactly that placement.
    EXPECT_EQ(readingOfHandoff(text(bytes)).placement, saturated) << path;
  }
}

TEST(HandoffReadingTest, FileFailuresAndIncompleteTextsGiveTheDefault) {
  struct Case {
    const char* name;
    Result<std::string> file;
    Status status;
    PlacementSource source;
    ImagePlacement placement;
  };
  const Case cases[] = {
      {"written",
       std::string("scaleVal=50 offsetfrom=2 hOffset=10 vOffset=-5"),
       Status(),
       PlacementSource::handoffFile,
       {50, 2, 10, -5}},
      {"missing",
       Error::fileMissing,
       Error::fileMissing,
       PlacementSource::noHandoffFile,
       {100, 1, 0, 0}},
      {"link",
       Error::fileIsLink,
       Error::fileIsLink,
       PlacementSource::noHandoffFile,
       {100, 1, 0, 0}},
      {"lacks a key",
       std::string("scaleVal=50 offsetfrom=2 hOffset=10"),
       Error::handoffIncomplete,
       PlacementSource::incompleteHandoff,
       {100, 1, 0, 0}},
      {"empty",
       std::string(),
       Error::handoffIncomplete,
       PlacementSource::incompleteHandoff,
       {100, 1, 0, 0}},
      {"zero bytes",
       std::string(128, '\0'),
       Error::handoffIncomplete,
       PlacementSource::incompleteHandoff,
       {100, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    const HandoffReading reading = readingOfHandoff(c.file);
    EXPECT_EQ(reading.status, c.status) << c.name;
    const PlacementDecision decision = decideFromHandoff(reading);
    EXPECT_EQ(decision.source, c.source) << c.name;
    EXPECT_EQ(decision.placement, c.placement) << c.name;
    EXPECT_EQ(decision.why, c.status) << c.name;
  }
  // Only the first 128 bytes count.
  EXPECT_EQ(readingOfHandoff(std::string(200, 'x')).bytes.size(), kHandoffBytes);
}

}  // namespace
}  // namespace wm
