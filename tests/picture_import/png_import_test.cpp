/*
 * Encodes PNGs in memory and checks the gray and alpha that the import makes of them, over colour
 * types, bit depths, interlacing, transparency and embedded profiles. The colour tests run from a
 * table of cases that hold a picture with its expected pixels. The damage tests take a valid file
 * and patch bytes at fixed PNG offsets, recomputing the IHDR CRC where the patched field itself
 * should cause the refusal. Header damage must prevent a description, while pixel damage must only
 * prevent the picture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_import/import_helpers.h"

namespace wm {
namespace {

using test::Bytes;
using test::PngFile;

// Packs sample values at `depth` bits (big-endian for 16).
Bytes pack(const std::vector<int>& samples, int depth) {
  // Below 16 bits the first sample takes the highest bits of a byte, as PNG requires. The depth
  // must divide 8, so that no sample crosses a byte, and a value must fit its depth, or it would
  // set bits of its neighbour.
  Bytes out;
  if (depth == 16) {
    for (const int v : samples) {
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
  }
  // Rounds up to whole bytes: 3 samples of 4 bits are 12 bits and take 2 bytes.
  out.assign((samples.size() * static_cast<std::size_t>(depth) + 7) / 8, 0);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::size_t bit = i * static_cast<std::size_t>(depth);
    // At depth 2, samples 3, 0, 1 are shifted by 6, 4 and 2, which gives 0xC0 | 0 | 0x04 = 0xC4.
    out[bit / 8] = static_cast<std::uint8_t>(
        out[bit / 8] | (samples[i] << (8 - depth - static_cast<int>(bit % 8))));
  }
  return out;
}

struct PngCase {
  std::string name;
  PngFile file;
  std::vector<int> gray;   // expected per pixel, row by row
  std::vector<int> alpha;  // expected per pixel; empty: opaque (no plane)
  // Largest allowed gray difference. It stays 0 for neutral pixels, which must be exact, and is 2
  // where a colour is converted.
  int tolerance = 0;
};

std::vector<PngCase> colourTypeCases() {
  std::vector<PngCase> cases;
  // Gray at every depth: white, black and a level between, one row of 3.
  const std::vector<std::pair<int, int>> grayDepths = {
      {1, 1}, {2, 1}, {4, 5}, {8, 200}, {16, 0xC8C8}};
  // Levels scale to 0 to 255 by repetition: 1 of 3 gives 85, 5 of 15 gives 5 * 17 = 85, and 0xC8C8
  // is 200 * 257, so it gives 200. One bit has no middle level, hence the 0.
  const int grayExpected[] = {0, 85, 85, 200, 200};
  for (std::size_t i = 0; i < grayDepths.size(); ++i) {
    const auto [depth, mid] = grayDepths[i];
    PngCase c;
    c.name = "gray " + std::to_string(depth);
    c.file.width = 3;
    c.file.colorType = 0;
    c.file.bitDepth = depth;
    c.file.rows = {pack({(1 << depth) - 1, 0, depth == 1 ? 0 : mid}, depth)};
    c.gray = {255, 0, grayExpected[i]};
    cases.push_back(c);
  }
  for (const int depth : {8, 16}) {
    PngCase c;
    c.name = "RGB " + std::to_string(depth);
    c.file.width = 3;
    c.file.colorType = 2;
    c.file.bitDepth = depth;
    const int full = depth == 8 ? 255 : 65535;
    c.file.rows = {pack({full, full, full, full, 0, 0, 0, 0, 0}, depth)};
    c.gray = {255, test::referenceGray(255, 0, 0), 0};
    c.tolerance = 2;
    cases.push_back(c);

    PngCase ga;
    ga.name = "gray alpha " + std::to_string(depth);
    ga.file.width = 2;
    ga.file.colorType = 4;
    ga.file.bitDepth = depth;
    // 0x8080 is 128 * 257, so both depths must reduce to alpha 128.
    ga.file.rows = {pack({full, full, 0, depth == 8 ? 128 : 0x8080}, depth)};
    ga.gray = {255, 0};
    ga.alpha = {255, 128};
    cases.push_back(ga);

    PngCase rgba;
    rgba.name = "RGBA " + std::to_string(depth);
    rgba.file.width = 2;
    rgba.file.colorType = 6;
    rgba.file.bitDepth = depth;
    // The second pixel is white and fully transparent. Its gray must still be 255, since colour
    // and alpha are kept apart and not blended.
    rgba.file.rows = {pack({0, 0, 0, full, full, full, full, 0}, depth)};
    rgba.gray = {0, 255};
    rgba.alpha = {255, 0};
    cases.push_back(rgba);
  }
  for (const int depth : {1, 2, 4, 8}) {
    PngCase c;
    c.name = "palette " + std::to_string(depth);
    c.file.width = 2;
    c.file.colorType = 3;
    c.file.bitDepth = depth;
    c.file.palette = {{255, 255, 255}, {0, 0, 255}};
    // The indexes run against the palette order, so a reader that ignored them and used the
    // entries in sequence would swap blue and white.
    c.file.rows = {pack({1, 0}, depth)};
    c.gray = {test::referenceGray(0, 0, 255), 255};
    c.tolerance = 2;
    cases.push_back(c);
  }
  {
    PngCase c;
    c.name = "palette with tRNS";
    c.file.width = 3;
    c.file.colorType = 3;
    c.file.palette = {{255, 255, 255}, {0, 0, 0}, {0, 0, 0}};
    c.file.paletteAlpha = {0, 100};  // the third entry has none: opaque
    c.file.rows = {Bytes{0, 1, 2}};
    c.gray = {255, 0, 0};
    c.alpha = {0, 100, 255};
    cases.push_back(c);
  }
  {
    PngCase c;
    c.name = "gray with tRNS";
    c.file.width = 2;
    c.file.colorType = 0;
    c.file.bitDepth = 4;
    c.file.hasTransparent = true;
    // The transparent value is given at the file's own depth. Sample 3 matches it and gets alpha
    // 0, while its gray is still scaled to 3 * 17 = 51.
    c.file.transparent = {3, 0, 0};
    c.file.rows = {pack({3, 15}, 4)};
    c.gray = {51, 255};
    c.alpha = {0, 255};
    cases.push_back(c);
  }
  {
    PngCase c;
    c.name = "RGB 16 with tRNS";
    c.file.width = 2;
    c.file.colorType = 2;
    c.file.bitDepth = 16;
    c.file.hasTransparent = true;
    // A pixel is transparent only if its three samples match at 16 bits; the black one differs in
    // red and stays opaque.
    c.file.transparent = {65535, 0, 0};
    c.file.rows = {pack({65535, 0, 0, 0, 0, 0}, 16)};
    c.gray = {test::referenceGray(255, 0, 0), 0};
    c.alpha = {0, 255};
    c.tolerance = 2;
    cases.push_back(c);
  }
  return cases;
}

TEST(PngImport, ReadsEveryColourTypeAndDepthPlainOrInterlaced) {
  for (const bool interlaced : {false, true}) {
    // Taken by value because the interlace flag is set on the copy. With one row of 3 pixels,
    // Adam7 puts them in passes 1, 6 and 4 and leaves the other passes empty, which the reader
    // must cope with.
    for (PngCase c : colourTypeCases()) {
      SCOPED_TRACE(c.name + (interlaced ? " interlaced" : ""));
      c.file.interlaced = interlaced;
      const test::Imported result = test::importBytes(test::encodePng(c.file));
      EXPECT_DECODED(result, static_cast<int>(c.file.width), 1);
      EXPECT_EQ(result.format, "PNG");
      for (std::size_t x = 0; x < c.gray.size(); ++x) {
        EXPECT_NEAR(test::grayAt(result, static_cast<int>(x), 0), c.gray[x], c.tolerance) << x;
        EXPECT_EQ(test::alphaAt(result, static_cast<int>(x), 0), c.alpha.empty() ? 255 : c.alpha[x])
            << x;
      }
      // An opaque picture must have no alpha plane at all; alphaAt alone would not show this, as
      // it returns 255 for a plane full of 255 too.
      EXPECT_EQ(result.picture->alpha.empty(), c.alpha.empty());
    }
  }
}

// Gray is x * 20 + y and alpha 255 - y * 10, both kept modulo 256. At 11 x 9 nothing wraps and
// each pixel has its own gray, so a misplaced pixel shows. At 40 x 30 the values wrap, which does
// not matter to the damage test that uses that size.
PngFile gradient(int width, int height, bool interlaced) {
  PngFile file;
  file.width = static_cast<std::uint32_t>(width);
  file.height = static_cast<std::uint32_t>(height);
  file.colorType = 4;
  file.bitDepth = 8;
  file.interlaced = interlaced;
  for (int y = 0; y < height; ++y) {
    Bytes row;
    for (int x = 0; x < width; ++x) {
      row.push_back(static_cast<std::uint8_t>(x * 20 + y));
      row.push_back(static_cast<std::uint8_t>(255 - y * 10));
    }
    file.rows.push_back(row);
  }
  return file;
}

TEST(PngImport, InterlacedAndPlainGiveTheSamePicture) {
  const test::Imported plain = test::importBytes(test::encodePng(gradient(11, 9, false)));
  const test::Imported interlaced = test::importBytes(test::encodePng(gradient(11, 9, true)));
  EXPECT_DECODED(plain, 11, 9);
  EXPECT_DECODED(interlaced, 11, 9);
  EXPECT_EQ(plain.picture->gray, interlaced.picture->gray);
  EXPECT_EQ(plain.picture->alpha, interlaced.picture->alpha);
  EXPECT_EQ(test::grayAt(plain, 10, 8), 208);  // gray passes unchanged
  EXPECT_EQ(test::alphaAt(plain, 0, 8), 175);
}

Bytes rgbPng() {
  PngFile file;
  file.width = 2;
  file.rows = {Bytes{255, 255, 255, 0, 0, 0}};
  return test::encodePng(file);
}

Bytes grayPng(std::uint8_t value) {
  PngFile file;
  file.colorType = 0;
  file.rows = {Bytes{value}};
  return test::encodePng(file);
}

Bytes beforeIend(const Bytes& png, const std::string& type, const Bytes& data) {
  // Moves IEND after a chunk inserted (with insertPngChunk's CRC) ahead of it.
  const Bytes withChunk = test::insertPngChunk(png, type, data);
  // A chunk has 12 bytes besides its data: length, type and CRC, 4 each. The inserted chunk starts
  // at 33, after the 8-byte signature and the 25 bytes of IHDR.
  const std::size_t chunkSize = 12 + data.size();
  Bytes out(withChunk.begin(), withChunk.begin() + 33);
  // Copies what followed the inserted chunk, except the last 12 bytes. `png` must therefore end
  // with its empty IEND chunk, with nothing behind it.
  out.insert(out.end(), withChunk.begin() + 33 + static_cast<std::ptrdiff_t>(chunkSize),
             withChunk.end() - 12);
  out.insert(out.end(), withChunk.begin() + 33,
             withChunk.begin() + 33 + static_cast<std::ptrdiff_t>(chunkSize));
  out.insert(out.end(), withChunk.end() - 12, withChunk.end());
  return out;
}

TEST(PngImport, EmbeddedProfiles) {
  struct ProfileCase {
    const char* name;
    Bytes png;
    test::Outcome status;
    bool hasProfile;
  };
  const Bytes srgb = test::srgbProfile();
  // A profile for the wrong colour space counts as malformed here, where the JPEG tests expect a
  // mismatch. The last case puts random bytes behind the pixel data: they would fail if read, so
  // success shows that a profile there is ignored.
  const std::vector<ProfileCase> cases = {
      {"sRGB", test::insertPngChunk(rgbPng(), "iCCP", test::iccpChunkData(srgb)), test::kDescribed,
       true},
      {"random bytes",
       test::insertPngChunk(rgbPng(), "iCCP", test::iccpChunkData(test::randomBytes(300, 1))),
       Error::profileMalformed, true},  // libpng drops a profile it cannot read
      {"bad CRC", test::insertPngChunk(rgbPng(), "iCCP", test::iccpChunkData(srgb), false),
       Error::profileMalformed, true},
      {"not zlib",
       test::insertPngChunk(rgbPng(), "iCCP",
                            Bytes{'x', 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
       Error::profileMalformed, true},
      {"RGB profile on gray", test::insertPngChunk(grayPng(9), "iCCP", test::iccpChunkData(srgb)),
       Error::profileMalformed, true},
      {"gray profile on RGB",
       test::insertPngChunk(rgbPng(), "iCCP", test::iccpChunkData(test::grayProfile(2.2))),
       Error::profileMalformed, true},
      {"after the pixel data",
       beforeIend(rgbPng(), "iCCP", test::iccpChunkData(test::randomBytes(300, 1))),
       test::kDescribed, false},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Imported result = test::importBytes(c.png);
    EXPECT_EQ(test::outcomeOf(result.status), c.status) << result.problem;
    // True also for profiles that were refused, so a damaged iCCP chunk is still reported as
    // present.
    EXPECT_EQ(result.hasProfile, c.hasProfile);
    EXPECT_EQ(result.picture != nullptr, c.status == test::kDescribed);
    if (c.status == test::kDescribed) {
      EXPECT_EQ(test::grayAt(result, 0, 0), 255);
      EXPECT_EQ(test::grayAt(result, 1, 0), 0);
    }
  }
}

TEST(PngImport, GrayConvertsThroughItsGrayProfile) {
  const Bytes png =
      test::insertPngChunk(grayPng(128), "iCCP", test::iccpChunkData(test::grayProfile(1.0)));
  const test::Imported result = test::importBytes(png);
  EXPECT_DECODED(result, 1, 1);
  EXPECT_TRUE(result.hasProfile);
  EXPECT_EQ(result.profileDescription, "Test gray");
  // 128 / 255 is 0.502 of full light under gamma 1.0, and 0.502 to the power 1 / 2.2 is 0.731,
  // which is 186 of 255.
  EXPECT_NEAR(test::grayAt(result, 0, 0), 186, 1);  // linear half light at gamma 2.2
}

TEST(PngImport, DamagedHeadersAreNotDescribed) {
  struct HeaderCase {
    const char* name;
    Bytes bytes;
  };
  std::vector<HeaderCase> cases;
  const Bytes good = rgbPng();
  {
    Bytes b = good;
    b[29] ^= 0xFF;  // IHDR CRC
    cases.push_back({"IHDR CRC", b});
  }
  {
    Bytes b = test::pngWithSize(good, 2, 1);
    b[25] = 5;  // no colour type 5
    // Called with the unchanged size just to make the CRC right again, so that the file is refused
    // for its colour type and not for its checksum.
    b = test::pngWithSize(b, 2, 1);
    cases.push_back({"colour type 5", b});
  }
  {
    Bytes b = good;
    b[24] = 3;  // depth 3
    // The CRC is renewed for the same reason as above.
    b = test::pngWithSize(b, 2, 1);
    cases.push_back({"depth 3", b});
  }
  {
    Bytes b = good;
    b[12] = 'X';  // first chunk not IHDR
    cases.push_back({"no IHDR", b});
  }
  // 33 bytes hold the signature and a complete IHDR. The size is readable there, but without any
  // further chunk the picture must not be described.
  cases.push_back({"cut after IHDR", test::truncated(good, 33)});
  cases.push_back({"cut inside IHDR", test::truncated(good, 20)});
  {
    PngFile file;
    file.colorType = 3;
    file.palette = {{1, 2, 3}};
    file.rows = {Bytes{0}};
    Bytes b = test::encodePng(file);
    // Turn PLTE into an unknown ancillary chunk: the palette picture has no palette.
    for (std::size_t i = 8; i + 4 < b.size(); ++i) {
      // The case of a chunk type's first letter tells whether it is critical, so `pLTE` may be
      // skipped by a decoder where `PLTE` may not.
      if (b[i] == 'P' && b[i + 1] == 'L' && b[i + 2] == 'T' && b[i + 3] == 'E') b[i] = 'p';
    }
    cases.push_back({"palette missing", b});
  }
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Imported result = test::importBytes(c.bytes);
    EXPECT_EQ(test::outcomeOf(result.status), Error::pictureBadHeader) << result.problem;
    EXPECT_EQ(result.format, "PNG");
    EXPECT_FALSE(result.problem.empty());
  }
}

TEST(PngImport, DamagedPixelDataIsDescribedButNotDrawn) {
  const Bytes good = test::encodePng(gradient(40, 30, false));
  std::vector<std::pair<std::string, Bytes>> cases;
  // IEND takes 12 of the 40 bytes and the CRC of the IDAT before it 4, so the cut removes
  // compressed data as well.
  cases.emplace_back("cut inside IDAT", test::truncated(good, good.size() - 40));
  cases.emplace_back("cut before IEND", test::truncated(good, good.size() - 12));
  {
    Bytes b = good;
    // The XOR value is not zero, so each of the ten bytes really changes, while the chunk lengths
    // stay as they were.
    for (std::size_t i = 60; i < 70; ++i) b[i] ^= 0x5A;  // inside the compressed data
    cases.emplace_back("corrupt IDAT", b);
  }
  // 20000 x 20000 claimed with a few bytes of data: refused without allocating.
  cases.emplace_back("huge with tiny data", test::pngWithSize(good, 20000, 20000));
  // The 20000 x 20000 case stays under the side limit and is described. At 2 bytes per pixel it
  // claims 800000000 bytes, far more than the data kept from the 40 x 30 picture can fill.
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const test::Imported result = test::importBytes(bytes);
    if (name == "cut before IEND") {
      // Every row is there: only the end marker is missing.
      EXPECT_DECODED(result, 40, 30);
      continue;
    }
    EXPECT_EQ(test::outcomeOf(result.status), test::kDescribed);
    EXPECT_EQ(result.picture, nullptr);
    EXPECT_FALSE(result.problem.empty());
  }
}

}  // namespace
}  // namespace wm
