/*
 * Encodes JPEGs in memory and checks their import: colour kinds, odd sizes, ICC profiles spread
 * over APP2 markers, and damaged data. Most pictures are one solid colour from solid(), so the
 * lossy coding hardly moves the pixels and a small tolerance is enough. The last test goes beyond
 * the import: it prepares the same placement once from the file and once from fully decoded
 * pixels, renders both on canvases and compares the pages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "canvas/band_renderer.h"
#include "picture/picture_plan.h"
#include "picture/prepared_picture.h"
#include "picture_import/import_helpers.h"
#include "support/whole_page.h"

namespace wm {
namespace {

using test::Bytes;
using test::JpegFile;

// Repeats `pixel` over the whole picture. It must hold exactly `components` values, or the sample
// buffer will not match width * height * components.
JpegFile solid(int components, const std::vector<int>& pixel, int width = 16, int height = 16) {
  JpegFile file;
  file.width = width;
  file.height = height;
  file.components = components;
  for (int i = 0; i < width * height; ++i) {
    for (const int v : pixel) file.samples.push_back(static_cast<std::uint8_t>(v));
  }
  return file;
}

// Adobe's CMYK files store 255 - ink.
std::vector<int> inverted(const std::vector<int>& inks) {
  // Inks 30, 60, 90, 40 become 225, 195, 165, 215. With Adobe's marker, which JpegFile writes by
  // default, the import must turn them back, so the expected gray is that of the original inks.
  std::vector<int> out;
  for (const int v : inks) out.push_back(255 - v);
  return out;
}

struct ColourCase {
  std::string name;
  JpegFile file;
  int expected;
};

TEST(JpegImport, ReadsEveryColourKindToTheRightGray) {
  const std::vector<int> inks = {30, 60, 90, 40};
  // By the plain formula these inks give red 225 * 215 / 255, about 190, then green about 164 and
  // blue about 139, and the gray is taken from that colour.
  const int inkGray = test::referencePlainCmykGray(30, 60, 90, 40);
  std::vector<ColourCase> cases = {
      {"gray", solid(1, {100}), 100},
      {"RGB white", solid(3, {255, 255, 255}), 255},
      {"RGB black", solid(3, {0, 0, 0}), 0},
      {"RGB mid gray", solid(3, {128, 128, 128}), test::referenceGray(128, 128, 128)},
      {"RGB orange", solid(3, {230, 120, 20}), test::referenceGray(230, 120, 20)},
      {"CMYK, Adobe inverted", solid(4, inverted(inks)), inkGray},
      {"CMYK, no Adobe marker", solid(4, inks), inkGray},
      {"YCCK, Adobe inverted", solid(4, inverted(inks)), inkGray},
      {"progressive", solid(3, {230, 120, 20}), test::referenceGray(230, 120, 20)},
      {"arithmetic", solid(3, {20, 120, 230}), test::referenceGray(20, 120, 230)},
      {"progressive CMYK", solid(4, inverted(inks)), inkGray},
  };
  // The options are set by position in the table above, so a case added or moved before the end of
  // the list needs these indexes changed too. Case 6 keeps its inks uninverted because it has no
  // marker.
  cases[6].file.adobeMarker = false;
  cases[7].file.ycck = true;
  cases[8].file.progressive = true;
  cases[9].file.arithmetic = true;
  cases[10].file.progressive = true;
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Imported result = test::importBytes(test::encodeJpeg(c.file));
    EXPECT_DECODED(result, 16, 16);
    EXPECT_EQ(result.format, "JPEG");
    EXPECT_FALSE(result.hasProfile);
    EXPECT_TRUE(result.picture->alpha.empty());
    // Pixel (8, 8) is the first and (15, 15) the last of the bottom-right 8 x 8 block. The
    // tolerance of 3 leaves room for JPEG loss and the conversion to gray.
    EXPECT_NEAR(test::grayAt(result, 8, 8), c.expected, 3);
    EXPECT_NEAR(test::grayAt(result, 15, 15), c.expected, 3);
  }
}

// Neither 13 nor 7 is a multiple of the 8-pixel block, so the coded blocks reach beyond the
// picture and must be cropped. The pixel checked is the bottom-right one, inside such partial
// blocks.
TEST(JpegImport, KeepsOddSizes) {
  const test::Imported result = test::importBytes(test::encodeJpeg(solid(3, {0, 0, 0}, 13, 7)));
  EXPECT_DECODED(result, 13, 7);
  EXPECT_NEAR(test::grayAt(result, 12, 6), 0, 2);
}

TEST(JpegImport, CmykThroughAProfileSplitOverSeveralMarkers) {
  const Bytes profile = test::cmykProfile();
  // A marker's 16-bit length allows 65535 bytes, of which 2 are the length itself and 14 the ICC
  // heading, leaving 65519 for the profile. More than twice that needs a third marker.
  ASSERT_GT(profile.size(), 65519u * 2);  // three markers at least
  JpegFile file = solid(4, inverted({30, 60, 90, 40}));
  file.iccProfile = profile;
  const test::Imported result = test::importBytes(test::encodeJpeg(file));
  EXPECT_DECODED(result, 16, 16);
  EXPECT_TRUE(result.hasProfile);
  EXPECT_EQ(result.profileDescription, "Test CMYK");
  EXPECT_NEAR(test::grayAt(result, 8, 8), test::referencePlainCmykGray(30, 60, 90, 40), 4);
}

Bytes iccMarker(int sequence, int count, const Bytes& part) {
  Bytes marker;
  // The explicit length 12 takes in the zero byte that ends the identifier. Built from the literal
  // alone, the string would stop at 11 characters and the sequence number would sit where that
  // zero belongs.
  test::appendText(marker, std::string("ICC_PROFILE", 12));
  marker.push_back(static_cast<std::uint8_t>(sequence));
  marker.push_back(static_cast<std::uint8_t>(count));
  marker.insert(marker.end(), part.begin(), part.end());
  return marker;
}

TEST(JpegImport, ProfileChecks) {
  const Bytes srgb = test::srgbProfile();
  // The cut at 100 falls inside the 128-byte ICC header, so the first part is not a usable profile
  // by itself and the two must be joined in order.
  const Bytes first(srgb.begin(), srgb.begin() + 100);
  const Bytes rest(srgb.begin() + 100, srgb.end());
  struct ProfileCase {
    const char* name;
    int components;
    Bytes profile;
    std::vector<Bytes> markers;
    test::Outcome status;
  };
  // Three kinds of failure are told apart. Markers that do not form one full sequence are
  // malformed, a complete profile that is not ICC data cannot be opened, and a valid profile for
  // another colour space is a mismatch. Sequence numbers start at 1, and the markers must agree on
  // the count.
  const std::vector<ProfileCase> cases = {
      {"sRGB on RGB", 3, srgb, {}, test::kDescribed},
      {"sRGB in two markers written by hand",
       3,
       {},
       {iccMarker(1, 2, first), iccMarker(2, 2, rest)},
       test::kDescribed},
      {"second of two missing", 3, {}, {iccMarker(1, 2, first)}, Error::profileMalformed},
      {"part repeated",
       3,
       {},
       {iccMarker(1, 2, first), iccMarker(1, 2, first)},
       Error::profileMalformed},
      {"sequence number 0", 3, {}, {iccMarker(0, 1, srgb)}, Error::profileMalformed},
      {"counts disagree",
       3,
       {},
       {iccMarker(1, 2, first), iccMarker(2, 3, rest)},
       Error::profileMalformed},
      {"random bytes", 3, test::randomBytes(500, 9), {}, Error::profileCannotOpen},
      {"sRGB on gray", 1, srgb, {}, Error::profileMismatch},
      {"gray on gray", 1, test::grayProfile(2.2), {}, test::kDescribed},
      {"RGB profile on CMYK", 4, srgb, {}, Error::profileMismatch},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.name);
    JpegFile file =
        solid(c.components, std::vector<int>(static_cast<std::size_t>(c.components), 255));
    if (c.components == 4) file.samples.assign(file.samples.size(), 255);
    // A case fills either `profile`, which the encoder splits into markers itself, or `markers`,
    // which are written as they stand.
    file.iccProfile = c.profile;
    file.rawApp2 = c.markers;
    const test::Imported result = test::importBytes(test::encodeJpeg(file));
    EXPECT_EQ(test::outcomeOf(result.status), c.status) << result.problem;
    // This holds for the refused cases as well: the flag tells that the file carries a profile,
    // not that the profile can be used.
    EXPECT_TRUE(result.hasProfile);
    EXPECT_EQ(result.picture != nullptr, c.status == test::kDescribed) << result.problem;
    if (c.status == test::kDescribed) {
      // The described cases are white gray or RGB pictures, and white must stay white through the
      // profile.
      EXPECT_NEAR(test::grayAt(result, 3, 3), 255, 1);
    }
  }
}

TEST(JpegImport, DamagedFiles) {
  JpegFile file = solid(3, {200, 100, 50}, 64, 64);
  // A red ramp that wraps at 256, so it repeats every 4 rows of 64. The changing values make the
  // scan long enough for the cuts and the overwriting below to fall inside it.
  for (int i = 0; i < 64 * 64; ++i)
    file.samples[static_cast<std::size_t>(i * 3)] = static_cast<std::uint8_t>(i);
  const Bytes baseline = test::encodeJpeg(file);
  file.progressive = true;
  const Bytes progressive = test::encodeJpeg(file);
  struct DamageCase {
    const char* name;
    Bytes bytes;
    test::Outcome status;
  };
  Bytes corrupt = baseline;
  // In scan data a byte 0xFF introduces a marker or a stuffed zero, so a run of 100 of them breaks
  // the coded stream while the headers stay intact.
  for (std::size_t i = corrupt.size() - 300; i < corrupt.size() - 200; ++i) corrupt[i] = 0xFF;
  Bytes noFrame = test::truncated(baseline, 2);
  test::appendText(noFrame, "\xff\xe0\x00\x04zz\xff\xd9");
  // Damage after the frame header leaves the picture described but without pixels, whereas a cut
  // at 30 bytes leaves too little header to describe anything.
  const std::vector<DamageCase> cases = {
      {"cut inside the scan", test::truncated(baseline, baseline.size() - 200), test::kDescribed},
      {"progressive cut inside a scan", test::truncated(progressive, progressive.size() / 2),
       test::kDescribed},
      {"corrupt scan data", corrupt, test::kDescribed},
      {"cut inside the header", test::truncated(baseline, 30), Error::pictureBadHeader},
      {"no frame", noFrame, Error::pictureBadHeader},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Imported result = test::importBytes(c.bytes);
    EXPECT_EQ(test::outcomeOf(result.status), c.status) << result.problem;
    EXPECT_EQ(result.picture, nullptr);
    EXPECT_FALSE(result.problem.empty());
    EXPECT_EQ(result.format, "JPEG");
  }
  // Only the end marker missing: every pixel is there.
  EXPECT_DECODED(test::importBytes(test::truncated(baseline, baseline.size() - 2)), 64, 64);
}

// A JPEG reduced by 4 or more is decoded at 1/2, 1/4 or 1/8 of its size by libjpeg's scaled
// transform (averages of blocks, taken before the conversion to gray) and then area-averaged:
// within 2 gray levels of the area average of the whole decoded picture at any pixel, 0.1 on
// average, on a photograph-like picture (colour waves of 20 to 60 pixels and fine noise).
TEST(JpegImport, ScaledDecodingStaysCloseToTheFullAreaAverage) {
  JpegFile file;
  file.width = 1600;
  file.height = 1200;
  std::uint32_t noise = 12345;
  for (int y = 0; y < file.height; ++y) {
    for (int x = 0; x < file.width; ++x) {
      // A linear congruential generator with a fixed seed, wrapping modulo 2^32, gives the same
      // picture on each run. The low bits of such a generator repeat quickly, so the noise uses
      // bits from 16 up and maps them to -8 to 8.
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>((noise >> 16) % 17) - 8;
      // `px` and `py` are wave lengths in pixels and 6.2832 is two pi, so the value stays within
      // plus or minus `amp`.
      const auto wave = [&](double px, double py, double amp) {
        return amp * std::sin(x * 6.2832 / px) * std::cos(y * 6.2832 / py);
      };
      // The three channels share the same noise but have different waves. Their extremes are 30 to
      // 226, 52 to 188 and 12 to 188, so the clamp does not flatten the picture.
      file.samples.push_back(
          static_cast<std::uint8_t>(std::clamp(128 + wave(60, 45, 90) + n, 0.0, 255.0)));
      file.samples.push_back(
          static_cast<std::uint8_t>(std::clamp(120 + wave(20, 33, 60) + n, 0.0, 255.0)));
      file.samples.push_back(
          static_cast<std::uint8_t>(std::clamp(100 + wave(41, 27, 80) + n, 0.0, 255.0)));
    }
  }
  test::TempDir dir;
  const std::string path = dir.file("photo.jpg");
  const Bytes jpeg = test::encodeJpeg(file);
  // Written here instead of through importBytes because preparePicture needs the path again after
  // the whole decoding.
  test::writeBytes(path, std::string(jpeg.begin(), jpeg.end()));
  const WholePicture whole = decodeWholePicture(path);
  ASSERT_TRUE(whole.decoded.ok());
  for (const std::int32_t scale : {20, 10, 5}) {  // divisors 1 (20 % is no reduction by 4), 2, 4
    SCOPED_TRACE(scale);
    ImagePlacement placement;
    placement.scaleVal = scale;
    const PicturePlan plan = planPicturePlacement(400, 300, whole.description.info, placement);
    // Both preparations follow the same plan. This one goes back to the file and may decode at
    // reduced size; the other starts from the pixels already decoded at full size, so any
    // difference comes from the way of decoding.
    const PreparedPicture scaled = preparePicture(path, whole.description, plan);
    ASSERT_TRUE(scaled.status.ok());
    const PreparedPicture full = preparePictureFromPixels(*whole.picture, plan);
    GrayCanvas a = createGrayCanvas(400, 300).value();
    GrayCanvas b = createGrayCanvas(400, 300).value();
    drawPreparedPicture(a, scaled);
    drawPreparedPicture(b, full);
    std::vector<std::uint8_t> pa(400 * 300), pb(400 * 300);
    ASSERT_TRUE(test::renderWholePage(a, pa.data()).ok());
    ASSERT_TRUE(test::renderWholePage(b, pb.data()).ok());
    int largest = 0;
    double mean = 0;
    for (std::size_t i = 0; i < pa.size(); ++i) {
      // The bytes are promoted to int before the subtraction, so a negative difference does not
      // wrap.
      const int d = std::abs(pa[i] - pb[i]);
      largest = std::max(largest, d);
      // Adds each pixel's share of the mean directly. Over 120000 pixels the limit of 0.1 allows a
      // total difference of 12000 levels.
      mean += d / static_cast<double>(pa.size());
    }
    EXPECT_LE(largest, 2);
    EXPECT_LE(mean, 0.1);
  }
}

}  // namespace
}  // namespace wm
