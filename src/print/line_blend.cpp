#include "print/line_blend.h"

#include <algorithm>
#include <array>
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

// White (255) leaves a sample as it is in both rules, so no sample is skipped: the loops have no
// branch and vectorise.
void darken8(const Samples& s, ChannelUse use, std::int32_t first, std::int32_t end,
             const std::uint8_t* gray) {
  std::uint8_t* p = s.base + static_cast<std::size_t>(first) * s.stride;
  const auto n = static_cast<std::size_t>(end - first);
  const std::size_t stride = s.stride;
  if (use == ChannelUse::additive) {
    for (std::size_t i = 0; i < n; ++i) p[i * stride] = darkenAdditive8(p[i * stride], gray[i]);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      p[i * stride] = darkenSubtractive8(p[i * stride], gray[i]);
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

// A chunked 8-bit line, all colours of a pixel in one pass. Each rule is the additive one after a
// complement: a subtractive sample is complemented before and after (255 - x is x ^ 255), an
// untouched one is multiplied by white (w | 255), which keeps it. No branch, one pass.
template <std::uint32_t Colors>
void darkenPixels8(std::uint8_t* p, const std::uint8_t* gray, std::size_t n,
                   const std::array<ChannelUse, kMaxChannels>& uses) {
  std::uint8_t flip[Colors];
  std::uint8_t keep[Colors];
  for (std::uint32_t c = 0; c < Colors; ++c) {
    flip[c] = uses[c] == ChannelUse::subtractive ? 0xff : 0x00;
    keep[c] = uses[c] == ChannelUse::untouched ? 0xff : 0x00;
  }
  for (std::size_t i = 0; i < n; ++i, p += Colors) {
    const std::uint8_t w = gray[i];
    for (std::uint32_t c = 0; c < Colors; ++c) {
      const auto x = static_cast<std::uint8_t>(p[c] ^ flip[c]);
      p[c] = static_cast<std::uint8_t>(darkenAdditive8(x, static_cast<std::uint8_t>(w | keep[c])) ^
                                       flip[c]);
    }
  }
}

// Additive samples stored one after another, each with its own gray: one contiguous loop, the
// one every page of a gray or RGB job spends its time in, so it is also built for AVX2 and the
// wider build is chosen when the processor has it.
void darkenContiguous8Baseline(std::uint8_t* p, const std::uint8_t* weights, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = darkenAdditive8(p[i], weights[i]);
}
[[gnu::target("avx2")]] void darkenContiguous8Avx2(std::uint8_t* p, const std::uint8_t* weights,
                                                   std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = darkenAdditive8(p[i], weights[i]);
}

using ContiguousLoop = void (*)(std::uint8_t*, const std::uint8_t*, std::size_t);

ContiguousLoop contiguousLoop(BlendBuild build) {
  static const ContiguousLoop chosen =
      processorHasAvx2() ? darkenContiguous8Avx2 : darkenContiguous8Baseline;
  switch (build) {
    case BlendBuild::baseline:
      return darkenContiguous8Baseline;
    case BlendBuild::avx2:
      return darkenContiguous8Avx2;
    case BlendBuild::chosen:
      break;
  }
  return chosen;
}

// The same for a chunked line of 1, 3 or 4 colours; false for other colour counts.
bool darkenChunked8(const PageFormat& format, std::uint8_t* line, std::int32_t first,
                    std::int32_t end, const std::uint8_t* gray, BlendBuild build) {
  const ContiguousLoop darkenContiguous8 = contiguousLoop(build);
  const std::uint32_t colors = format.colors;
  std::uint8_t* p = line + static_cast<std::size_t>(first) * colors;
  const auto n = static_cast<std::size_t>(end - first);
  std::uint32_t touched = 0;
  bool additive = true;
  for (std::uint32_t c = 0; c < colors; ++c) {
    touched += format.channels[c] != ChannelUse::untouched;
    additive = additive && format.channels[c] == ChannelUse::additive;
  }
  if (colors == 1 && additive) {
    darkenContiguous8(p, gray, n);
  } else if (colors == 1) {
    darkenPixels8<1>(p, gray, n, format.channels);
  } else if (additive && (colors == 3 || colors == 4)) {
    // Every sample darkens: the gray is spread to one value per sample, a block at a time.
    constexpr std::size_t kBlock = 1024;
    std::uint8_t weights[kBlock * 4];
    for (std::size_t done = 0; done < n; done += kBlock) {
      const std::size_t m = std::min(kBlock, n - done);
      for (std::size_t i = 0; i < m; ++i) {
        for (std::uint32_t c = 0; c < colors; ++c) weights[i * colors + c] = gray[done + i];
      }
      darkenContiguous8(p + done * colors, weights, m * colors);
    }
  } else if (touched == 1) {
    // One colorant (the black of CMYK and the like): only its samples are visited.
    for (std::uint32_t c = 0; c < colors; ++c) {
      if (format.channels[c] != ChannelUse::untouched) {
        darken8(Samples{p - static_cast<std::size_t>(first) * colors + c, colors, 0},
                format.channels[c], first, end, gray);
      }
    }
  } else if (colors == 3) {
    darkenPixels8<3>(p, gray, n, format.channels);
  } else if (colors == 4) {
    darkenPixels8<4>(p, gray, n, format.channels);
  } else {
    return false;
  }
  return true;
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

bool processorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

void blendLine(const PageFormat& format, std::uint8_t* line, std::uint32_t plane, std::uint32_t row,
               const WatermarkSpan& span, BlendBuild build) {
  if (!format.supported || span.white()) return;
  const std::int32_t first = std::max(span.first, 0);
  const auto end = static_cast<std::int32_t>(std::min<std::int64_t>(span.end, format.width));
  if (end <= first) return;
  const std::uint8_t* gray = span.gray + (first - span.first);
  const std::uint32_t bytesPerSample = format.bitsPerColor / 8;  // 0 for 1-bit samples

  switch (format.order) {
    case RasterColorOrder::chunked:
      if (format.bitsPerColor == 8 && darkenChunked8(format, line, first, end, gray, build)) break;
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
