/*
 * Finds after how many whole pixels a pattern repeats, spreads one finished period along a row,
 * and keeps finished rows by vertical phase. A PatternRowCache must be prepared successfully
 * before find or store, since both divide by its period.
 */
#include "canvas/picture_pattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace wm {

std::int64_t pixelPeriod(double length) {
  // Written as negated comparisons so that NaN is refused too.
  if (!(length > 0) || !(length < 1e9)) return 0;
  for (int k = 1; k <= 100; ++k) {
    const double span = length * k;
    const double whole = std::round(span);
    // Length 2.5 fails at k = 1 and gives 5 at k = 2. Requiring at least 1 stops tiny lengths from
    // matching zero.
    if (whole >= 1 && std::fabs(span - whole) < 1e-6) return static_cast<std::int64_t>(whole);
  }
  return 0;
}

void repeatPeriod(std::uint8_t* out, std::int64_t rowBegin, std::int64_t begin, std::int64_t end,
                  const std::uint8_t* pattern, std::int64_t period, std::int64_t phaseOrigin) {
  // Copy one period, then double the copied run.
  std::uint8_t* first = out + (begin - rowBegin);
  std::int64_t phase = (begin - phaseOrigin) % period;
  if (phase < 0) phase += period;
  const auto total = static_cast<std::size_t>(end - begin);
  const auto p = static_cast<std::size_t>(phase);
  std::size_t done = std::min(total, static_cast<std::size_t>(period) - p);
  std::memcpy(first, pattern + p, done);
  if (done < total) {
    const std::size_t n = std::min(total - done, p);
    std::memcpy(first + done, pattern, n);
    done += n;
  }
  // `first` now holds whole periods from `phase`: copy them forward.
  const std::size_t unit = std::min(total, static_cast<std::size_t>(period));
  // The run stays a multiple of the period so that copies keep their phase. With period 3, phase 1
  // and 10 columns, 2 + 1 bytes are laid down, then 3, then the last 4.
  std::size_t run = done - done % unit;
  if (run == 0) run = done;
  while (done < total) {
    const std::size_t n = std::min(run, total - done);
    std::memcpy(first + done, first + done - run, n);
    done += n;
    run *= 2;
    run -= run % unit;
  }
}

bool PatternRowCache::prepare(std::int64_t rowPeriod, std::int64_t width, std::int64_t origin,
                              std::int64_t rowsDrawn) {
  period_ = 0;
  // Dividing the budget avoids overflowing rowPeriod * width. A period not shorter than the rows
  // drawn would never be reused.
  if (rowPeriod <= 0 || width <= 0 || rowPeriod >= rowsDrawn || rowPeriod > kBudget / width) {
    return false;
  }
  period_ = rowPeriod;
  width_ = width;
  origin_ = origin;
  rows_.assign(static_cast<std::size_t>(rowPeriod * width), 0);
  filled_.assign(static_cast<std::size_t>(rowPeriod), false);
  return true;
}

std::size_t PatternRowCache::slot(std::int64_t row) const {
  std::int64_t phase = (row - origin_) % period_;
  // The remainder is negative for rows above the origin, so it is moved into [0, period_).
  if (phase < 0) phase += period_;
  return static_cast<std::size_t>(phase);
}

const std::uint8_t* PatternRowCache::find(std::int64_t row) const {
  const std::size_t s = slot(row);
  return filled_[s] ? rows_.data() + s * static_cast<std::size_t>(width_) : nullptr;
}

// Reads width_ bytes from pixels, and replaces any row already kept at that phase.
void PatternRowCache::store(std::int64_t row, const std::uint8_t* pixels) {
  const std::size_t s = slot(row);
  std::memcpy(rows_.data() + s * static_cast<std::size_t>(width_), pixels,
              static_cast<std::size_t>(width_));
  filled_[s] = true;
}

}  // namespace wm
