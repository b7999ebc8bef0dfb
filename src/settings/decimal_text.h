// The integer rule shared by settings fields and the hand-off file: decimal text read as atoi
// reads it, but saturating at the limits of a signed 32-bit integer instead of overflowing.
#pragma once

#include <cstdint>
#include <string_view>

namespace wm {

// Leading white space (space, \t, \n, \v, \f, \r), an optional sign, then decimal digits up to
// the first other character; 0 when there are no digits. "  12abc" is 12, "+7" is 7, "-0" is 0,
// "2147483648" is 2147483647 and "-99999999999" is -2147483648.
std::int32_t readDecimalInteger(std::string_view text);

// `value` clamped to the int32 range.
std::int32_t saturateToInt32(std::int64_t value);

// `value` truncated toward zero and clamped to the int32 range; NaN reads as 0.
std::int32_t truncateToInt32(double value);

}  // namespace wm
