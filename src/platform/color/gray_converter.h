// Turning rows of 8-bit colour samples into device gray (gamma 2.2, 0 black, 255 white) and
// straight alpha: through the picture's embedded profile, or as sRGB, gray or plain CMYK when the
// picture has none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace wm {

// How one pixel's samples are laid out in a row; 8 bits each.
enum class ColorSamples {
  gray,       // 1 sample
  grayAlpha,  // gray, straight alpha
  rgb,        // red, green, blue
  rgba,       // red, green, blue, straight alpha
  cmyk,       // cyan, magenta, yellow, black ink; 0 no ink, 255 full ink
};

int samplesPerPixel(ColorSamples samples);
bool samplesHaveAlpha(ColorSamples samples);

// Which conversion a converter applies.
enum class GrayConversion {
  embeddedProfile,  // through the picture's profile
  grayAsIs,         // gray samples copied unchanged
  assumedSrgb,      // RGB read as sRGB
  plainCmyk,        // CMYK without a profile: inks to RGB by the plain formula, then as sRGB
};

struct GrayTransformState;

// A conversion set up for one kind of samples. Move-only; a default-made converter converts
// nothing (convertRow returns false).
class GrayConverter {
 public:
  GrayConverter() noexcept;
  ~GrayConverter();
  GrayConverter(GrayConverter&& other) noexcept;
  GrayConverter& operator=(GrayConverter&& other) noexcept;
  GrayConverter(const GrayConverter&) = delete;
  GrayConverter& operator=(const GrayConverter&) = delete;

  bool valid() const noexcept { return state_ != nullptr; }
  ColorSamples samples() const noexcept;
  GrayConversion conversion() const noexcept;

  // Converts `count` pixels at `samples` into `gray` (count bytes) and, when the samples carry
  // alpha and `alpha` is not null, copies the alpha into `alpha` (count bytes). False when the
  // converter is empty or scratch memory cannot be had; nothing throws.
  bool convertRow(const std::uint8_t* samples, std::size_t count, std::uint8_t* gray,
                  std::uint8_t* alpha) noexcept;

 private:
  friend GrayConverter makeGrayConverter(ColorSamples, std::span<const std::uint8_t>) noexcept;
  std::unique_ptr<GrayTransformState> state_;
};

// Sets up the conversion of `samples`. `profile` (may be empty) is used when it opens, its colours
// are those of the samples and a conversion can be built from it; otherwise the samples are read
// as gray, sRGB or plain CMYK. The result is empty (not valid()) only when memory runs out.
//
// Plain CMYK, for CMYK pictures without a profile: R = (255 - C) (255 - K) / 255, and likewise G
// from M and B from Y, rounded; the result is then read as sRGB.
GrayConverter makeGrayConverter(ColorSamples samples,
                                std::span<const std::uint8_t> profile) noexcept;

}  // namespace wm
