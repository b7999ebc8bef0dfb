// Device units: 600 dots per inch, and the exact conversions the placement rules use.
#pragma once

#include <cstdint>

namespace wm {

inline constexpr int kDotsPerInch = 600;

// How a 600 dpi page maps onto a device raster of another resolution: a raster position at
// 600 dpi (column from the left edge, row from the top edge) times these factors is the device's
// raster position. Everything is drawn at the device's own resolution, never resampled; at 600 dpi
// both are 1 and the device raster is the 600 dpi raster byte for byte.
struct DeviceScale {
  double x = 1.0;  // device columns per 600 dpi column
  double y = 1.0;  // device rows per 600 dpi row
  bool identity() const { return x == 1.0 && y == 1.0; }
};

// mm x 600 formed as a signed 32-bit integer (wrapping as the 32-bit product does), widened to
// double and divided by 25.4.
inline double mmToDevicePixels(std::int32_t mm) {
  const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(mm) * 600u);
  return static_cast<double>(product) / 25.4;
}

// A 16.16 fixed value: the value multiplied by 65536 in single precision and truncated toward
// zero to a signed 32-bit integer. Nothing when the product does not fit.
struct Fixed16 {
  bool fits = false;
  std::int32_t value = 0;
};
inline Fixed16 toFixed16(float value) {
  const float scaled = value * 65536.0f;
  // Exactly representable bounds: [-2^31, 2^31).
  if (!(scaled >= -2147483648.0f && scaled < 2147483648.0f)) return {};
  return {true, static_cast<std::int32_t>(scaled)};
}

}  // namespace wm
