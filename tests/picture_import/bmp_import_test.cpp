/*
 * Builds small BMP files in memory, imports them and checks the gray and alpha values, or the way
 * in which the import was refused. A BmpFile holds the header fields and raw pixel bytes, buildBmp
 * turns it into a file, and importBytes returns the status, picture, size and profile facts that
 * the tests read. Three outcomes are told apart: a decoded picture, a file that is described but
 * yields no picture, and a header or profile error. Colours are compared through referenceGray,
 * mostly with a small tolerance, while black and white are usually expected exactly.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "picture_import/import_helpers.h"

namespace wm {
namespace {

using test::BmpFile;
using test::Bytes;

constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;
constexpr std::uint32_t kEmbedded = 0x4D424544;  // 'MBED'
constexpr std::uint32_t kLinked = 0x4C494E4B;    // 'LINK'

// 2 x 2, 24 bits: top row red, green; bottom row blue, white.
BmpFile quad(std::uint32_t headerSize, bool topDown = false) {
  BmpFile file;
  file.headerSize = headerSize;
  file.width = 2;
  // A negative height marks rows stored from the top down. bmpRows gets the same flag, because the
  // stored order and the sign have to agree.
  file.height = topDown ? -2 : 2;
  file.bitsPerPixel = 24;
  // Pixels are stored blue, green, red, so 0, 0, 255 is red. The rows are listed top first
  // whatever the stored order.
  file.pixels =
      test::bmpRows({Bytes{0, 0, 255, 0, 255, 0}, Bytes{255, 0, 0, 255, 255, 255}}, topDown);
  return file;
}

void expectQuad(const test::Imported& result) {
  EXPECT_DECODED(result, 2, 2);
  EXPECT_EQ(result.format, "BMP");
  // Four different colours in four corners reveal swapped rows, swapped columns or exchanged red
  // and blue.
  EXPECT_NEAR(test::grayAt(result, 0, 0), test::referenceGray(255, 0, 0), 2);
  EXPECT_NEAR(test::grayAt(result, 1, 0), test::referenceGray(0, 255, 0), 2);
  EXPECT_NEAR(test::grayAt(result, 0, 1), test::referenceGray(0, 0, 255), 2);
  EXPECT_EQ(test::grayAt(result, 1, 1), 255);
  // An empty alpha plane is how the importer reports a picture that is opaque throughout.
  EXPECT_TRUE(result.picture->alpha.empty());
}

TEST(BmpImport, ReadsEveryHeaderVersion) {
  // 12: OS/2 1.x and Windows core; 16 and 64: OS/2 2.x; the rest: Windows.
  for (const std::uint32_t size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
    SCOPED_TRACE(size);
    expectQuad(test::importBytes(test::buildBmp(quad(size))));
  }
}

TEST(BmpImport, ReadsRowsStoredTopRowFirst) {
  expectQuad(test::importBytes(test::buildBmp(quad(40, true))));
}

// Indexes packed at `bits` per pixel, most significant first.
Bytes packIndexes(const std::vector<int>& indexes, int bits) {
  // Rounds up to whole bytes: five indexes of 2 bits take (10 + 7) / 8 = 2 bytes.
  Bytes out((indexes.size() * static_cast<std::size_t>(bits) + 7) / 8, 0);
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const std::size_t bit = i * static_cast<std::size_t>(bits);
    // The shift counts from the top of the byte. With 2 bits, 3 2 1 0 3 becomes 0xE4, 0xC0. `bits`
    // has to divide 8, or an index would straddle two bytes and the shift turn negative, and each
    // index has to fit in `bits`.
    out[bit / 8] = static_cast<std::uint8_t>(
        out[bit / 8] | (indexes[i] << (8 - bits - static_cast<int>(bit % 8))));
  }
  return out;
}

TEST(BmpImport, ReadsPalettesAtEveryDepth) {
  // Grays 0, 80, 160, 255 in the palette; pixels pick them in a known order.
  const std::vector<std::array<std::uint8_t, 3>> grays = {
      {0, 0, 0}, {80, 80, 80}, {160, 160, 160}, {255, 255, 255}};
  struct DepthCase {
    std::uint16_t bits;
    std::uint32_t headerSize;
    std::vector<int> top, bottom;
  };
  const std::vector<DepthCase> cases = {
      {1, 40, {1, 0, 1, 1, 0}, {0, 0, 1, 0, 1}}, {1, 12, {1, 0, 1, 1, 0}, {0, 0, 1, 0, 1}},
      {2, 40, {3, 2, 1, 0, 3}, {0, 1, 2, 3, 0}}, {4, 40, {3, 2, 1, 0, 3}, {0, 1, 2, 3, 0}},
      {4, 12, {3, 2, 1, 0, 3}, {0, 1, 2, 3, 0}}, {8, 40, {3, 2, 1, 0, 3}, {0, 1, 2, 3, 0}},
      {8, 12, {3, 2, 1, 0, 3}, {0, 1, 2, 3, 0}}, {8, 64, {3, 2, 1, 0, 3}, {0, 1, 2, 3, 0}},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, header " + std::to_string(c.headerSize));
    BmpFile file;
    file.headerSize = c.headerSize;
    file.width = 5;
    file.height = 2;
    file.bitsPerPixel = c.bits;
    const std::size_t entries = c.bits == 1 ? 2 : 4;
    file.palette.assign(grays.begin(), grays.begin() + static_cast<std::ptrdiff_t>(entries));
    // One bit can only choose between two entries, so black and white replace the first two grays
    // and index 1 means 255 here, not 80.
    if (c.bits == 1) file.palette = {grays[0], grays[3]};
    // Four entries are fewer than the 16 or 256 that the depth allows, so a reader has to respect
    // the count to find where the palette ends.
    file.colorsUsed = static_cast<std::uint32_t>(file.palette.size());
    // Five pixels end inside a byte at 1, 2 and 4 bits, and the rows need padding at each depth,
    // so both the leftover bits and the padding must be skipped.
    file.pixels = test::bmpRows({packIndexes(c.top, c.bits), packIndexes(c.bottom, c.bits)}, false);
    const test::Imported result = test::importBytes(test::buildBmp(file));
    EXPECT_DECODED(result, 5, 2);
    for (int x = 0; x < 5; ++x) {
      const auto& top = file.palette[static_cast<std::size_t>(c.top[static_cast<std::size_t>(x)])];
      const auto& bottom =
          file.palette[static_cast<std::size_t>(c.bottom[static_cast<std::size_t>(x)])];
      EXPECT_NEAR(test::grayAt(result, x, 0), test::referenceGray(top[0], top[1], top[2]), 2) << x;
      EXPECT_NEAR(test::grayAt(result, x, 1), test::referenceGray(bottom[0], bottom[1], bottom[2]),
                  2)
          << x;
    }
  }
}

TEST(BmpImport, ShortPalettesAndIndexesPastThem) {
  // Core header, 8 bits, no colour count: the palette ends where the pixels start (2 entries).
  BmpFile file;
  file.headerSize = 12;
  file.width = 3;
  file.height = 1;
  file.bitsPerPixel = 8;
  // Both entries are white, so the black expected for index 2 cannot have come from the palette.
  file.palette = {{255, 255, 255}, {255, 255, 255}};
  file.pixels = test::bmpRows({Bytes{0, 1, 2}}, false);  // index 2 lies past the palette: black
  const test::Imported result = test::importBytes(test::buildBmp(file));
  EXPECT_DECODED(result, 3, 1);
  EXPECT_EQ(test::grayAt(result, 0, 0), 255);
  EXPECT_EQ(test::grayAt(result, 1, 0), 255);
  EXPECT_EQ(test::grayAt(result, 2, 0), 0);
}

Bytes pixels16(const std::vector<std::uint16_t>& values) {
  Bytes row;
  for (const auto v : values) test::appendU16le(row, v);
  return row;
}

Bytes pixels32(const std::vector<std::uint32_t>& values) {
  Bytes row;
  for (const auto v : values) test::appendU32le(row, v);
  return row;
}

TEST(BmpImport, SixteenBitsDefaultTo555) {
  BmpFile file;
  file.width = 4;
  file.bitsPerPixel = 16;
  // These values tell 5-5-5 from 5-6-5: under 5-6-5, 0x7FFF would have only half its red and not
  // be white, and 0x7C00 would gain green.
  file.pixels = test::bmpRows({pixels16({0x7FFF, 0x7C00, 0x0000, 0x03E0})}, false);
  const test::Imported result = test::importBytes(test::buildBmp(file));
  EXPECT_DECODED(result, 4, 1);
  EXPECT_EQ(test::grayAt(result, 0, 0), 255);
  EXPECT_NEAR(test::grayAt(result, 1, 0), test::referenceGray(255, 0, 0), 2);
  EXPECT_EQ(test::grayAt(result, 2, 0), 0);
  EXPECT_NEAR(test::grayAt(result, 3, 0), test::referenceGray(0, 255, 0), 2);
}

TEST(BmpImport, BitFieldMasksAfterOrInsideTheHeader) {
  // 5-6-5: a mid green 0x0400 is 32/63 of full green.
  for (const std::uint32_t size : {40u, 52u, 56u, 108u, 124u}) {
    SCOPED_TRACE(size);
    BmpFile file;
    file.headerSize = size;
    file.width = 3;
    file.bitsPerPixel = 16;
    file.compression = kBitFields;
    // The fourth mask is zero, meaning no alpha bits, which is why the alpha plane is expected to
    // be empty even with headers that have room for one.
    file.masks = {0xF800, 0x07E0, 0x001F, 0};
    // If the masks were ignored and 5-5-5 assumed, 0x0400 would be the lowest bit of red and come
    // out nearly black.
    file.pixels = test::bmpRows({pixels16({0xFFFF, 0x0400, 0x001F})}, false);
    const test::Imported result = test::importBytes(test::buildBmp(file));
    EXPECT_DECODED(result, 3, 1);
    EXPECT_EQ(test::grayAt(result, 0, 0), 255);
    EXPECT_NEAR(test::grayAt(result, 1, 0), test::referenceGray(0, 130, 0), 2);  // 32 * 255 / 63
    EXPECT_NEAR(test::grayAt(result, 2, 0), test::referenceGray(0, 0, 255), 2);
    EXPECT_TRUE(result.picture->alpha.empty());
  }
}

TEST(BmpImport, ThirtyTwoBitsWithoutMasksIgnoreTheFourthByte) {
  BmpFile file;
  file.width = 2;
  file.bitsPerPixel = 32;
  // Taken as alpha, the fourth bytes 0x00 and 0x7F would make the white pixel invisible and the
  // black one half covering.
  file.pixels = test::bmpRows({pixels32({0x00FFFFFF, 0x7F000000})}, false);
  const test::Imported result = test::importBytes(test::buildBmp(file));
  EXPECT_DECODED(result, 2, 1);
  EXPECT_EQ(test::grayAt(result, 0, 0), 255);
  EXPECT_EQ(test::grayAt(result, 1, 0), 0);
  EXPECT_TRUE(result.picture->alpha.empty());
}

TEST(BmpImport, AlphaMasksGiveStraightAlpha) {
  struct AlphaCase {
    const char* name;
    std::uint32_t headerSize;
    std::uint32_t compression;
  };
  // The alpha mask arrives by two routes: inside the header at 56 and 124 bytes, or after a
  // 40-byte header when the compression value announces four masks.
  for (const AlphaCase& c :
       {AlphaCase{"V5 bit fields", 124, kBitFields}, AlphaCase{"V3 bit fields", 56, kBitFields},
        AlphaCase{"40 + alpha bit fields", 40, kAlphaBitFields}}) {
    SCOPED_TRACE(c.name);
    BmpFile file;
    file.headerSize = c.headerSize;
    file.compression = c.compression;
    file.width = 3;
    file.bitsPerPixel = 32;
    file.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    // The top byte is alpha: 0xFF, 0x80 = 128 and 0. A premultiplied result would have lost the
    // white of the last pixel.
    file.pixels = test::bmpRows({pixels32({0xFFFFFFFF, 0x80000000, 0x00FFFFFF})}, false);
    const test::Imported result = test::importBytes(test::buildBmp(file));
    EXPECT_DECODED(result, 3, 1);
    EXPECT_EQ(test::grayAt(result, 0, 0), 255);
    EXPECT_EQ(test::alphaAt(result, 0, 0), 255);
    EXPECT_EQ(test::grayAt(result, 1, 0), 0);  // black, half covering
    EXPECT_EQ(test::alphaAt(result, 1, 0), 128);
    EXPECT_EQ(test::grayAt(result, 2, 0), 255);  // straight: white stays white at alpha 0
    EXPECT_EQ(test::alphaAt(result, 2, 0), 0);
  }
}

TEST(BmpImport, AnAlphaMaskWhoseBitsAreAllZeroIsOpaque) {
  BmpFile file;
  file.headerSize = 124;
  file.compression = kBitFields;
  file.width = 2;
  file.bitsPerPixel = 32;
  file.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  // Alpha 0 in all pixels would hide the whole picture, so it counts as not filled in. In the test
  // above, one pixel at alpha 0 beside others that are not stays transparent.
  file.pixels = test::bmpRows({pixels32({0x00FFFFFF, 0x00000000})}, false);
  const test::Imported result = test::importBytes(test::buildBmp(file));
  EXPECT_DECODED(result, 2, 1);
  EXPECT_TRUE(result.picture->alpha.empty());
  EXPECT_EQ(test::grayAt(result, 0, 0), 255);
  EXPECT_EQ(test::grayAt(result, 1, 0), 0);
}

// Palette for the RLE tests: 0 black, 1 white, 2 mid gray.
BmpFile rleFile(std::uint32_t compression, int width, int height, const Bytes& codes) {
  BmpFile file;
  file.width = width;
  file.height = height;
  // The depth follows from the compression: 8 bits per index for RLE8, otherwise 4.
  file.bitsPerPixel = compression == kRle8 ? 8 : 4;
  file.compression = compression;
  file.palette = {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}};
  file.colorsUsed = 3;
  // The codes are stored as given, without row padding, since the stream marks its own row ends.
  file.pixels = codes;
  return file;
}

TEST(BmpImport, Rle8RunsAbsoluteRunsAndSkips) {
  // Stored bottom row first. Row 0 (bottom): run of 2 whites, absolute 1 0 1 (padded), end of row.
  // Row 1 (top): move right 3 (skipping 3 pixels, then end of picture with 2 pixels unwritten).
  const Bytes codes = {2, 1, 0, 3, 1, 0, 1, 0, 0, 0, 0, 2, 3, 0, 0, 1};
  const test::Imported result = test::importBytes(test::buildBmp(rleFile(kRle8, 5, 2, codes)));
  EXPECT_DECODED(result, 5, 2);
  const int bottom[] = {255, 255, 255, 0, 255};
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(test::grayAt(result, x, 1), bottom[x]) << x;
    EXPECT_EQ(test::alphaAt(result, x, 1), 255) << x;
    // Pixels that no code wrote are transparent, while written ones get 255. A move does not paint
    // what it passes over.
    EXPECT_EQ(test::alphaAt(result, x, 0), 0) << x;  // the top row was skipped entirely
  }
}

TEST(BmpImport, Rle4AlternatesNibbles) {
  // One row of 6: a run of 3 alternating 1, 2 (0x12); 3 indexes as they are: 0 1 2 (0x01 0x20).
  const Bytes codes = {3, 0x12, 0, 3, 0x01, 0x20, 0, 1};
  const test::Imported result = test::importBytes(test::buildBmp(rleFile(kRle4, 6, 1, codes)));
  EXPECT_DECODED(result, 6, 1);
  // All six pixels are written, so unlike the RLE8 test no alpha plane is needed.
  EXPECT_TRUE(result.picture->alpha.empty());
  const int mid = test::referenceGray(128, 128, 128);
  const int expected[] = {255, mid, 255, 0, 255, mid};
  for (int x = 0; x < 6; ++x) EXPECT_NEAR(test::grayAt(result, x, 0), expected[x], 1) << x;
}

TEST(BmpImport, RleDataThatLeavesThePictureIsNotDrawn) {
  struct RleCase {
    const char* name;
    std::uint32_t compression;
    Bytes codes;
  };
  // The picture is 5 x 2, so a run of 6, a move by 6 to the right or a move up by 3 each leaves
  // it. The codes that stop early write 2 of 10 pixels or promise 5 indexes and bring 2.
  const std::vector<RleCase> cases = {
      {"run past the row", kRle8, {6, 1, 0, 1}},
      {"absolute run past the row", kRle8, {0, 6, 1, 1, 1, 1, 1, 1, 0, 1}},
      {"move past the right edge", kRle8, {0, 2, 6, 0, 0, 1}},
      {"move past the top", kRle8, {0, 2, 0, 3, 0, 1}},
      {"run after the last row", kRle8, {0, 0, 0, 0, 1, 1}},
      {"codes end early", kRle8, {2, 1}},
      {"absolute run cut short", kRle8, {0, 5, 1, 1}},
      {"RLE4 run past the row", kRle4, {7, 0x11, 0, 1}},
  };
  for (const RleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Imported result =
        test::importBytes(test::buildBmp(rleFile(c.compression, 5, 2, c.codes)));
    // The header is sound, so the file is still described; only the picture is withheld, and the
    // problem text says why.
    EXPECT_EQ(test::outcomeOf(result.status), test::kDescribed);
    EXPECT_EQ(result.picture, nullptr);
    EXPECT_FALSE(result.problem.empty());
  }
}

TEST(BmpImport, RleWithoutItsEndMarkerAfterTheLastPixelIsComplete) {
  // The end marker may be absent once all pixels are written, whereas {2, 1} above stops with
  // pixels missing and is refused. The first row stored is the bottom one, hence white at y = 1
  // and black at y = 0.
  const Bytes codes = {5, 1, 0, 0, 5, 0};  // two full rows, no end-of-picture marker
  const test::Imported result = test::importBytes(test::buildBmp(rleFile(kRle8, 5, 2, codes)));
  EXPECT_DECODED(result, 5, 2);
  EXPECT_EQ(test::grayAt(result, 0, 1), 255);
  EXPECT_EQ(test::grayAt(result, 0, 0), 0);
}

TEST(BmpImport, BadHeadersAreNotDescribed) {
  struct HeaderCase {
    const char* name;
    Bytes bytes;
  };
  std::vector<HeaderCase> cases;
  const Bytes good = test::buildBmp(quad(40));
  // 30 bytes hold the 14-byte file header and 16 of the 40 that follow. The next case keeps only
  // 2, too few for even the 4-byte header size.
  cases.push_back({"cut inside the header", test::truncated(good, 30)});
  cases.push_back({"only the file header", test::truncated(good, 16)});
  {
    // Each block changes one field in a fresh copy of a file that imports well, so the refusal can
    // have only that cause. The offsets count from the start of the file: 14 is the header size,
    // 28 the bits per pixel, 30 the compression and 10 the start of the pixels.
    Bytes b = good;
    test::putU32le(b, 14, 100);  // no header has 100 bytes
    cases.push_back({"unknown header size", b});
  }
  {
    Bytes b = good;
    test::putU32le(b, 14, 8);
    cases.push_back({"header too small", b});
  }
  {
    Bytes b = good;
    test::putU16le(b, 28, 3);
    cases.push_back({"3 bits per pixel", b});
  }
  {
    Bytes b = good;
    test::putU32le(b, 30, 4);  // an embedded JPEG
    cases.push_back({"JPEG compression", b});
  }
  {
    Bytes b = good;
    test::putU32le(b, 30, kBitFields);  // bit fields with 24 bits
    cases.push_back({"bit fields at 24 bits", b});
  }
  {
    Bytes b = good;
    test::putU32le(b, 10, 0x7FFFFFF0);
    cases.push_back({"pixel offset outside the file", b});
  }
  {
    // The codes 0, 1 are a valid end of picture, which leaves the negative height as the only
    // thing wrong.
    BmpFile file = rleFile(kRle8, 2, 2, {0, 1});
    file.height = -2;
    cases.push_back({"top-down RLE", test::buildBmp(file)});
  }
  {
    BmpFile file = rleFile(kRle8, 2, 2, {0, 1});
    // The count times 4 bytes is exactly 2 to the power 32, which becomes 0 in 32-bit arithmetic,
    // so the size has to be worked out in a wider type to be seen as too large.
    file.colorsUsed = 0x40000000;  // 4 GiB of palette
    cases.push_back({"palette larger than the file", test::buildBmp(file)});
  }
  {
    BmpFile file;
    file.width = 1;
    file.bitsPerPixel = 16;
    file.compression = kBitFields;
    Bytes b = test::buildBmp(file);
    // Three masks of 4 bytes need 12 bytes after the header, and 6 are left.
    cases.push_back({"bit-field masks cut short", test::truncated(b, 14 + 40 + 6)});
  }
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Imported result = test::importBytes(c.bytes);
    EXPECT_EQ(test::outcomeOf(result.status), Error::pictureBadHeader);
    // The format is still reported, because the file was recognised as a BMP before its header was
    // refused.
    EXPECT_EQ(result.format, "BMP");
    EXPECT_FALSE(result.problem.empty());
  }
}

TEST(BmpImport, PixelDataCutShortIsDescribedButNotDrawn) {
  const Bytes good = test::buildBmp(quad(40));
  // A stored row has 6 pixel bytes and 2 of padding. Dropping 3 bytes takes the padding and one
  // pixel byte of the last row, dropping 9 takes that row and a padding byte of the other, and the
  // last length leaves a single pixel byte.
  for (const std::size_t keep : {good.size() - 3, good.size() - 9, std::size_t{14 + 40 + 1}}) {
    SCOPED_TRACE(keep);
    const test::Imported result = test::importBytes(test::truncated(good, keep));
    EXPECT_EQ(test::outcomeOf(result.status), test::kDescribed);
    EXPECT_EQ(result.picture, nullptr);
    EXPECT_EQ(result.info.width, 2u);
  }
  // The last row's padding alone may be missing.
  BmpFile file = quad(40);
  file.width = 1;
  // At width 1 a row is 3 bytes plus 1 of padding, so two full rows would be 8 bytes and here
  // there are 7.
  file.pixels = Bytes{0, 0, 255, 0, 255, 255, 255};  // bottom row padded, top row not
  EXPECT_DECODED(test::importBytes(test::buildBmp(file)), 1, 2);
}

TEST(BmpImport, EmbeddedProfiles) {
  struct ProfileCase {
    const char* name;
    std::uint32_t type;
    Bytes profile;
    std::uint32_t offsetOverride;
    test::Outcome status;
    bool hasProfile;
  };
  // `hasProfile` tells that a profile was declared, not that it was usable, so it is true for the
  // refused ones too. The last case carries random bytes under a type that does not announce an
  // embedded profile; they have to be ignored and the picture decoded.
  const std::vector<ProfileCase> cases = {
      {"sRGB", kEmbedded, test::srgbProfile(), 0, test::kDescribed, true},
      {"random bytes", kEmbedded, test::randomBytes(400, 3), 0, Error::profileCannotOpen, true},
      {"gray profile on RGB pixels", kEmbedded, test::grayProfile(2.2), 0, Error::profileMismatch,
       true},
      {"CMYK profile on RGB pixels", kEmbedded, test::cmykProfile(), 0, Error::profileMismatch,
       true},
      {"device link", kEmbedded, test::deviceLinkProfile(), 0, Error::profileCannotTransform, true},
      {"outside the file", kEmbedded, test::srgbProfile(), 0x7FFFFF00, Error::profileMalformed,
       true},
      {"sRGB type, no profile", 0x73524742, test::randomBytes(100, 4), 0, test::kDescribed, false},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.name);
    BmpFile file = quad(124);
    file.colorSpaceType = c.type;
    file.profile = c.profile;
    file.profileOffsetOverride = c.offsetOverride;
    const test::Imported result = test::importBytes(test::buildBmp(file));
    EXPECT_EQ(test::outcomeOf(result.status), c.status) << result.problem;
    EXPECT_EQ(result.hasProfile, c.hasProfile);
    if (c.status == test::kDescribed) {
      expectQuad(result);
    } else {
      EXPECT_EQ(result.picture, nullptr);
      EXPECT_FALSE(result.problem.empty());
      // A refused profile withholds the picture but not the size, which was read before.
      EXPECT_EQ(result.info.width, 2u);
    }
  }
  BmpFile file = quad(124);
  file.colorSpaceType = kEmbedded;
  file.profile = test::srgbProfile();
  EXPECT_EQ(test::importBytes(test::buildBmp(file)).profileDescription, "Test sRGB");
}

TEST(BmpImport, ALinkedProfileIsNeverOpened) {
  // The named file holds garbage: were it opened and checked, the picture would be refused.
  test::TempDir dir;
  const std::string named = dir.file("profile.icc");
  test::writeBytes(named, "not a profile at all");
  BmpFile file = quad(124);
  file.colorSpaceType = kLinked;
  // For a linked profile the profile bytes are a file name, closed by a zero byte. The name points
  // to a file that exists, so an attempt to open it would succeed and show up as a refusal.
  file.profile = Bytes(named.begin(), named.end());
  file.profile.push_back(0);
  const test::Imported result = test::importBytes(test::buildBmp(file));
  EXPECT_FALSE(result.hasProfile);
  expectQuad(result);
}

}  // namespace
}  // namespace wm
