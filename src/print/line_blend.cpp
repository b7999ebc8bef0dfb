#include "print/line_blend.h"

#include <algorithm>
#include <cstring>

namespace wm {

namespace {

// One channel's samples within a line: sample x starts at `base` + x * stride (bytes), or for
// 1-bit samples at bit x * stride + offset counted from the most significant bit of base[0].
struct Samples {
  std::uint8_t* base = nullptr;
  std::uint32_t stride = 1;
  std::uint32_t offset = 0;
};

void darken8(const Samples& s, ChannelUse use, std::int32_t first, std::int32_t end,
             const std::uint8_t* gray) {
  std::uint8_t* p = s.base + static_cast<std::size_t>(first) * s.stride;
  if (use == ChannelUse::additive) {
    for (std::int32_t x = first; x < end; ++x, p += s.stride) {
      const std::uint8_t w = *gray++;
      if (w != 255) *p = darkenAdditive8(*p, w);
    }
  } else {
    for (std::int32_t x = first; x < end; ++x, p += s.stride) {
      const std::uint8_t w = *gray++;
      if (w != 255) *p = darkenSubtractive8(*p, w);
    }
  }
}

// 16-bit samples are in the machine's byte order (libcups swaps them as it reads and writes).
void darken16(const Samples& s, ChannelUse use, std::int32_t first, std::int32_t end,
              const std::uint8_t* gray) {
  std::uint8_t* p = s.base + static_cast<std::size_t>(first) * s.stride;
  for (std::int32_t x = first; x < end; ++x, p += s.stride) {
    const std::uint8_t w = *gray++;
    if (w == 255) continue;
    std::uint16_t v = 0;
    std::memcpy(&v, p, sizeof v);
    v = use == ChannelUse::additive ? darkenAdditive16(v, w) : darkenSubtractive16(v, w);
    std::memcpy(p, &v, sizeof v);
  }
}

// 1-bit samples: a set bit is ink for subtractive channels, a clear bit for additive ones.
void ink1(const Samples& s, ChannelUse use, std::int32_t first, std::int32_t end,
          const std::uint8_t* gray, std::uint32_t row) {
  for (std::int32_t x = first; x < end; ++x) {
    const std::uint8_t w = *gray++;
    const auto column = static_cast<std::uint32_t>(x);
    if (w == 255 || !ditherInk(w, column, row)) continue;
    const std::uint32_t bit = column * s.stride + s.offset;
    const auto mask = static_cast<std::uint8_t>(0x80u >> (bit & 7u));
    std::uint8_t& byte = s.base[bit >> 3];
    byte = use == ChannelUse::subtractive ? static_cast<std::uint8_t>(byte | mask)
                                          : static_cast<std::uint8_t>(byte & ~mask);
  }
}

void darkenChannel(const PageFormat& format, const Samples& s, ChannelUse use, std::int32_t first,
                   std::int32_t end, const std::uint8_t* gray, std::uint32_t row) {
  if (use == ChannelUse::untouched) return;
  switch (format.bitsPerColor) {
    case 8:
      darken8(s, use, first, end, gray);
      break;
    case 16:
      darken16(s, use, first, end, gray);
      break;
    case 1:
      ink1(s, use, first, end, gray, row);
      break;
    default:
      break;
  }
}

}  // namespace

void blendLine(const PageFormat& format, std::uint8_t* line, std::uint32_t plane, std::uint32_t row,
               const WatermarkSpan& span) {
  if (!format.supported || span.white()) return;
  const std::int32_t first = std::max(span.first, 0);
  const auto end = static_cast<std::int32_t>(std::min<std::int64_t>(span.end, format.width));
  if (end <= first) return;
  const std::uint8_t* gray = span.gray + (first - span.first);
  const std::uint32_t bytesPerSample = format.bitsPerColor / 8;  // 0 for 1-bit samples

  switch (format.order) {
    case RasterColorOrder::chunked:
      for (std::uint32_t c = 0; c < format.colors; ++c) {
        Samples s;
        if (bytesPerSample == 0) {
          s = {line, format.bitsPerPixel, c};
        } else {
          s = {line + c * bytesPerSample, bytesPerSample * format.colors, 0};
        }
        darkenChannel(format, s, format.channels[c], first, end, gray, row);
      }
      break;
    case RasterColorOrder::banded:
      for (std::uint32_t c = 0; c < format.colors; ++c) {
        const Samples s{line + static_cast<std::size_t>(c) * format.bandBytes,
                        bytesPerSample == 0 ? 1u : bytesPerSample, 0};
        darkenChannel(format, s, format.channels[c], first, end, gray, row);
      }
      break;
    case RasterColorOrder::planar:
      if (plane < format.colors) {
        const Samples s{line, bytesPerSample == 0 ? 1u : bytesPerSample, 0};
        darkenChannel(format, s, format.channels[plane], first, end, gray, row);
      }
      break;
  }
}

}  // namespace wm
