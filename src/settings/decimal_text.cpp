/*
 * Turns decimal text, 64-bit integers and doubles into int32 values that stop at the type's
 * limits. readDecimalInteger gathers digits in 64 bits and leaves the clamping to saturateToInt32,
 * while truncateToInt32 clamps in double before it casts.
 */
#include "settings/decimal_text.h"

#include <cmath>
#include <limits>

namespace wm {

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::int32_t saturateToInt32(std::int64_t value) {
  if (value < kMin) return static_cast<std::int32_t>(kMin);
  if (value > kMax) return static_cast<std::int32_t>(kMax);
  return static_cast<std::int32_t>(value);
}

std::int32_t truncateToInt32(double value) {
  // NaN would fail both range tests below and reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  const double whole = std::trunc(value);
  if (whole <= static_cast<double>(kMin)) return static_cast<std::int32_t>(kMin);
  if (whole >= static_cast<double>(kMax)) return static_cast<std::int32_t>(kMax);
  return static_cast<std::int32_t>(whole);
}

std::int32_t readDecimalInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Digits past the int32 range change nothing once the value is beyond it: stop growing there.
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // kMax + 1 is 2147483648, the magnitude of the lowest int32, so that value must still be
    // reachable. One more digit gives at most 21474836489, well within 64 bits.
    if (magnitude <= kMax + 1) magnitude = magnitude * 10 + (text[i] - '0');
  }
  return saturateToInt32(negative ? -magnitude : magnitude);
}

}  // namespace wm
