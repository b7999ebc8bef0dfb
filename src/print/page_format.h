// How a print job's page stores its samples, and which of them the watermark darkens: the
// lightness channels of additive colour spaces (gray, RGB, the colours of RGBA and RGBW), the
// black of subtractive ones that have a black, every colorant of CMY and YMC. A watermark cannot
// be drawn on pages of any other kind: a job that asks for one stops there.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/cups/raster_stream.h"

namespace wm {

enum class ChannelUse : std::uint8_t {
  untouched,    // not a lightness channel (alpha, the colours of CMYK, ...)
  additive,     // more is lighter: multiplied by the watermark's gray
  subtractive,  // more is darker: its complement is multiplied
};

inline constexpr int kMaxChannels = 15;

struct PageFormat {
  bool supported = false;
  // False when the header holds a colour space or order that the raster format does not define
  // (a damaged or hostile stream), as opposed to a defined kind that is not drawn on.
  bool defined = true;
  std::string why;                 // plain words when not supported, e.g. "2-bit samples"
  std::uint32_t bitsPerColor = 8;  // 1, 8 or 16 when supported
  RasterColorOrder order = RasterColorOrder::chunked;
  std::uint32_t colors = 1;
  std::uint32_t bitsPerPixel = 8;  // chunked: the bits of one pixel, padding included
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bytesPerLine = 0;
  std::uint32_t bandBytes = 0;  // banded: the bytes of one colour's band within a line
  std::array<ChannelUse, kMaxChannels> channels{};
};

// The format of a page with this header; `supported` false (and why) for kinds that are passed
// through: 2- and 4-bit samples, CIE and ICC-based colour, device-N, special inks, 32-bit
// samples, and headers whose line length does not hold their pixels.
PageFormat pageFormatOf(const RasterPageHeader& header);

}  // namespace wm
