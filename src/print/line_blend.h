// Drawing the watermark into one stored line of a page: the page's lightness times the
// watermark's, rounded to the nearest sample value; on 1-bit pages the watermark's darkness is
// ordered-dithered into ink that is added to the page's own.
#pragma once

#include <cstdint>

#include "print/page_format.h"

namespace wm {

// The watermark's gray (0 black to 255 white) for columns [first, end) of one page row; every
// other column is white. `gray[i]` is column first + i.
struct WatermarkSpan {
  std::int32_t first = 0;
  std::int32_t end = 0;
  const std::uint8_t* gray = nullptr;
  bool white() const { return end <= first; }
};

// An additive sample (more is lighter) times the watermark's gray w.
inline std::uint8_t darkenAdditive8(std::uint8_t v, std::uint8_t w) {
  return static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) * w + 127u) / 255u);
}
// A subtractive sample (more is darker): its complement times w.
inline std::uint8_t darkenSubtractive8(std::uint8_t k, std::uint8_t w) {
  return static_cast<std::uint8_t>(255u -
                                   ((255u - static_cast<std::uint32_t>(k)) * w + 127u) / 255u);
}
// The same at 16 bits, with the gray widened to w x 257.
inline std::uint16_t darkenAdditive16(std::uint16_t v, std::uint8_t w) {
  return static_cast<std::uint16_t>((static_cast<std::uint64_t>(v) * (w * 257u) + 32767u) / 65535u);
}
inline std::uint16_t darkenSubtractive16(std::uint16_t k, std::uint8_t w) {
  return static_cast<std::uint16_t>(
      65535u - ((65535u - static_cast<std::uint64_t>(k)) * (w * 257u) + 32767u) / 65535u);
}

// The 8 x 8 Bayer matrix, anchored at the page's top-left pixel.
inline constexpr std::uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// True when the watermark puts ink at (column, row): its darkness 255 - w exceeds the cell's
// threshold (level + 1/2) x 255 / 64. White never inks, black always does.
inline bool ditherInk(std::uint8_t w, std::uint32_t column, std::uint32_t row) {
  const std::uint32_t darkness = 255u - w;
  return darkness * 128u > (2u * kBayer8[row & 7u][column & 7u] + 1u) * 255u;
}

// The builds of the loop that darkens runs of 8-bit samples: the baseline one and one for
// processors with AVX2. `chosen` is the AVX2 build where the processor has it; tests run both.
enum class BlendBuild { chosen, baseline, avx2 };
bool processorHasAvx2();

// Draws `span` into `line`, one stored line of a page of `format` (supported): every sample of a
// lightness channel in a chunked or banded line, or the line's own colour `plane` when the page
// is planar. `row` is the line's row on the page (the dither's anchor).
void blendLine(const PageFormat& format, std::uint8_t* line, std::uint32_t plane, std::uint32_t row,
               const WatermarkSpan& span, BlendBuild build = BlendBuild::chosen);

}  // namespace wm
