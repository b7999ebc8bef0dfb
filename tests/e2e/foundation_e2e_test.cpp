// The program from arguments to raster file: modes, pages, statuses, and the raster file written
// whole or not at all whatever sits at its path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/pass_runner.h"

namespace wm::test {
namespace {

namespace fs = std::filesystem;

// Truncates whatever the file held. The stream closes on return, so the bytes are written out
// before the pass starts.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::vector<std::uint8_t> asBytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(EndToEnd, TextPassWritesAWhitePageToTheModesFile) {
  REQUIRE_PRIVATE_TMP();
  struct Case {
    const char* mode;
    // The one file the mode may leave: mode 1 writes watermark, modes 3 and 7 write watermark_r.
    const char* file;
  } cases[] = {{"1", "watermark"}, {"3", "watermark_r"}, {"7", "watermark_r"}};
  for (const Case& c : cases) {
    const PassRun run = runWatermark({"NO SUCH ENTRY", "800", "600", "/nonexistent.plist", c.mode});
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.names(), std::vector<std::string>{c.file});  // nothing else left in /tmp
    const Raster raster = parseRaster(run.bytes(c.file));
    ASSERT_TRUE(raster.valid);
    EXPECT_EQ(raster.width, 800);
    EXPECT_EQ(raster.height, 600);
    // One byte per pixel, 255 being white. A text pass keeps the full 800 x 600 page, whereas a
    // 1000 x 800 picture pass yields 760 x 550.
    EXPECT_EQ(raster.pixels, std::vector<std::uint8_t>(800 * 600, 255));
  }
}

TEST(EndToEnd, TextPassWithoutAPageWritesNothing) {
  REQUIRE_PRIVATE_TMP();
  const std::vector<std::vector<std::string>> cases = {
      {"T", "0", "600", "/nonexistent.plist", "1"},
      {"T", "800", "-5", "/nonexistent.plist", "1"},
      {"T", "1"},  // the mode doubles as the width; the height is absent
      {"1"},       // the mode alone
  };
  for (const auto& args : cases) {
    const PassRun run = runWatermark(args);
    ASSERT_TRUE(run.ran);
    // A missing page is not an error for a text pass: it ends with 0, and the empty /tmp is what
    // tells it from a drawn page.
    EXPECT_EQ(run.status, 0) << args.size();
    EXPECT_TRUE(run.names().empty()) << args.size();
  }
}

TEST(EndToEnd, TooLargeAPageFailsWithStatusTwoAndKeepsTheEarlierFile) {
  REQUIRE_PRIVATE_TMP();
  PassRunOptions options;
  options.prepareTmp = [](const fs::path& tmp) { writeFile(tmp / "watermark", "earlier"); };
  // 46341 is the smallest square side whose pixel count overflows a signed 32-bit int: 46341 x
  // 46341 = 2147488281, against a maximum of 2147483647, while 46340 x 46340 still fits.
  const PassRun run = runWatermark({"T", "46341", "46341", "/nonexistent.plist", "1"}, options);
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.bytes("watermark"), asBytes("earlier"));
}

TEST(EndToEnd, FullDiskFailsWithStatusTwoAndLeavesNoPartialFile) {
  REQUIRE_PRIVATE_TMP();
  PassRunOptions options;
  // The page needs 4960 x 7016 = 34799360 bytes, far beyond one megabyte, so space runs out during
  // the write, while the short earlier file still fits.
  options.tmpfsSize = "1m";
  options.prepareTmp = [](const fs::path& tmp) { writeFile(tmp / "watermark", "earlier"); };
  const PassRun run = runWatermark({"T", "4960", "7016", "/nonexistent.plist", "1"}, options);
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.status, 2);
  // A leftover temporary file would show up as a second name here.
  EXPECT_EQ(run.names(), std::vector<std::string>{"watermark"});
  EXPECT_EQ(run.bytes("watermark"), asBytes("earlier"));
}

TEST(EndToEnd, PlantedLinksAreReplacedNeverFollowed) {
  REQUIRE_PRIVATE_TMP();
  InputDir outside;
  const std::string victim = outside.write("victim", "precious");
  PassRunOptions options;
  options.prepareTmp = [&victim](const fs::path& tmp) {
    writeFile(tmp / "inside-victim", "also precious");
    fs::create_symlink(victim, tmp / "watermark");
    // The target is spelled as the program sees it, under /tmp, because the link is resolved
    // inside the private mount and not through the path in tmp.
    fs::create_symlink("/tmp/inside-victim", tmp / "watermark_r");
    fs::create_symlink("/tmp/nowhere", tmp / ".watermark.AAAAAA");  // a guessed temporary name
  };
  const PassRun first = runWatermark({"T", "30", "20", "/nonexistent.plist", "1"}, options);
  ASSERT_TRUE(first.ran);
  EXPECT_EQ(first.status, 0);
  EXPECT_FALSE(first.isLink("watermark"));
  // A 30 x 20 page has 600 pixels. Reading them from the entry itself shows that the raster took
  // the link's place.
  EXPECT_EQ(parseRaster(first.bytes("watermark")).pixels, std::vector<std::uint8_t>(600, 255));
  std::ifstream in(victim);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "precious");

  // Mode 3 writes watermark_r, so this run meets the link that points inside /tmp. Reusing options
  // plants the same files and links again.
  const PassRun second = runWatermark({"T", "30", "20", "/nonexistent.plist", "3"}, options);
  ASSERT_TRUE(second.ran);
  EXPECT_EQ(second.status, 0);
  EXPECT_FALSE(second.isLink("watermark_r"));
  EXPECT_EQ(second.bytes("inside-victim"), asBytes("also precious"));
}

TEST(EndToEnd, AFolderAtTheRasterPathCannotBeReplaced) {
  REQUIRE_PRIVATE_TMP();
  PassRunOptions options;
  options.prepareTmp = [](const fs::path& tmp) { fs::create_directory(tmp / "watermark"); };
  const PassRun run = runWatermark({"T", "30", "20", "/nonexistent.plist", "1"}, options);
  ASSERT_TRUE(run.ran);
  // Even an empty folder blocks the raster, with the same status 2 as a full disk.
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(fs::is_directory(run.tmp / "watermark"));
  // The folder alone remains, so the failed pass has also removed any temporary file it made.
  EXPECT_EQ(run.names(), std::vector<std::string>{"watermark"});
}

TEST(EndToEnd, PictureThatCannotBeOpenedEndsWithStatusOneAndNoFile) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  const std::string notAPicture = input.write("notes.png", "this is text, not a picture");
  const std::vector<std::vector<std::string>> cases = {
      {"/nonexistent/logo.png", "1000", "800", "/nonexistent.plist", "2"},
      {notAPicture, "1000", "800", "/nonexistent.plist", "2"},
      {"", "1000", "800", "/nonexistent.plist", "2"},
  };
  for (const auto& args : cases) {
    const PassRun run = runWatermark(args);
    ASSERT_TRUE(run.ran);
    // Status 1 stands for a picture that cannot be used, apart from the 2 of a raster that cannot
    // be written. The page size is a usable one, so the picture decides.
    EXPECT_EQ(run.status, 1) << args[0];
    EXPECT_TRUE(run.names().empty()) << args[0];
  }
}

}  // namespace
}  // namespace wm::test
