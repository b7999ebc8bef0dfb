// Where the text line goes: its measured width and the origin that puts the middle of its
// baseline on the page centre (computed with the constant 3.14), moved by the offsets. Each
// step keeps the single- and double-precision roundings of the rules it implements.
#pragma once

#include <cstdint>

#include "canvas/device_units.h"

namespace wm {

// A 26.6 length (1/64 pixel) as a 16.16 value (1/65536 pixel), exactly; 64 bits so that no line
// length overflows.
std::int64_t fixed16FromUnits26_6(std::int64_t units26_6);

// The typographic width of a line from its unjustified bounds before and after (16.16):
// (single) after x (1/65536) + (single) before x (-1/65536), in single precision.
float lineWidthFromBounds(std::int64_t before16, std::int64_t after16);

// theta = angle x 3.14 / 180, in double precision.
double originTheta(std::int32_t angle);

struct LineOrigin {
  double sumX = 0;  // (0.5 x width in single) + cos(theta) x tw x (-0.5) + mm(hOffset), in double
  double sumY = 0;
  Fixed16 fixedX;  // (single) sum x 65536 in single, truncated
  Fixed16 fixedY;
  double x = 0;  // the origin drawing uses: fixed / 65536, or (single) sum when it does not fit
  double y = 0;
};

// The line's origin for a page of width x height.
LineOrigin lineOrigin(float width, float height, std::int32_t angle, float textWidth,
                      std::int32_t hOffset, std::int32_t vOffset);

}  // namespace wm
