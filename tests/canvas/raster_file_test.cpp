/*
 * Checks what writeRasterFile leaves on disk: exact bytes, length, kind of file and permissions,
 * and what remains after a failure. Each test works in its own TempDir, so counting the folder's
 * entries also shows whether anything extra was left there. A raster file is a 12-byte header,
 * holding width, height and width again, followed by one byte per pixel. The expected headers come
 * from rasterHeader, whose own bytes are pinned by literal values in two of the tests.
 */
#include "canvas/raster_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/status_printing.h"
#include "support/temp_dir.h"

namespace wm {
namespace {

using test::readBytes;
using test::TempDir;
using test::writeBytes;

std::vector<std::uint8_t> header(std::int32_t w, std::int32_t h) {
  const auto bytes = rasterHeader(w, h);
  return {bytes.begin(), bytes.end()};
}

int entriesIn(const std::filesystem::path& dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// 12 header bytes plus 3 * 2 pixels of 255 make 18.
TEST(RasterFile, WhiteThreeByTwoIsEighteenBytes) {
  TempDir dir;
  const std::string path = dir.file("watermark");
  const GrayCanvas canvas = createGrayCanvas(3, 2).value();
  ASSERT_TRUE(writeRasterFile(&canvas, 3, 2, path).ok());
  const std::vector<std::uint8_t> expected = {3, 0, 0, 0,   2,   0,   0,   0,   3,
                                              0, 0, 0, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(readBytes(path), expected);
  EXPECT_EQ(entriesIn(dir.path()), 1);  // no temporary file left behind
}

TEST(RasterFile, HeaderIsLittleEndianSigned) {
  EXPECT_EQ(header(0x01020304, -2),
            (std::vector<std::uint8_t>{4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}));
}

TEST(RasterFile, ReplacesALongerFileWithTheNewLength) {
  TempDir dir;
  const std::string path = dir.file("watermark");
  // The old file is far longer than the new one, so writing over it without cutting it would leave
  // 5000 bytes instead of 18.
  writeBytes(path, std::string(5000, 'x'));
  const GrayCanvas canvas = createGrayCanvas(3, 2).value();
  ASSERT_TRUE(writeRasterFile(&canvas, 3, 2, path).ok());
  EXPECT_EQ(readBytes(path).size(), 18u);
}

TEST(RasterFile, HeaderAloneWithoutAPage) {
  TempDir dir;
  const std::string path = dir.file("watermark");
  struct Case {
    std::int32_t w;
    std::int32_t h;
  } cases[] = {{0, 0}, {760, 0}, {0, 550}};
  for (const Case& c : cases) {
    // With a zero width or height there are no pixels to read, so a null canvas is allowed and
    // just the 12 header bytes are written.
    ASSERT_TRUE(writeRasterFile(nullptr, c.w, c.h, path).ok());
    EXPECT_EQ(readBytes(path), header(c.w, c.h));
  }
}

TEST(RasterFile, PlantedLinkIsReplacedNotFollowed) {
  TempDir dir;
  const std::string victim = dir.file("victim");
  const std::string path = dir.file("watermark");
  writeBytes(victim, "precious");
  ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  const GrayCanvas canvas = createGrayCanvas(3, 2).value();
  ASSERT_TRUE(writeRasterFile(&canvas, 3, 2, path).ok());
  EXPECT_EQ(readBytes(victim), std::vector<std::uint8_t>({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(readBytes(path).size(), 18u);
}

TEST(RasterFile, FailureLeavesTheEarlierFileAndNoTemporaryFile) {
  TempDir dir;
  // A directory at the path cannot be replaced by a file.
  const std::string blocked = dir.file("watermark");
  std::filesystem::create_directory(blocked);
  const GrayCanvas canvas = createGrayCanvas(3, 2).value();
  EXPECT_EQ(writeRasterFile(&canvas, 3, 2, blocked), Status(Error::fileNotWritten));
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
  // The one entry is the blocking directory itself; a leftover temporary file would make two.
  EXPECT_EQ(entriesIn(dir.path()), 1);
  // A folder that does not exist: nothing can be created.
  EXPECT_EQ(writeRasterFile(&canvas, 3, 2, dir.file("missing/watermark")),
            Status(Error::fileNotWritten));
}

TEST(RasterFile, NewFileHasOrdinaryPermissions) {
  TempDir dir;
  const std::string path = dir.file("watermark");
  // The mask is process-wide, so it is fixed for the write and then put back. With 022, ordinary
  // permissions are 0666 & ~022 = 0644.
  const mode_t old = umask(022);
  const GrayCanvas canvas = createGrayCanvas(3, 2).value();
  ASSERT_TRUE(writeRasterFile(&canvas, 3, 2, path).ok());
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace wm
