/*
 * Checks the import rules that do not belong to one format: which files are refused before
 * decoding, how the format is recognised, and how large a side may be. Inputs are files in a
 * temporary folder or pictures whose headers claim more than their data holds. Results come in two
 * stages, a description (`status`) and then the pixels (`decoded`, `picture`), and many cases
 * expect the first to succeed while the second fails.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "picture_import/import_helpers.h"

namespace wm {
namespace {

using test::Bytes;

// One white and one black RGB pixel. It is a complete PNG, so the tests can change its length,
// name or claimed size and know that the change alone causes the result.
Bytes smallPng() {
  test::PngFile file;
  file.width = 2;
  file.height = 1;
  file.rows = {Bytes{255, 255, 255, 0, 0, 0}};
  return test::encodePng(file);
}

TEST(ImportPicture, RefusesWhatIsNotAReadablePicture) {
  test::TempDir dir;
  ::mkfifo(dir.file("fifo").c_str(), 0600);
  test::writeBytes(dir.file("empty"), "");
  test::writeBytes(dir.file("text"), "just some words, no picture");
  // The empty name stands for the folder itself. The FIFO has no writer, so an importer that
  // opened it for ordinary blocking reading would hang here instead of failing.
  const std::pair<std::string, Error> cases[] = {
      {"missing", Error::fileMissing},       {"", Error::fileNotRegular},
      {"fifo", Error::fileNotRegular},       {"empty", Error::pictureUnknownFormat},
      {"text", Error::pictureUnknownFormat},
  };
  for (const auto& [name, code] : cases) {
    SCOPED_TRACE(name);
    const test::Imported result =
        test::importFile(name.empty() ? dir.path().string() : dir.file(name));
    EXPECT_EQ(test::outcomeOf(result.status), code);
    EXPECT_EQ(result.picture, nullptr);
    EXPECT_EQ(result.format, "");
    EXPECT_FALSE(result.problem.empty());
  }
}

TEST(ImportPicture, RefusesAFileOverTwoGigabytesWithoutReadingIt) {
  test::TempDir dir;
  const Bytes png = smallPng();
  test::writeBytes(dir.file("huge"), std::string(png.begin(), png.end()));
  // Grows the file to 2147483649 bytes, one more than the limit. The valid PNG at its start means
  // that the refusal can come from the size alone.
  ASSERT_EQ(::truncate(dir.file("huge").c_str(), (off_t{2} << 30) + 1), 0);  // sparse
  const test::Imported result = test::importFile(dir.file("huge"));
  EXPECT_EQ(test::outcomeOf(result.status), Error::fileTooLarge);
  EXPECT_NE(result.problem.find("2 GiB"), std::string::npos) << result.problem;
}

TEST(ImportPicture, FindsTheFormatFromTheContentNotTheName) {
  test::TempDir dir;
  const Bytes png = smallPng();
  test::writeBytes(dir.file("picture.bmp"), std::string(png.begin(), png.end()));
  const test::Imported result = test::importFile(dir.file("picture.bmp"));
  EXPECT_DECODED(result, 2, 1);
  EXPECT_EQ(result.format, "PNG");
  EXPECT_EQ(test::grayAt(result, 0, 0), 255);
  EXPECT_EQ(test::grayAt(result, 1, 0), 0);
  EXPECT_TRUE(result.picture->alpha.empty());
  EXPECT_TRUE(result.problem.empty());
}

// A header alone (or with too little pixel data) is enough to refuse a side above 32767; a side
// of 32767 is described, and the missing pixels only leave the picture undecoded.
struct SideCase {
  const char* name;
  Bytes bytes;
  test::Outcome status;
  // Whether a picture pointer is expected, kept apart from `status` because a header can be
  // described while its pixels are absent.
  bool decoded;
};

// The signed sizes go into the header as given, including zero and negative ones. A 24-bit row of
// width 32767 takes 98301 bytes, padded to 98304, so 12 bytes cannot fill it.
Bytes bmpHeader(std::int32_t width, std::int32_t height) {
  test::BmpFile file;
  file.width = width;
  file.height = height;
  file.pixels = Bytes(12, 0x80);  // far from enough rows
  return test::buildBmp(file);
}

// The frame stays 1 x 1 whatever the screen claims. Its data is therefore complete, and the
// 32767-wide screen decodes where the other formats at that width do not.
Bytes gifWithScreen(int width, int height) {
  test::GifFile file;
  file.screenWidth = width;
  file.screenHeight = height;
  file.colors = {{0, 0, 0}, {255, 255, 255}};
  file.indexes = {0};
  return test::encodeGif(file);
}

TEST(ImportPicture, DescribesSidesUpTo32767AndNoMore) {
  test::JpegFile jpeg;
  jpeg.samples = Bytes(8 * 8 * 3, 200);
  const Bytes smallJpeg = test::encodeJpeg(jpeg);
  // The limit lies between 32767 and 32768 and applies to width and height alike. For a top-down
  // BMP it must be tested on the magnitude, since -32768 is below any signed upper bound. 225000
  // squared is 50625000000, which does not fit in 32 bits, and 2^31 turns negative if read as a
  // signed 32-bit number. The resized PNGs keep a correct CRC, so their size is what gets refused.
  const std::vector<SideCase> cases = {
      {"BMP 32767", bmpHeader(32767, 1), test::kDescribed, false},
      {"BMP 32768 wide", bmpHeader(32768, 1), Error::pictureBadSize, false},
      {"BMP 32768 tall", bmpHeader(1, 32768), Error::pictureBadSize, false},
      {"BMP -32768 top-down", bmpHeader(1, -32768), Error::pictureBadSize, false},
      {"BMP width 0", bmpHeader(0, 1), Error::pictureBadSize, false},
      {"BMP negative width", bmpHeader(-5, 1), Error::pictureBadSize, false},
      {"PNG 32767", test::pngWithSize(smallPng(), 32767, 1), test::kDescribed, false},
      {"PNG 32768", test::pngWithSize(smallPng(), 32768, 1), Error::pictureBadSize, false},
      {"PNG 225000 square", test::pngWithSize(smallPng(), 225000, 225000), Error::pictureBadSize,
       false},
      {"PNG 2^31", test::pngWithSize(smallPng(), 0x80000000u, 1), Error::pictureBadSize, false},
      {"JPEG 32767", test::jpegWithSize(smallJpeg, 32767, 8), test::kDescribed, false},
      {"JPEG 32768", test::jpegWithSize(smallJpeg, 8, 32768), Error::pictureBadSize, false},
      {"GIF 32767", gifWithScreen(32767, 1), test::kDescribed, true},
      {"GIF 32768", gifWithScreen(1, 32768), Error::pictureBadSize, false},
      {"GIF 0", gifWithScreen(0, 1), Error::pictureBadSize, false},
  };
  for (const SideCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Imported result = test::importBytes(c.bytes);
    EXPECT_EQ(test::outcomeOf(result.status), c.status) << result.problem;
    EXPECT_EQ(result.picture != nullptr, c.decoded) << result.problem;
    // The format is known even when the size is refused.
    EXPECT_FALSE(result.format.empty());
  }
}

// Unlike the header-only cases, these files hold their whole row, so the accepted one is decoded
// and its last column, 32766, can be checked. Both widths use the same path, and each file is
// imported before the next one replaces it.
TEST(ImportPicture, TiffSidesUpTo32767AndNoMore) {
  test::TempDir dir;
  for (const std::uint32_t width : {32767u, 32768u}) {
    test::TiffFile file;
    file.width = width;
    file.samplesPerPixel = 1;
    file.photometric = 1;  // min is black
    file.samples = Bytes(width, 90);
    ASSERT_TRUE(test::writeTiff(dir.file("wide.tif"), file));
    const test::Imported result = test::importFile(dir.file("wide.tif"));
    if (width == 32767) {
      EXPECT_DECODED(result, 32767, 1);
      EXPECT_EQ(test::grayAt(result, 32766, 0), 90);
    } else {
      EXPECT_EQ(test::outcomeOf(result.status), Error::pictureBadSize);
    }
  }
}

TEST(ImportPicture, LargePicturesAreDecodedAndCutShortOnesRefusedByTheirData) {
  // 24-bit BMP of 32767 x 8193 (more than 2^28 pixels) whose pixel data is missing: described,
  // and refused as cut short, not for its size.
  const test::Imported result = test::importBytes(bmpHeader(32767, 8193));
  // 32767 x 8193 is 268460031 pixels, just over 2^28 = 268435456; one row fewer would give
  // 268427264 and stay below it.
  EXPECT_TRUE(result.status.ok()) << result.problem;
  EXPECT_EQ(result.picture, nullptr);
  EXPECT_EQ(result.info.width, 32767u);
  EXPECT_EQ(result.info.height, 8193u);
  // The failure belongs to the decoding, so importFile takes `problem` from there, the description
  // having succeeded.
  EXPECT_EQ(test::outcomeOf(result.decoded), Error::pictureBadData);
  EXPECT_NE(result.problem.find("cut short"), std::string::npos) << result.problem;
}

}  // namespace
}  // namespace wm
