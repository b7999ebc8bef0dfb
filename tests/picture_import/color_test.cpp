/*
 * Checks colour profile handling with profiles generated in memory, first that a profile is
 * opened, classified or refused, then that pixel rows come out as the expected 8-bit gray. The
 * conversion tests make a converter from a sample layout and an optional profile, pass one row
 * through the shared convert helper and compare the bytes. Expected values come from exact bytes,
 * from the formulas in the fixtures, or from lcms2 called directly, with a small tolerance where
 * rounding can differ. The conversion enum is checked as well, so a right gray reached by the
 * wrong route still fails.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <random>
#include <vector>

#include "picture_import/fixtures.h"
#include "picture_import/import_helpers.h"
#include "platform/color/gray_converter.h"
#include "platform/color/profile_check.h"

namespace wm {
namespace {

using test::Bytes;

// One row of the table below. The space field is compared only when the profile could be opened,
// so its value in the profileCannotOpen rows has no effect.
struct ProfileCase {
  const char* name;
  Bytes profile;
  test::Outcome status;
  ProfileSpace space;
};

TEST(ProfileCheck, OpensConvertsOrRefuses) {
  const Bytes srgb = test::srgbProfile();
  const std::vector<ProfileCase> cases = {
      {"sRGB", srgb, test::kDescribed, ProfileSpace::rgb},
      {"gray", test::grayProfile(1.0), test::kDescribed, ProfileSpace::gray},
      {"CMYK", test::cmykProfile(), test::kDescribed, ProfileSpace::cmyk},
      {"device link", test::deviceLinkProfile(), Error::profileCannotTransform, ProfileSpace::rgb},
      {"random bytes", test::randomBytes(600, 7), Error::profileCannotOpen, ProfileSpace::other},
      {"empty", {}, Error::profileCannotOpen, ProfileSpace::other},
      {"cut short", test::truncated(srgb, 100), Error::profileCannotOpen, ProfileSpace::other},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProfileCheck check = checkColorProfile(c.profile);
    EXPECT_EQ(test::outcomeOf(check.status), c.status) << check.status.failure().words();
    // The device link is refused as well, but it opens before the transform fails, so its colour
    // space is still known and is expected to be rgb.
    if (c.status != Error::profileCannotOpen) {
      EXPECT_EQ(check.space, c.space);
    }
    // A failure says why in plain words.
    EXPECT_EQ(check.status.failure().detail.empty(), c.status == test::kDescribed);
  }
}

TEST(ProfileCheck, KeepsTheProfilesDescription) {
  EXPECT_EQ(checkColorProfile(test::srgbProfile()).description, "Test sRGB");
  EXPECT_STREQ(errorName(Error::profileCannotTransform),
               "the colour profile cannot convert to gray");
}

// Converts one row of `samples` and returns the gray bytes.
std::vector<std::uint8_t> convert(GrayConverter& converter, const Bytes& samples, std::size_t count,
                                  std::vector<std::uint8_t>* alpha = nullptr) {
  // The buffers start at 77 instead of 0, so a pixel the converter leaves unwritten does not pass
  // for black or for transparent alpha.
  std::vector<std::uint8_t> gray(count, 77);
  if (alpha != nullptr) alpha->assign(count, 77);
  // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and cannot
  // be used in a function that returns a vector.
  EXPECT_TRUE(converter.convertRow(samples.data(), count, gray.data(),
                                   alpha != nullptr ? alpha->data() : nullptr));
  return gray;
}

TEST(GrayConverter, ReadsRgbAsSrgbWithExactWhiteAndBlack) {
  const std::vector<std::array<int, 3>> colors = {{255, 255, 255}, {0, 0, 0},   {128, 128, 128},
                                                  {255, 0, 0},     {0, 255, 0}, {0, 0, 255},
                                                  {200, 150, 100}, {10, 10, 10}};
  Bytes samples;
  for (const auto& c : colors) samples.insert(samples.end(), c.begin(), c.end());
  // An empty profile stands for an image that carries none; RGB samples are then read as sRGB.
  GrayConverter converter = makeGrayConverter(ColorSamples::rgb, {});
  ASSERT_TRUE(converter.valid());
  EXPECT_EQ(converter.conversion(), GrayConversion::assumedSrgb);
  const auto gray = convert(converter, samples, colors.size());
  // White and black are held to exact values, while the loop below lets every colour differ from
  // the reference by 2.
  EXPECT_EQ(gray[0], 255);
  EXPECT_EQ(gray[1], 0);
  for (std::size_t i = 0; i < colors.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(gray[i], test::referenceGray(colors[i][0], colors[i][1], colors[i][2]), 2);
  }
  EXPECT_NEAR(gray[2], 127, 2);  // sRGB mid gray stays mid gray
}

TEST(GrayConverter, PassesGrayUnchangedWithoutAProfile) {
  Bytes samples;
  // All 256 levels go through, so a curve that shifts even one of them breaks the equality.
  for (int v = 0; v < 256; ++v) samples.push_back(static_cast<std::uint8_t>(v));
  GrayConverter converter = makeGrayConverter(ColorSamples::gray, {});
  EXPECT_EQ(converter.conversion(), GrayConversion::grayAsIs);
  EXPECT_EQ(convert(converter, samples, 256),
            std::vector<std::uint8_t>(samples.begin(), samples.end()));
}

TEST(GrayConverter, ConvertsGrayThroughAGrayProfile) {
  // A linear gray profile: 128 is half the light, which gamma 2.2 writes as 186.
  GrayConverter converter = makeGrayConverter(ColorSamples::gray, test::grayProfile(1.0));
  EXPECT_EQ(converter.conversion(), GrayConversion::embeddedProfile);
  const auto gray = convert(converter, Bytes{0, 128, 255}, 3);
  EXPECT_EQ(gray[0], 0);
  EXPECT_NEAR(gray[1], std::lround(255 * std::pow(128 / 255.0, 1 / 2.2)), 1);
  EXPECT_EQ(gray[2], 255);
}

// Gray samples are paired with an RGB profile, which cannot describe them. The converter is
// expected to drop the profile and pass 40 through as 40, not to fail.
TEST(GrayConverter, IgnoresAProfileOfOtherColours) {
  GrayConverter converter = makeGrayConverter(ColorSamples::gray, test::srgbProfile());
  EXPECT_EQ(converter.conversion(), GrayConversion::grayAsIs);
  EXPECT_EQ(convert(converter, Bytes{40}, 1)[0], 40);
}

TEST(GrayConverter, ConvertsCmykByThePlainFormulaOrThroughItsProfile) {
  const std::vector<std::array<int, 4>> inks = {
      {0, 0, 0, 0},   {0, 0, 0, 255},    {255, 0, 0, 0},    {0, 255, 0, 0},
      {0, 0, 255, 0}, {64, 32, 16, 128}, {128, 128, 128, 0}};
  Bytes samples;
  for (const auto& k : inks) samples.insert(samples.end(), k.begin(), k.end());

  GrayConverter plain = makeGrayConverter(ColorSamples::cmyk, {});
  EXPECT_EQ(plain.conversion(), GrayConversion::plainCmyk);
  const auto viaFormula = convert(plain, samples, inks.size());
  EXPECT_EQ(viaFormula[0], 255);
  EXPECT_EQ(viaFormula[1], 0);

  GrayConverter profiled = makeGrayConverter(ColorSamples::cmyk, test::cmykProfile());
  EXPECT_EQ(profiled.conversion(), GrayConversion::embeddedProfile);
  const auto viaProfile = convert(profiled, samples, inks.size());
  // Both routes are held to one formula, because the table in cmykProfile is sampled from that
  // same formula. The profile route gets a tolerance of 3 instead of 2, as it also interpolates
  // between grid points and passes through encoded Lab.
  for (std::size_t i = 0; i < inks.size(); ++i) {
    SCOPED_TRACE(i);
    const int expected =
        test::referencePlainCmykGray(inks[i][0], inks[i][1], inks[i][2], inks[i][3]);
    EXPECT_NEAR(viaFormula[i], expected, 2);
    EXPECT_NEAR(viaProfile[i], expected, 3);
  }
}

// Straight alpha means gray is not scaled by it: the first pixel is white with alpha 0 and must
// still give 255.
TEST(GrayConverter, CopiesStraightAlpha) {
  GrayConverter rgba = makeGrayConverter(ColorSamples::rgba, {});
  std::vector<std::uint8_t> alpha;
  const auto gray =
      convert(rgba, Bytes{255, 255, 255, 0, 0, 0, 0, 128, 255, 255, 255, 255}, 3, &alpha);
  EXPECT_EQ(gray, (std::vector<std::uint8_t>{255, 0, 255}));
  EXPECT_EQ(alpha, (std::vector<std::uint8_t>{0, 128, 255}));

  GrayConverter grayAlpha = makeGrayConverter(ColorSamples::grayAlpha, {});
  // The samples interleave gray and alpha, so 10, 20, 30, 40 is two pixels. The alpha vector can
  // be reused from above because convert resizes and refills it.
  const auto g = convert(grayAlpha, Bytes{10, 20, 30, 40}, 2, &alpha);
  EXPECT_EQ(g, (std::vector<std::uint8_t>{10, 30}));
  EXPECT_EQ(alpha, (std::vector<std::uint8_t>{20, 40}));
}

TEST(GrayConverter, ConvertsRowsLongerThanOneChunk) {
  const std::size_t count = 10000;
  Bytes samples(count * 3);
  // Pixel i has only channel i % 3 lit, so red, green and blue repeat along the row. A slip of one
  // pixel where two chunks meet would put the wrong colour at the end of the row, where the checks
  // look.
  for (std::size_t i = 0; i < count; ++i) samples[i * 3 + (i % 3)] = 255;
  GrayConverter converter = makeGrayConverter(ColorSamples::rgb, {});
  const auto gray = convert(converter, samples, count);
  EXPECT_NEAR(gray[0], test::referenceGray(255, 0, 0), 2);
  EXPECT_NEAR(gray[9997], test::referenceGray(0, 255, 0), 2);  // 9997 % 3 == 1
  EXPECT_NEAR(gray[9998], test::referenceGray(0, 0, 255), 2);
}

// lcms2's own answer for every pixel, unoptimised (exact), straight from `profile` (sRGB when
// empty) to device gray.
std::vector<std::uint8_t> lcmsGray(const Bytes& profile, const Bytes& rgb) {
  cmsHPROFILE source =
      profile.empty()
          ? cmsCreate_sRGBProfile()
          : cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  // Gamma 2.2 matches the output curve of referenceGray, so both references describe the same
  // device gray.
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE gray = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsHTRANSFORM transform = cmsCreateTransform(source, TYPE_RGB_8, gray, TYPE_GRAY_8,
                                               INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  std::vector<std::uint8_t> out(rgb.size() / 3);
  cmsDoTransform(transform, rgb.data(), out.data(), static_cast<cmsUInt32Number>(out.size()));
  cmsDeleteTransform(transform);
  cmsCloseProfile(gray);
  cmsCloseProfile(source);
  cmsFreeToneCurve(curve);
  return out;
}

TEST(GrayConverter, AgreesWithLcmsPixelByPixel) {
  // A fixed seed keeps the colours the same from run to run, so a failure can be repeated.
  std::mt19937 random(11);
  Bytes rgb(3 * 20000);
  for (auto& v : rgb) v = static_cast<std::uint8_t>(random());
  // Random triples seldom have three equal channels, so the 256 neutral grays are added, for 20256
  // pixels in all.
  for (int v = 0; v < 256; ++v)
    rgb.insert(rgb.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                           static_cast<std::uint8_t>(v)});
  struct AgreeCase {
    const char* name;
    Bytes profile;
    GrayConversion conversion;
  };
  // The empty profile makes both sides fall back to built-in sRGB. The table profile cannot be
  // reduced to a matrix and curves, so it covers conversions where such a shortcut would give
  // wrong grays.
  for (const AgreeCase& c :
       {AgreeCase{"sRGB assumed", {}, GrayConversion::assumedSrgb},
        AgreeCase{"sRGB embedded", test::srgbProfile(), GrayConversion::embeddedProfile},
        AgreeCase{"table RGB", test::tableRgbProfile(), GrayConversion::embeddedProfile}}) {
    SCOPED_TRACE(c.name);
    GrayConverter converter = makeGrayConverter(ColorSamples::rgb, c.profile);
    EXPECT_EQ(converter.conversion(), c.conversion);
    const std::size_t count = rgb.size() / 3;
    const auto ours = convert(converter, rgb, count);
    const auto theirs = lcmsGray(c.profile, rgb);
    int worst = 0;
    // The bytes are promoted to int before the subtraction, so a negative difference does not
    // wrap. Keeping the largest one gives a single assertion per profile instead of one for each
    // pixel.
    for (std::size_t i = 0; i < count; ++i) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
    EXPECT_LE(worst, 1);
  }
}

// A default-constructed converter must report itself invalid and return false from convertRow.
TEST(GrayConverter, AnEmptyConverterConvertsNothing) {
  GrayConverter empty;
  std::uint8_t in[3] = {1, 2, 3};
  std::uint8_t out[1] = {};
  EXPECT_FALSE(empty.valid());
  EXPECT_FALSE(empty.convertRow(in, 1, out, nullptr));
}

}  // namespace
}  // namespace wm
