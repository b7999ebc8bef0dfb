/*
 * Checks that TIFF pictures of many layouts, colour kinds and profiles import to the expected gray
 * and alpha values, and that damaged ones yield no picture. Most tests fill in a TiffFile, which
 * importTiff writes to a temporary directory and imports from there. The damage test instead reads
 * a good file's bytes back, overwrites numbers at places found with entryOf and u32At, and imports
 * the result from memory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_import/import_helpers.h"

namespace wm {
namespace {

using test::Bytes;
using test::TiffFile;

// The first five are values of the TIFF photometric tag and the last two of its compression tag,
// so kSeparated and kLzw can both be 5 without conflict.
constexpr std::uint16_t kMinIsWhite = 0;
constexpr std::uint16_t kMinIsBlack = 1;
constexpr std::uint16_t kRgb = 2;
constexpr std::uint16_t kPalette = 3;
constexpr std::uint16_t kSeparated = 5;
constexpr std::uint16_t kLzw = 5;
constexpr std::uint16_t kDeflate = 8;

// 20 x 20 (so that 16 x 16 tiles are partly filled): left half `a`, right half `b`, one sample
// group per pixel.
TiffFile halves(std::uint16_t photometric, const std::vector<int>& a, const std::vector<int>& b) {
  TiffFile file;
  file.width = 20;
  file.height = 20;
  file.photometric = photometric;
  // The sample count comes from `a` alone, so `b` must have the same length; otherwise the right
  // half would not fill its pixels evenly.
  file.samplesPerPixel = static_cast<std::uint16_t>(a.size());
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      for (const int v : (x < 10 ? a : b)) file.samples.push_back(static_cast<std::uint8_t>(v));
    }
  }
  return file;
}

test::Imported importTiff(const TiffFile& file) {
  test::TempDir dir;
  const std::string path = dir.file("picture");
  EXPECT_TRUE(test::writeTiff(path, file));
  return test::importFile(path);
}

struct TiffCase {
  std::string name;
  TiffFile file;
  int left;
  int right;
  int tolerance;
};

TEST(TiffImport, ReadsLayoutsAndColourKinds) {
  const int red = test::referenceGray(255, 0, 0);
  const int inkGray = test::referencePlainCmykGray(30, 60, 90, 40);
  // With min-is-white, 30 becomes 255 - 30 = 225 and 220 becomes 35. CMYK without ink is white,
  // 255, and full black ink alone is 0. The gray cases must match exactly; the colour ones may be
  // off by 2.
  std::vector<TiffCase> cases = {
      {"RGB strips", halves(kRgb, {255, 0, 0}, {255, 255, 255}), red, 255, 2},
      {"RGB tiles", halves(kRgb, {255, 0, 0}, {255, 255, 255}), red, 255, 2},
      {"RGB planes", halves(kRgb, {255, 0, 0}, {255, 255, 255}), red, 255, 2},
      {"RGB LZW", halves(kRgb, {255, 0, 0}, {0, 0, 0}), red, 0, 2},
      {"RGB deflate big-endian", halves(kRgb, {255, 0, 0}, {0, 0, 0}), red, 0, 2},
      {"gray", halves(kMinIsBlack, {30}, {220}), 30, 220, 0},
      {"gray, min is white", halves(kMinIsWhite, {30}, {220}), 225, 35, 0},
      {"CMYK strips", halves(kSeparated, {30, 60, 90, 40}, {0, 0, 0, 0}), inkGray, 255, 2},
      {"CMYK tiles", halves(kSeparated, {30, 60, 90, 40}, {0, 0, 0, 255}), inkGray, 0, 2},
      {"CMYK planes", halves(kSeparated, {30, 60, 90, 40}, {0, 0, 0, 0}), inkGray, 255, 2},
  };
  // These settings address the rows above by index, so inserting or reordering rows means
  // renumbering them; otherwise a case no longer tests what its name says.
  cases[1].file.tiled = true;
  cases[2].file.separatePlanes = true;
  cases[3].file.compression = kLzw;
  cases[4].file.compression = kDeflate;
  cases[4].file.bigEndian = true;
  cases[8].file.tiled = true;
  cases[9].file.separatePlanes = true;
  for (const TiffCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Imported result = importTiff(c.file);
    EXPECT_DECODED(result, 20, 20);
    EXPECT_EQ(result.format, "TIFF");
    EXPECT_TRUE(result.picture->alpha.empty());
    // Tiles of 16 x 16 split the picture at 16 in both directions: rows 17 and 19 lie in the
    // lower, partly filled tiles, and column 19 in the right ones.
    for (const int y : {0, 17, 19}) {
      EXPECT_NEAR(test::grayAt(result, 2, y), c.left, c.tolerance) << y;
      EXPECT_NEAR(test::grayAt(result, 19, y), c.right, c.tolerance) << y;
    }
  }
}

TEST(TiffImport, BilevelSixteenBitAndPalettePictures) {
  TiffFile bilevel;
  bilevel.width = 10;
  bilevel.photometric = kMinIsBlack;
  bilevel.samplesPerPixel = 1;
  bilevel.bitsPerSample = 1;
  bilevel.samples = {0xA0, 0x40};  // 1 0 1 0 0 0 0 0 | 0 1
  test::Imported result = importTiff(bilevel);
  EXPECT_DECODED(result, 10, 1);
  EXPECT_EQ(test::grayAt(result, 0, 0), 255);
  EXPECT_EQ(test::grayAt(result, 1, 0), 0);
  EXPECT_EQ(test::grayAt(result, 2, 0), 255);
  EXPECT_EQ(test::grayAt(result, 9, 0), 255);

  TiffFile deep;
  deep.width = 2;
  deep.photometric = kMinIsBlack;
  deep.samplesPerPixel = 1;
  deep.bitsPerSample = 16;
  deep.samples = {0xFF, 0xFF, 0x40, 0x40};  // native order, any: both bytes alike
  result = importTiff(deep);
  EXPECT_DECODED(result, 2, 1);
  EXPECT_EQ(test::grayAt(result, 0, 0), 255);
  // 0x4040 is 0x40 * 257, so scaling 65535 down to 255 and keeping only the high byte both give
  // 0x40.
  EXPECT_EQ(test::grayAt(result, 1, 0), 0x40);

  TiffFile palette;
  palette.width = 2;
  palette.photometric = kPalette;
  palette.samplesPerPixel = 1;
  palette.bitsPerSample = 2;
  // Two bits per sample address four entries, whose channels run to 65535. The byte 0x60 is 01 10
  // 00 00 in bits: red, white, then padding.
  palette.colormap = {{0, 0, 0}, {65535, 0, 0}, {65535, 65535, 65535}, {0, 0, 65535}};
  palette.samples = {0x60};  // 1, 2
  result = importTiff(palette);
  EXPECT_DECODED(result, 2, 1);
  EXPECT_NEAR(test::grayAt(result, 0, 0), test::referenceGray(255, 0, 0), 2);
  EXPECT_EQ(test::grayAt(result, 1, 0), 255);
}

TEST(TiffImport, AlphaComesOutStraight) {
  for (const std::uint16_t kind :
       {std::uint16_t{1}, std::uint16_t{2}}) {  // associated, unassociated
    SCOPED_TRACE(kind);
    TiffFile file;
    file.width = 3;
    file.samplesPerPixel = 4;
    file.extraSample = kind;
    // Associated samples are stored premultiplied; unassociated as they are.
    file.samples = kind == 1 ? Bytes{128, 128, 128, 128, 0, 0, 0, 0, 0, 0, 0, 255}
                             : Bytes{255, 255, 255, 128, 255, 255, 255, 0, 0, 0, 0, 255};
    const test::Imported result = importTiff(file);
    EXPECT_DECODED(result, 3, 1);
    EXPECT_NEAR(test::grayAt(result, 0, 0), 255, 1);  // white at half cover
    EXPECT_EQ(test::alphaAt(result, 0, 0), 128);
    // Gray is not compared here: premultiplying by alpha 0 erases the colour, so the associated
    // form cannot give back the white that the unassociated form stores.
    EXPECT_EQ(test::alphaAt(result, 1, 0), 0);
    EXPECT_EQ(test::grayAt(result, 2, 0), 0);
    EXPECT_EQ(test::alphaAt(result, 2, 0), 255);
  }
  TiffFile grayAlpha;
  grayAlpha.width = 2;
  grayAlpha.photometric = kMinIsBlack;
  grayAlpha.samplesPerPixel = 2;
  grayAlpha.extraSample = 2;
  grayAlpha.samples = {200, 255, 100, 51};
  const test::Imported result = importTiff(grayAlpha);
  EXPECT_DECODED(result, 2, 1);
  EXPECT_EQ(test::grayAt(result, 0, 0), 200);
  // At alpha 51, 100 premultiplies to 100 * 51 / 255 = 20, and 20 * 255 / 51 gives 100 again; the
  // tolerance leaves room for rounding on the way.
  EXPECT_NEAR(test::grayAt(result, 1, 0), 100, 3);  // premultiplied by libtiff and back
  EXPECT_EQ(test::alphaAt(result, 1, 0), 51);
}

TEST(TiffImport, Profiles) {
  struct ProfileCase {
    const char* name;
    TiffFile file;
    Bytes profile;
    test::Outcome status;
    int expected;
  };
  const int inkGray = test::referencePlainCmykGray(30, 60, 90, 40);
  std::vector<ProfileCase> cases = {
      {"sRGB on RGB", halves(kRgb, {255, 0, 0}, {0, 0, 0}), test::srgbProfile(), test::kDescribed,
       test::referenceGray(255, 0, 0)},
      {"CMYK profile on CMYK", halves(kSeparated, {30, 60, 90, 40}, {0, 0, 0, 0}),
       test::cmykProfile(), test::kDescribed, inkGray},
      {"CMYK profile on tiled CMYK", halves(kSeparated, {30, 60, 90, 40}, {0, 0, 0, 0}),
       test::cmykProfile(), test::kDescribed, inkGray},
      {"random bytes", halves(kRgb, {1, 2, 3}, {4, 5, 6}), test::randomBytes(256, 5),
       Error::profileCannotOpen, 0},
      {"gray profile on RGB", halves(kRgb, {1, 2, 3}, {4, 5, 6}), test::grayProfile(1.0),
       Error::profileMismatch, 0},
  };
  cases[2].file.tiled = true;
  for (ProfileCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.file.iccProfile = c.profile;
    const test::Imported result = importTiff(c.file);
    EXPECT_EQ(test::outcomeOf(result.status), c.status) << result.problem;
    // Holds for refused profiles too: the flag tells that the file carries a profile, not that it
    // could be used.
    EXPECT_TRUE(result.hasProfile);
    if (c.status == test::kDescribed) {
      EXPECT_DECODED(result, 20, 20);
      EXPECT_NEAR(test::grayAt(result, 2, 2), c.expected, 4);
    }
  }
}

// A little-endian 32-bit value of a classic TIFF.
std::size_t u32At(const Bytes& tiff, std::size_t at) {
  std::size_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::size_t>(tiff[at + i]) << (8 * i);
  return value;
}

// Finds the directory entry of `tag` in a little-endian classic TIFF.
std::size_t entryOf(const Bytes& tiff, std::uint16_t tag) {
  const std::size_t ifd = u32At(tiff, 4);
  // The entry count has only 16 bits; in little-endian order the mask keeps the first two of the
  // four bytes read.
  const std::size_t count = u32At(tiff, ifd) & 0xFFFF;
  for (std::size_t i = 0; i < count; ++i) {
    // Entries of 12 bytes follow the two-byte count: tag, type, number of values, and at offset 8
    // the value itself or, if it exceeds four bytes, its place in the file. The third entry thus
    // starts at ifd + 26.
    const std::size_t at = ifd + 2 + i * 12;
    if ((u32At(tiff, at) & 0xFFFF) == tag) return at;
  }
  // Offset 0 is the file header and can never be an entry, so it stands for not found.
  return 0;
}

TEST(TiffImport, DamagedFiles) {
  test::TempDir dir;
  TiffFile file = halves(kRgb, {255, 0, 0}, {0, 0, 0});
  file.iccProfile = test::srgbProfile();
  ASSERT_TRUE(test::writeTiff(dir.file("good"), file));
  const Bytes good = test::readBytes(dir.file("good"));

  struct DamageCase {
    const char* name;
    Bytes bytes;
    test::Outcome status;
  };
  std::vector<DamageCase> cases;
  // Six bytes keep the byte-order mark and the magic number but cut the directory offset, so the
  // format is still recognised.
  cases.push_back({"cut inside the header", test::truncated(good, 6), Error::pictureBadHeader});
  {
    Bytes b = good;
    test::putU32le(b, 4, 0x7FFFFFF0);  // directory outside the file
    cases.push_back({"directory outside the file", b, Error::pictureBadHeader});
  }
  {
    Bytes b = good;
    const std::size_t entry = entryOf(b, 34675);
    EXPECT_NE(entry, 0u);
    test::putU32le(b, entry + 8, 0x7FFFFFF0);  // the profile's bytes outside the file
    cases.push_back({"profile outside the file", b, Error::profileMalformed});
  }
  {
    Bytes b = good;
    const std::size_t entry = entryOf(b, 273);  // strip offsets: far away
    EXPECT_NE(entry, 0u);
    // With several strips the entry holds the place of an array of 32-bit offsets, of which the
    // fourth is changed. The directory stays readable, so the status is kDescribed although the
    // pixels cannot be read.
    const std::size_t strips = u32At(b, entry + 8);
    test::putU32le(b, strips + 4 * 3, 0x7FFFFFF0);
    cases.push_back({"strip outside the file", b, test::kDescribed});
  }
  {
    TiffFile plain = halves(kRgb, {255, 0, 0}, {0, 0, 0});
    ASSERT_TRUE(test::writeTiff(dir.file("plain"), plain));
    // Strips are written first: cutting before the directory loses it, so move the cut into the
    // pixel data by growing nothing but the strip counts instead.
    Bytes b = test::readBytes(dir.file("plain"));
    const std::size_t entry = entryOf(b, 279);  // strip byte counts
    EXPECT_NE(entry, 0u);
    const std::size_t counts = u32At(b, entry + 8);
    // Index 9 is the last of ten strips, so each covers 2 of the 20 rows, 2 * 20 * 3 = 120 bytes.
    // All samples together take only 1200.
    test::putU32le(b, counts + 4 * 9, 5000);  // the last strip claims more than the file holds
    cases.push_back({"strip longer than the file", b, test::kDescribed});
  }
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Imported result = test::importBytes(c.bytes);
    EXPECT_EQ(test::outcomeOf(result.status), c.status) << result.problem;
    // Required even for kDescribed: there the failure shows only in the missing picture and the
    // problem text, not in the status.
    EXPECT_EQ(result.picture, nullptr);
    EXPECT_FALSE(result.problem.empty());
    EXPECT_EQ(result.format, "TIFF");
  }
}

}  // namespace
}  // namespace wm
