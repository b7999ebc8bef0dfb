#include "settings/placement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include "settings/binary_plist_builder.h"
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
  const ImagePlacement placements[] = {{100, 0, 0, 0},
                                       {-1, 10, -300, 300},
                                       {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}};
  for (const ImagePlacement& p : placements) {
    const std::array<char, kHandoffBytes> bytes = formatHandoff(p);
    EXPECT_EQ(parseHandoff(std::string_view(bytes.data(), bytes.size())), p);
  }
}

// A private folder holding the hand-off path and the settings file, with a wait that only counts.
class ResolvePlacementTest : public ::testing::Test {
 protected:
  ResolvePlacementTest() {
    seams_.handoffPath = dir_.file("watermarkvalue");
    seams_.waitForHandoff = [this] { ++waits_; };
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
  }

  ResolvedPlacement resolve(std::int32_t mode, const std::string& key) {
    return resolvePlacement(mode, key, settingsPath_, seams_);
  }
  std::string handoff() const { return seams_.handoffPath; }
  bool handoffExists() const {
    struct stat info {};
    return ::lstat(handoff().c_str(), &info) == 0;
  }

  test::TempDir dir_;
  PlacementSeams seams_;
  std::string settingsPath_;
  int waits_ = 0;
};

TEST_F(ResolvePlacementTest, ModeTwoThenModeFourHandsThePlacementOn) {
  const ResolvedPlacement written = resolve(2, "/pictures/logo.png");
  EXPECT_EQ(written.placement, (ImagePlacement{50, 2, 10, -5}));
  EXPECT_EQ(written.source, PlacementSource::settingsEntry);
  EXPECT_TRUE(written.handoffWritten);
  EXPECT_EQ(waits_, 0);
  const std::vector<std::uint8_t> bytes = test::readBytes(handoff());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "scaleVal=50 offsetfrom=2 hOffset=10 vOffset=-5" + std::string(82, '\0'));

  // The reader needs no key and no settings file.
  const ResolvedPlacement read = resolvePlacement(4, "", dir_.file("absent.plist"), seams_);
  EXPECT_EQ(read.placement, (ImagePlacement{50, 2, 10, -5}));
  EXPECT_EQ(read.source, PlacementSource::handoffFile);
  EXPECT_EQ(waits_, 1);
  EXPECT_FALSE(handoffExists());
}

TEST_F(ResolvePlacementTest, EveryModeButTwoReadsTheHandoffFile) {
  for (const std::int32_t mode : {0, 4, 6, -1, -2, 3}) {
    test::writeBytes(handoff(), "vOffset=3 scaleVal=70 hOffset=1 offsetfrom=9");
    const ResolvedPlacement read = resolve(mode, "/pictures/logo.png");
    EXPECT_EQ(read.placement, (ImagePlacement{70, 9, 1, 3})) << mode;
    EXPECT_EQ(read.source, PlacementSource::handoffFile) << mode;
    EXPECT_FALSE(handoffExists()) << mode;
  }
  EXPECT_EQ(waits_, 6);
}

TEST_F(ResolvePlacementTest, UsableEntriesNeedFourIntegers) {
  const ResolvedPlacement typed = resolve(2, "/pictures/typed.png");
  EXPECT_EQ(typed.placement, (ImagePlacement{70, 9, 1, 3}));
  EXPECT_EQ(typed.source, PlacementSource::settingsEntry);
  ASSERT_TRUE(handoffExists());
  ASSERT_EQ(::unlink(handoff().c_str()), 0);

  for (const char* key : {"/pictures/short.png", "/pictures/wrong.png", "/pictures/none.png",
                          "/PICTURES/LOGO.PNG"}) {
    const ResolvedPlacement none = resolve(2, key);
    EXPECT_EQ(none.placement, (ImagePlacement{100, 0, 0, 0})) << key;
    EXPECT_EQ(none.source, PlacementSource::noEntry) << key;
    EXPECT_FALSE(none.handoffWritten) << key;
    EXPECT_FALSE(handoffExists()) << key;
  }
}

// The hand-off file carries the placement as the fields read it: saturated, never wrapped.
TEST_F(ResolvePlacementTest, HandoffCarriesSaturatedIntegers) {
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

  for (const std::string& path : {xml, binary}) {
    const ResolvedPlacement written = resolvePlacement(2, "/pictures/huge.png", path, seams_);
    EXPECT_EQ(written.source, PlacementSource::settingsEntry) << path;
    EXPECT_EQ(written.placement, (ImagePlacement{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}))
        << path;
    ASSERT_TRUE(written.handoffWritten) << path;
    const std::vector<std::uint8_t> bytes = test::readBytes(handoff());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              expected + std::string(kHandoffBytes - expected.size(), '\0'))
        << path;
    // The next pass reads back exactly that placement.
    EXPECT_EQ(resolve(4, "").placement,
              (ImagePlacement{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}));
  }
}

TEST_F(ResolvePlacementTest, ModeTwoWithoutEntryLeavesAnEarlierFileAlone) {
  const std::string earlier = "scaleVal=1 offsetfrom=2 hOffset=3 vOffset=4";
  test::writeBytes(handoff(), earlier);
  const ResolvedPlacement none = resolve(2, "/pictures/none.png");
  EXPECT_EQ(none.placement, (ImagePlacement{100, 0, 0, 0}));
  const std::vector<std::uint8_t> bytes = test::readBytes(handoff());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), earlier);

  const ResolvedPlacement absent =
      resolvePlacement(2, "/pictures/logo.png", dir_.file("absent.plist"), seams_);
  EXPECT_EQ(absent.source, PlacementSource::noEntry);
  EXPECT_EQ(absent.detail, "settings absent: no file at " + dir_.file("absent.plist"));
  const std::vector<std::uint8_t> still = test::readBytes(handoff());
  EXPECT_EQ(std::string(still.begin(), still.end()), earlier);
}

TEST_F(ResolvePlacementTest, MissingOrIncompleteHandoffGivesTheDefault) {
  const ResolvedPlacement missing = resolve(4, "");
  EXPECT_EQ(missing.placement, (ImagePlacement{100, 1, 0, 0}));
  EXPECT_EQ(missing.source, PlacementSource::noHandoffFile);

  for (const std::string& bytes : {std::string("scaleVal=50 offsetfrom=2 hOffset=10"),
                                   std::string(), std::string(128, '\0')}) {
    test::writeBytes(handoff(), bytes);
    const ResolvedPlacement incomplete = resolve(4, "");
    EXPECT_EQ(incomplete.placement, (ImagePlacement{100, 1, 0, 0}));
    EXPECT_EQ(incomplete.source, PlacementSource::incompleteHandoff);
    EXPECT_FALSE(handoffExists());
  }
  EXPECT_EQ(waits_, 4);
}

TEST_F(ResolvePlacementTest, ReaderNeverFollowsAPlantedLinkAndRemovesIt) {
  const std::string target = dir_.file("target");
  const std::string content = "scaleVal=7 offsetfrom=7 hOffset=7 vOffset=7";
  test::writeBytes(target, content);
  ASSERT_EQ(::symlink(target.c_str(), handoff().c_str()), 0);

  EXPECT_EQ(peekHandoffFile(handoff()).status, HandoffStatus::notRegular);
  const ResolvedPlacement read = resolve(4, "");
  EXPECT_EQ(read.placement, (ImagePlacement{100, 1, 0, 0}));
  EXPECT_EQ(read.source, PlacementSource::noHandoffFile);
  EXPECT_FALSE(handoffExists());
  const std::vector<std::uint8_t> kept = test::readBytes(target);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), content);
}

TEST_F(ResolvePlacementTest, WriterReplacesAPlantedLinkAndLeavesItsTarget) {
  const std::string target = dir_.file("target");
  test::writeBytes(target, "precious");
  ASSERT_EQ(::symlink(target.c_str(), handoff().c_str()), 0);

  const ResolvedPlacement written = resolve(2, "/pictures/logo.png");
  EXPECT_TRUE(written.handoffWritten);
  struct stat info {};
  ASSERT_EQ(::lstat(handoff().c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(test::readBytes(handoff()).size(), kHandoffBytes);
  const std::vector<std::uint8_t> kept = test::readBytes(target);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "precious");
}

TEST_F(ResolvePlacementTest, PipeAtTheHandoffPathDoesNotStallTheReader) {
  ASSERT_EQ(::mkfifo(handoff().c_str(), 0600), 0);
  const ResolvedPlacement read = resolve(4, "");
  EXPECT_EQ(read.placement, (ImagePlacement{100, 1, 0, 0}));
  EXPECT_EQ(read.source, PlacementSource::noHandoffFile);
  EXPECT_FALSE(handoffExists());
}

TEST_F(ResolvePlacementTest, UnwritableHandoffKeepsThePlacement) {
  seams_.handoffPath = dir_.file("no-such-folder/watermarkvalue");
  const ResolvedPlacement written = resolve(2, "/pictures/logo.png");
  EXPECT_EQ(written.placement, (ImagePlacement{50, 2, 10, -5}));
  EXPECT_EQ(written.source, PlacementSource::settingsEntry);
  EXPECT_FALSE(written.handoffWritten);
}

TEST_F(ResolvePlacementTest, PeekNeitherWaitsNorDeletes) {
  test::writeBytes(handoff(), "scaleVal=50 offsetfrom=2 hOffset=10 vOffset=-5");
  const HandoffReading reading = peekHandoffFile(handoff());
  EXPECT_EQ(reading.status, HandoffStatus::ok);
  EXPECT_EQ(reading.placement, (ImagePlacement{50, 2, 10, -5}));
  EXPECT_EQ(reading.bytes, "scaleVal=50 offsetfrom=2 hOffset=10 vOffset=-5");
  EXPECT_TRUE(handoffExists());
  EXPECT_EQ(waits_, 0);

  // Only the first 128 bytes are read.
  test::writeBytes(handoff(), std::string(200, 'x'));
  EXPECT_EQ(peekHandoffFile(handoff()).bytes.size(), kHandoffBytes);
  EXPECT_EQ(peekHandoffFile(handoff()).status, HandoffStatus::incomplete);
  EXPECT_EQ(peekHandoffFile(dir_.file("none")).status, HandoffStatus::missing);
  EXPECT_EQ(peekHandoffFile(dir_.path().string()).status, HandoffStatus::notRegular);
}

}  // namespace
}  // namespace wm
