// Vector paths (closed contours of on-curve points and quadratic or cubic control points, as
// fonts give them) written as the path operators of a PDF content stream, and numbers written
// as content streams take them.
#pragma once

#include <string>

#include "platform/fonts/vector_path.h"

namespace wm {

// `v` in fixed point with at most `decimals` decimals (ten unless said) and no exponent ("0.12",
// "-3", "4958.3333333333"): a pixel of a page whose user unit is 75000 points is 0.0000016 units,
// still written to a ten-thousandth of itself. 0 for a value that is not finite.
std::string pdfNumber(double v, int decimals = 10);

// Every contour of `path` as m, l, c and h operators (quadratic pieces become the cubic curves
// that draw them exactly; a contour of only control points turns about the midpoint of its
// first two, as fonts define). Contours with fewer than two points are left out.
std::string pdfPathOperators(const VectorPath& path, int decimals = 10);

}  // namespace wm
