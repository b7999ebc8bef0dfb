/*
 * Checks that WebP pictures import to the expected gray, alpha and profile results, and that
 * broken or animated ones yield no picture. The files are built in memory: encodeWebp makes a
 * plain picture, which some tests wrap in further chunks, cut short or overwrite in places. Status
 * and picture are checked separately, because a file can be described without its pixels being
 * decoded.
 */
#include <gtest/gtest.h>

#include <vector>

#include "picture_import/import_helpers.h"

namespace wm {
namespace {

using test::Bytes;

// 4 x 2 RGBA: top row white, red, green, blue; bottom row black at alpha 255, 128, 0, 255.
Bytes sampleRgba() {
  // Pixel (x, y) starts at byte 4 * (4 * y + x): (1, 1) starts at 20 and has its alpha, 128, at
  // 23.
  return {255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
          0,   0,   0,   255, 0,   0, 0, 128, 0, 0,   0, 0,   0, 0, 0,   255};
}

TEST(WebpImport, LosslessWithAndWithoutAlpha) {
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha);
    const test::Imported result =
        test::importBytes(test::encodeWebp(4, 2, sampleRgba(), alpha, true));
    EXPECT_DECODED(result, 4, 2);
    EXPECT_EQ(result.format, "WebP");
    EXPECT_EQ(test::grayAt(result, 0, 0), 255);
    EXPECT_NEAR(test::grayAt(result, 1, 0), test::referenceGray(255, 0, 0), 2);
    EXPECT_NEAR(test::grayAt(result, 2, 0), test::referenceGray(0, 255, 0), 2);
    EXPECT_NEAR(test::grayAt(result, 3, 0), test::referenceGray(0, 0, 255), 2);
    // A file without alpha yields an empty alpha plane rather than one filled with 255.
    EXPECT_EQ(result.picture->alpha.empty(), !alpha);
    if (alpha) {
      EXPECT_EQ(test::alphaAt(result, 1, 1), 128);
      EXPECT_EQ(test::alphaAt(result, 2, 1), 0);
      EXPECT_EQ(test::alphaAt(result, 3, 1), 255);
      // Blended over white, black at alpha 128 would come out near 127; 0 shows that gray is kept
      // apart from alpha.
      EXPECT_EQ(test::grayAt(result, 1, 1), 0);
    }
  }
}

TEST(WebpImport, Lossy) {
  // 32 x 16: left half orange, right half white; lossy coding keeps the middle of each.
  Bytes rgba;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      const Bytes pixel = x < 16 ? Bytes{230, 120, 20, 255} : Bytes{255, 255, 255, 255};
      rgba.insert(rgba.end(), pixel.begin(), pixel.end());
    }
  }
  const test::Imported result = test::importBytes(test::encodeWebp(32, 16, rgba, false, false));
  EXPECT_DECODED(result, 32, 16);
  EXPECT_TRUE(result.picture->alpha.empty());
  // Columns 4 and 28 each lie 12 columns from the colour edge at 16, near which lossy coding errs
  // most.
  EXPECT_NEAR(test::grayAt(result, 4, 8), test::referenceGray(230, 120, 20), 4);
  EXPECT_NEAR(test::grayAt(result, 28, 8), 255, 3);
}

TEST(WebpImport, ProfilesFromTheIccpChunk) {
  const Bytes simple = test::encodeWebp(4, 2, sampleRgba(), false, true);
  struct ProfileCase {
    const char* name;
    Bytes profile;
    test::Outcome status;
  };
  const std::vector<ProfileCase> cases = {
      {"sRGB", test::srgbProfile(), test::kDescribed},
      {"random bytes", test::randomBytes(333, 2), Error::profileCannotOpen},
      {"gray profile on RGB", test::grayProfile(2.2), Error::profileMismatch},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Imported result =
        test::importBytes(test::webpWithProfile(simple, 4, 2, false, c.profile));
    EXPECT_EQ(test::outcomeOf(result.status), c.status) << result.problem;
    EXPECT_TRUE(result.hasProfile);
    // A refused profile refuses the whole picture; it is not imported as if it had none.
    EXPECT_EQ(result.picture != nullptr, c.status == test::kDescribed);
    if (c.status == test::kDescribed) {
      EXPECT_EQ(result.profileDescription, "Test sRGB");
      EXPECT_EQ(test::grayAt(result, 0, 0), 255);
    }
  }
  // With alpha too.
  const Bytes withAlpha = test::encodeWebp(4, 2, sampleRgba(), true, true);
  const test::Imported result =
      test::importBytes(test::webpWithProfile(withAlpha, 4, 2, true, test::srgbProfile()));
  EXPECT_DECODED(result, 4, 2);
  EXPECT_EQ(test::alphaAt(result, 2, 1), 0);
}

Bytes animated() {
  const Bytes simple = test::encodeWebp(4, 2, sampleRgba(), false, true);
  Bytes out;
  test::appendText(out, "RIFF");
  test::appendU32le(out, 0);
  test::appendText(out, "WEBPVP8X");
  test::appendU32le(out, 10);
  out.push_back(0x02);  // animation
  // Three reserved bytes, then width - 1 and height - 1 in 24 bits each, little-endian: 3 and 1
  // mean 4 x 2.
  out.insert(out.end(), {0, 0, 0, 3, 0, 0, 1, 0, 0});
  test::appendText(out, "ANIM");
  test::appendU32le(out, 6);
  out.insert(out.end(), 6, 0);
  test::appendText(out, "ANMF");
  // Skips the 12 bytes of RIFF tag, size and WEBP tag; a frame holds the picture chunk without
  // that wrapper.
  const Bytes frameData(simple.begin() + 12, simple.end());
  test::appendU32le(out, static_cast<std::uint32_t>(16 + frameData.size()));
  // The 16 bytes counted above: x, y, width - 1, height - 1 and a duration of 100 ms in 24 bits
  // each, then one byte of flags.
  out.insert(out.end(), {0, 0, 0, 0, 0, 0, 3, 0, 0, 1, 0, 0, 100, 0, 0, 0});
  out.insert(out.end(), frameData.begin(), frameData.end());
  // RIFF chunks are padded to even length. The pad must come before the size at offset 4 is filled
  // in, since that counts everything after the first 8 bytes.
  if (out.size() % 2 != 0) out.push_back(0);
  test::putU32le(out, 4, static_cast<std::uint32_t>(out.size() - 8));
  return out;
}

TEST(WebpImport, BrokenProfileChunksAndOversizedCanvases) {
  const Bytes simple = test::encodeWebp(4, 2, sampleRgba(), false, true);
  // The ICCP chunk claims more bytes than the file holds.
  const test::Imported cut =
      test::importBytes(test::webpWithProfile(simple, 4, 2, false, test::srgbProfile(), 1u << 30));
  EXPECT_EQ(test::outcomeOf(cut.status), Error::pictureBadHeader)
      << cut.problem;  // libwebp refuses it first
  EXPECT_EQ(cut.picture, nullptr);
  // A canvas of 32768 x 2 declared by VP8X around a 4 x 2 picture.
  Bytes wide = test::webpWithProfile(simple, 4, 2, false, test::srgbProfile());
  // The width follows 12 bytes of RIFF header, 8 of chunk header and 4 of flags and reserved
  // bytes, hence index 24.
  wide[24] = 0xFF;  // width - 1, 24 bits little-endian: 0x7FFF
  wide[25] = 0x7F;
  const test::Imported oversized = test::importBytes(wide);
  EXPECT_EQ(test::outcomeOf(oversized.status), Error::pictureBadHeader);
  EXPECT_EQ(oversized.picture, nullptr);
}

TEST(WebpImport, DamagedAndAnimatedFiles) {
  const Bytes good = test::encodeWebp(16, 16, Bytes(16 * 16 * 4, 200), false, false);
  // The first 12 bytes keep the RIFF and WEBP tags, so the file is still recognised as WebP and
  // fails only at its contents.
  Bytes garbage = test::truncated(good, 12);
  test::appendText(garbage, "VP8 junkjunkjunkjunk");
  struct DamageCase {
    const char* name;
    Bytes bytes;
    test::Outcome status;
  };
  // Cutting 10 bytes off the end leaves the header whole, so that file is still described, as is
  // the animated one, though neither gives a picture.
  const std::vector<DamageCase> cases = {
      {"cut inside the picture data", test::truncated(good, good.size() - 10), test::kDescribed},
      {"not a WebP bitstream", garbage, Error::pictureBadHeader},
      {"animated", animated(), test::kDescribed},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Imported result = test::importBytes(c.bytes);
    EXPECT_EQ(test::outcomeOf(result.status), c.status) << result.problem;
    EXPECT_EQ(result.picture, nullptr);
    EXPECT_FALSE(result.problem.empty());
    EXPECT_EQ(result.format, "WebP");
  }
}

}  // namespace
}  // namespace wm
