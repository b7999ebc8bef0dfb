// Fuzz target: the check of an embedded colour profile. Any bytes must be checked without harm.
// Invariant: a profile that passes the check for gray, RGB or CMYK colours is the one the gray
// conversion then uses for pixels of those colours (with and without alpha), and converting rows
// through it works and keeps the alpha as it was.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/color/gray_converter.h"
#include "platform/color/profile_check.h"

namespace {

constexpr std::size_t kPixels = 67;  // not a multiple of any chunk or vector width

void checkConversion(wm::ColorSamples samples, std::span<const std::uint8_t> profile) {
  wm::GrayConverter converter = wm::makeGrayConverter(samples, profile);
  if (!converter.valid() || converter.samples() != samples ||
      converter.conversion() != wm::GrayConversion::embeddedProfile) {
    std::abort();
  }
  const auto stride = static_cast<std::size_t>(wm::samplesPerPixel(samples));
  std::array<std::uint8_t, kPixels * 4> row{};
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 37 + i / 5);
  std::array<std::uint8_t, kPixels> gray{};
  std::array<std::uint8_t, kPixels> alpha{};
  if (!converter.convertRow(row.data(), kPixels, gray.data(), alpha.data())) std::abort();
  if (wm::samplesHaveAlpha(samples)) {
    for (std::size_t i = 0; i < kPixels; ++i) {
      if (alpha[i] != row[i * stride + stride - 1]) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> profile(data, size);
  const wm::ProfileCheck check = wm::checkColorProfile(profile);
  for (const char c : check.description) {
    if (c < ' ' || c > '~') std::abort();  // printable ASCII only
  }
  if (!check.status.ok()) {
    // A failing check says why, with one of its two codes.
    const wm::Error code = check.status.error();
    if (code != wm::Error::profileCannotOpen && code != wm::Error::profileCannotTransform) {
      std::abort();
    }
    if (check.status.failure().detail.empty()) std::abort();
    return 0;
  }
  switch (check.space) {
    case wm::ProfileSpace::gray:
      checkConversion(wm::ColorSamples::gray, profile);
      checkConversion(wm::ColorSamples::grayAlpha, profile);
      break;
    case wm::ProfileSpace::rgb:
      checkConversion(wm::ColorSamples::rgb, profile);
      checkConversion(wm::ColorSamples::rgba, profile);
      break;
    case wm::ProfileSpace::cmyk:
      checkConversion(wm::ColorSamples::cmyk, profile);
      break;
    case wm::ProfileSpace::other:
      break;
  }
  return 0;
}
