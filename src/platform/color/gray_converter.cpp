#include "platform/color/gray_converter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>

#include "platform/color/lcms_owners.h"

namespace wm {

// Pixels converted per call of lcms2 (its counts are 32-bit) and per scratch fill.
constexpr std::size_t kChunkPixels = 4096;

// Steps of the first guess from linear light to gray; the exact level follows from thresholds.
constexpr std::size_t kGuessSteps = 65536;

// Linear light (0 black, 1 white) to device gray: round(255 * light^(1 / 2.2)), exactly.
struct GrayEncoder {
  std::array<float, 256> threshold{};  // threshold[k]: the least light written as gray k (k >= 1)
  std::array<std::uint8_t, kGuessSteps> guess{};  // gray at the start of each step

  GrayEncoder() {
    for (unsigned k = 1; k < 256; ++k) {
      threshold[k] = static_cast<float>(std::pow((k - 0.5) / 255.0, 2.2));
    }
    unsigned gray = 0;
    for (std::size_t i = 0; i < kGuessSteps; ++i) {
      const float start = static_cast<float>(i) / static_cast<float>(kGuessSteps - 1);
      while (gray < 255 && start >= threshold[gray + 1]) ++gray;
      guess[i] = static_cast<std::uint8_t>(gray);
    }
  }

  std::uint8_t operator()(float light) const {
    if (!(light > 0.0f)) return 0;  // also NaN
    if (light >= 1.0f) return 255;
    unsigned gray = guess[static_cast<std::size_t>(light * static_cast<float>(kGuessSteps - 1))];
    while (gray < 255 && light >= threshold[gray + 1]) ++gray;
    return static_cast<std::uint8_t>(gray);
  }
};

const GrayEncoder& encoder() {
  static const GrayEncoder instance;
  return instance;
}

// RGB whose light adds up channel by channel (every matrix-shaper profile, sRGB among them):
// light = base + red[r] + green[g] + blue[b], each table computed by lcms2, then encoded. This
// gives lcms2's exact result at a small fraction of its cost per pixel.
struct LinearSum {
  std::array<float, 256> red{};
  std::array<float, 256> green{};
  std::array<float, 256> blue{};
  float base = 0;
};

enum class Method {
  table,      // one gray sample through a 256-entry table
  linearSum,  // RGB through LinearSum
  lcms,       // every pixel through lcms2 to linear light, then encoded
};

struct GrayTransformState {
  ColorSamples samples = ColorSamples::gray;
  GrayConversion conversion = GrayConversion::grayAsIs;
  Method method = Method::table;
  std::array<std::uint8_t, 256> table{};
  LinearSum sum;
  lcms::Context context;              // outlives the transform (declared first, destroyed last)
  lcms::Transform transform;          // Method::lcms only: samples to linear light (float)
  std::vector<std::uint8_t> scratch;  // plain CMYK: the RGB of one chunk
  std::vector<float> light;           // Method::lcms: the light of one chunk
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

// A transform from `source` (samples laid out as `input`) to linear light as floats. lcms2
// evaluates float transforms in full; its 8-bit shortcuts are off by up to 5 gray levels near
// black once gamma 2.2 is applied.
lcms::Transform toLinear(cmsContext context, cmsHPROFILE source, cmsUInt32Number input) {
  cmsToneCurve* straight = cmsBuildGamma(context, 1.0);
  if (straight == nullptr) return nullptr;
  const lcms::Profile linear(cmsCreateGrayProfileTHR(context, cmsD50_xyY(), straight));
  cmsFreeToneCurve(straight);
  if (!linear) return nullptr;
  return lcms::Transform(
      cmsCreateTransformTHR(context, source, input, linear.get(), TYPE_GRAY_FLT, lcms::kIntent, 0));
}

// The picture's own profile when it opens and describes the samples' colours.
lcms::Profile embeddedProfile(cmsContext context, ColorSamples samples,
                              std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<cmsUInt32Number>::max()) return nullptr;
  lcms::Profile profile(
      cmsOpenProfileFromMemTHR(context, bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  // Compared as numbers: a file may hold any value there, most of them outside the enumeration.
  if (!profile || static_cast<cmsUInt32Number>(cmsGetColorSpace(profile.get())) !=
                      static_cast<cmsUInt32Number>(spaceOf(samples))) {
    return nullptr;
  }
  return profile;
}

// Fills `table` with the gray of every gray sample through `source`; false when lcms2 cannot.
bool fillGrayTable(cmsContext context, cmsHPROFILE source, std::array<std::uint8_t, 256>& table) {
  const lcms::Transform light = toLinear(context, source, TYPE_GRAY_8);
  if (!light) return false;
  std::array<std::uint8_t, 256> levels{};
  for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint8_t>(i);
  std::array<float, 256> lights{};
  cmsDoTransform(light.get(), levels.data(), lights.data(), 256);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = encoder()(lights[i]);
  return true;
}

// Fills `sum` for RGB through `source` when its light adds up channel by channel (checked on a
// grid of colours against lcms2's own answer); false otherwise.
bool fillLinearSum(cmsContext context, cmsHPROFILE source, LinearSum& sum) {
  const lcms::Transform light = toLinear(context, source, TYPE_RGB_8);
  if (!light) return false;

  // Each channel alone, then a grid of mixtures to check that light adds up.
  std::vector<std::uint8_t> colors;
  for (int channel = 0; channel < 3; ++channel) {
    for (int v = 0; v < 256; ++v) {
      for (int c = 0; c < 3; ++c) colors.push_back(static_cast<std::uint8_t>(c == channel ? v : 0));
    }
  }
  constexpr int kLevels[] = {0, 37, 100, 128, 201, 255};
  for (const int r : kLevels) {
    for (const int g : kLevels) {
      for (const int b : kLevels) {
        colors.insert(colors.end(), {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                     static_cast<std::uint8_t>(b)});
      }
    }
  }
  const std::size_t count = colors.size() / 3;
  std::vector<float> lights(count);
  cmsDoTransform(light.get(), colors.data(), lights.data(), static_cast<cmsUInt32Number>(count));

  // A hostile profile can give anything: every table entry must be an ordinary number.
  if (!std::all_of(lights.begin(), lights.end(), [](float v) { return std::isfinite(v); })) {
    return false;
  }
  sum.base = lights[0];
  for (std::size_t v = 0; v < 256; ++v) {
    sum.red[v] = lights[v] - sum.base;
    sum.green[v] = lights[256 + v] - sum.base;
    sum.blue[v] = lights[512 + v] - sum.base;
  }
  for (std::size_t i = 768; i < count; ++i) {
    const float added = sum.base + sum.red[colors[i * 3]] + sum.green[colors[i * 3 + 1]] +
                        sum.blue[colors[i * 3 + 2]];
    if (!(std::fabs(added - lights[i]) <= 2e-4f)) return false;  // also refuses NaN
  }

  return true;
}

// Sets up `format` samples from `source`: RGB by the linear sum when it holds, else (and for
// CMYK) lcms2 for every pixel.
bool setUpColor(GrayTransformState& s, cmsHPROFILE source, cmsUInt32Number format) {
  if (T_COLORSPACE(format) == PT_RGB && fillLinearSum(s.context.get(), source, s.sum)) {
    s.method = Method::linearSum;
    return true;
  }
  s.transform = toLinear(s.context.get(), source, format);
  s.method = Method::lcms;
  if (!s.transform) return false;
  s.light.resize(kChunkPixels);
  return true;
}

std::uint8_t inkToLight(std::uint8_t ink, std::uint8_t black) {
  const unsigned product = (255u - ink) * (255u - black);
  return static_cast<std::uint8_t>((product + 127u) / 255u);
}

void copyAlpha(const std::uint8_t* samples, std::size_t count, std::size_t step,
               std::uint8_t* alpha) {
  for (std::size_t i = 0; i < count; ++i) alpha[i] = samples[i * step + step - 1];
}

// Gray from RGB samples `step` bytes apart.
void sumRow(const LinearSum& sum, const std::uint8_t* in, std::size_t count, std::size_t step,
            std::uint8_t* gray) {
  const GrayEncoder& encode = encoder();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = in + i * step;
    gray[i] = encode(sum.base + sum.red[p[0]] + sum.green[p[1]] + sum.blue[p[2]]);
  }
}

// Gray through lcms2's linear light; `count` is at most kChunkPixels.
void lightRow(GrayTransformState& s, const std::uint8_t* in, std::size_t count,
              std::uint8_t* gray) {
  cmsDoTransform(s.transform.get(), in, s.light.data(), static_cast<cmsUInt32Number>(count));
  const GrayEncoder& encode = encoder();
  for (std::size_t i = 0; i < count; ++i) gray[i] = encode(s.light[i]);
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
    GrayTransformState& s = *state;
    s.samples = samples;
    s.context = lcms::makeSilentContext();
    if (!s.context) return converter;
    const cmsContext context = s.context.get();
    const bool gray = samples == ColorSamples::gray || samples == ColorSamples::grayAlpha;

    const lcms::Profile embedded = embeddedProfile(context, samples, profile);
    bool ready = false;
    if (embedded) {
      if (gray) {
        ready = fillGrayTable(context, embedded.get(), s.table);
        s.method = Method::table;
      } else {
        ready = setUpColor(s, embedded.get(), lcmsFormat(samples));
      }
      if (ready) s.conversion = GrayConversion::embeddedProfile;
    }
    if (!ready && gray) {
      for (std::size_t i = 0; i < s.table.size(); ++i) s.table[i] = static_cast<std::uint8_t>(i);
      s.method = Method::table;
      s.conversion = GrayConversion::grayAsIs;
      ready = true;
    }
    if (!ready) {
      const lcms::Profile srgb(cmsCreate_sRGBProfileTHR(context));
      if (!srgb) return converter;
      const bool cmyk = samples == ColorSamples::cmyk;
      if (!setUpColor(s, srgb.get(), cmyk ? TYPE_RGB_8 : lcmsFormat(samples))) return converter;
      s.conversion = cmyk ? GrayConversion::plainCmyk : GrayConversion::assumedSrgb;
      if (cmyk) s.scratch.resize(kChunkPixels * 3);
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
  const auto step = static_cast<std::size_t>(samplesPerPixel(s.samples));

  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(kChunkPixels, count - done);
    const std::uint8_t* in = samples + done * step;
    std::uint8_t* out = gray + done;
    if (s.conversion == GrayConversion::plainCmyk) {
      // Inks to RGB by the plain formula; the RGB is then read as sRGB.
      std::uint8_t* rgb = s.scratch.data();
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = in + i * 4;
        rgb[i * 3 + 0] = inkToLight(p[0], p[3]);
        rgb[i * 3 + 1] = inkToLight(p[1], p[3]);
        rgb[i * 3 + 2] = inkToLight(p[2], p[3]);
      }
      if (s.method == Method::linearSum) {
        sumRow(s.sum, rgb, n, 3, out);
      } else {
        lightRow(s, rgb, n, out);
      }
    } else {
      switch (s.method) {
        case Method::table:
          for (std::size_t i = 0; i < n; ++i) out[i] = s.table[in[i * step]];
          break;
        case Method::linearSum:
          sumRow(s.sum, in, n, step, out);
          break;
        case Method::lcms:
          lightRow(s, in, n, out);
          break;
      }
    }
    if (alpha != nullptr && samplesHaveAlpha(s.samples)) copyAlpha(in, n, step, alpha + done);
    done += n;
  }
  return true;
}

}  // namespace wm
