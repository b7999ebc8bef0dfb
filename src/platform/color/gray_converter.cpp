#include "platform/color/gray_converter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/color/lcms_owners.h"

namespace wm {

// Pixels converted per call of lcms2 (its counts are 32-bit) and per scratch fill.
constexpr std::size_t kChunkPixels = 4096;

struct GrayTransformState {
  ColorSamples samples = ColorSamples::gray;
  GrayConversion conversion = GrayConversion::grayAsIs;
  lcms::Context context;      // outlives the transform (declared first, destroyed last)
  lcms::Transform transform;  // null for grayAsIs
  std::vector<std::uint8_t> scratch;  // plain CMYK: the RGB of one chunk
};

namespace {

cmsUInt32Number lcmsFormat(ColorSamples samples) {
  switch (samples) {
    case ColorSamples::gray:
      return TYPE_GRAY_8;
    case ColorSamples::grayAlpha:
      return TYPE_GRAYA_8;
    case ColorSamples::rgb:
      return TYPE_RGB_8;
    case ColorSamples::rgba:
      return TYPE_RGBA_8;
    case ColorSamples::cmyk:
      return TYPE_CMYK_8;
  }
  return TYPE_GRAY_8;
}

cmsColorSpaceSignature spaceOf(ColorSamples samples) {
  switch (samples) {
    case ColorSamples::gray:
    case ColorSamples::grayAlpha:
      return cmsSigGrayData;
    case ColorSamples::rgb:
    case ColorSamples::rgba:
      return cmsSigRgbData;
    case ColorSamples::cmyk:
      return cmsSigCmykData;
  }
  return cmsSigGrayData;
}

// A transform from `source` to device gray for pixels laid out as `format`; null when none.
lcms::Transform toDeviceGray(cmsContext context, cmsHPROFILE source, cmsUInt32Number format) {
  const lcms::Profile gray = lcms::makeDeviceGrayProfile(context);
  if (!gray) return nullptr;
  return lcms::Transform(
      cmsCreateTransformTHR(context, source, format, gray.get(), TYPE_GRAY_8, lcms::kIntent, 0));
}

lcms::Transform fromEmbedded(cmsContext context, ColorSamples samples,
                             std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<cmsUInt32Number>::max()) return nullptr;
  const lcms::Profile profile(cmsOpenProfileFromMemTHR(
      context, bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  if (!profile || cmsGetColorSpace(profile.get()) != spaceOf(samples)) return nullptr;
  return toDeviceGray(context, profile.get(), lcmsFormat(samples));
}

lcms::Transform fromSrgb(cmsContext context, cmsUInt32Number format) {
  const lcms::Profile srgb(cmsCreate_sRGBProfileTHR(context));
  if (!srgb) return nullptr;
  return toDeviceGray(context, srgb.get(), format);
}

std::uint8_t inkToLight(std::uint8_t ink, std::uint8_t black) {
  const unsigned product = (255u - ink) * (255u - black);
  return static_cast<std::uint8_t>((product + 127u) / 255u);
}

void copyAlpha(const std::uint8_t* samples, std::size_t count, int stride, std::uint8_t* alpha) {
  const auto step = static_cast<std::size_t>(stride);
  for (std::size_t i = 0; i < count; ++i) alpha[i] = samples[i * step + step - 1];
}

}  // namespace

int samplesPerPixel(ColorSamples samples) {
  switch (samples) {
    case ColorSamples::gray:
      return 1;
    case ColorSamples::grayAlpha:
      return 2;
    case ColorSamples::rgb:
      return 3;
    case ColorSamples::rgba:
    case ColorSamples::cmyk:
      return 4;
  }
  return 1;
}

bool samplesHaveAlpha(ColorSamples samples) {
  return samples == ColorSamples::grayAlpha || samples == ColorSamples::rgba;
}

GrayConverter::GrayConverter() noexcept = default;
GrayConverter::~GrayConverter() = default;
GrayConverter::GrayConverter(GrayConverter&& other) noexcept = default;
GrayConverter& GrayConverter::operator=(GrayConverter&& other) noexcept = default;

ColorSamples GrayConverter::samples() const noexcept {
  return state_ ? state_->samples : ColorSamples::gray;
}

GrayConversion GrayConverter::conversion() const noexcept {
  return state_ ? state_->conversion : GrayConversion::grayAsIs;
}

GrayConverter makeGrayConverter(ColorSamples samples,
                                std::span<const std::uint8_t> profile) noexcept {
  GrayConverter converter;
  try {
    auto state = std::make_unique<GrayTransformState>();
    state->samples = samples;
    state->context = lcms::makeSilentContext();
    if (!state->context) return converter;
    const cmsContext context = state->context.get();

    state->transform = fromEmbedded(context, samples, profile);
    if (state->transform) {
      state->conversion = GrayConversion::embeddedProfile;
    } else if (samples == ColorSamples::gray || samples == ColorSamples::grayAlpha) {
      state->conversion = GrayConversion::grayAsIs;
    } else if (samples == ColorSamples::cmyk) {
      state->conversion = GrayConversion::plainCmyk;
      state->transform = fromSrgb(context, TYPE_RGB_8);
      state->scratch.resize(kChunkPixels * 3);
      if (!state->transform) return converter;
    } else {
      state->conversion = GrayConversion::assumedSrgb;
      state->transform = fromSrgb(context, lcmsFormat(samples));
      if (!state->transform) return converter;
    }
    converter.state_ = std::move(state);
  } catch (const std::bad_alloc&) {
    converter = GrayConverter();
  }
  return converter;
}

bool GrayConverter::convertRow(const std::uint8_t* samples, std::size_t count, std::uint8_t* gray,
                               std::uint8_t* alpha) noexcept {
  if (!state_) return false;
  GrayTransformState& s = *state_;
  const int stride = samplesPerPixel(s.samples);
  const auto step = static_cast<std::size_t>(stride);

  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(kChunkPixels, count - done);
    const std::uint8_t* in = samples + done * step;
    std::uint8_t* out = gray + done;
    switch (s.conversion) {
      case GrayConversion::grayAsIs:
        for (std::size_t i = 0; i < n; ++i) out[i] = in[i * step];
        break;
      case GrayConversion::plainCmyk: {
        std::uint8_t* rgb = s.scratch.data();
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint8_t* p = in + i * 4;
          rgb[i * 3 + 0] = inkToLight(p[0], p[3]);
          rgb[i * 3 + 1] = inkToLight(p[1], p[3]);
          rgb[i * 3 + 2] = inkToLight(p[2], p[3]);
        }
        cmsDoTransform(s.transform.get(), rgb, out, static_cast<cmsUInt32Number>(n));
        break;
      }
      case GrayConversion::embeddedProfile:
      case GrayConversion::assumedSrgb:
        cmsDoTransform(s.transform.get(), in, out, static_cast<cmsUInt32Number>(n));
        break;
    }
    if (alpha != nullptr && samplesHaveAlpha(s.samples)) copyAlpha(in, n, stride, alpha + done);
    done += n;
  }
  return true;
}

}  // namespace wm
