/*
 * Turns a laid-out line's advance into a single-precision width, then finds where the baseline
 * must start so that this width is centred on the page along its angle, before the millimetre
 * offsets shift it.
 */
#include "text/line_geometry.h"

#include <cmath>

namespace wm {

std::int64_t fixed16FromUnits26_6(std::int64_t units26_6) { return units26_6 * 1024; }

float lineWidthFromBounds(std::int64_t before16, std::int64_t after16) {
  return static_cast<float>(after16) * (1.0f / 65536.0f) +
         static_cast<float>(before16) * (-1.0f / 65536.0f);
}

// With 3.14, angle 180 gives a sine near 0.0016, not 0, so a 1000-pixel line's sumY moves by about
// -0.8.
double originTheta(std::int32_t angle) { return static_cast<double>(angle) * 3.14 / 180.0; }

namespace {

// One coordinate: the double sum, then its 16.16 form; the drawn value falls back to the
// single-precision sum on pages too large for 16.16.
void settle(double sum, double& out, Fixed16& fixed) {
  const auto single = static_cast<float>(sum);
  fixed = toFixed16(single);
  out = fixed.fits ? static_cast<double>(fixed.value) / 65536.0 : static_cast<double>(single);
}

}  // namespace

LineOrigin lineOrigin(float width, float height, std::int32_t angle, float textWidth,
                      std::int32_t hOffset, std::int32_t vOffset) {
  const double theta = originTheta(angle);
  const double tw = static_cast<double>(textWidth);
  LineOrigin origin;
  // Steps back half the width along the baseline: width 4960, textWidth 1000 and angle 0 give 2480
  // - 500 = 1980 before the offset.
  origin.sumX =
      static_cast<double>(0.5f * width) + std::cos(theta) * tw * (-0.5) + mmToDevicePixels(hOffset);
  origin.sumY = static_cast<double>(0.5f * height) + std::sin(theta) * tw * (-0.5) +
                mmToDevicePixels(vOffset);
  settle(origin.sumX, origin.x, origin.fixedX);
  settle(origin.sumY, origin.y, origin.fixedY);
  return origin;
}

}  // namespace wm
