// The repeating pattern of a tiled picture: the whole number of pixels after which its columns
// (and rows) repeat exactly, finished rows kept by their phase in the vertical period, and one
// period of finished pixels copied along a row. With these a pattern costs the same whatever the
// number of tiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wm {

// The smallest whole number of pixels after which a pattern of period `length` repeats exactly
// (to a millionth of a pixel), or 0 when there is none within 100 periods.
std::int64_t pixelPeriod(double length);

// Copies one period of finished pixels (`pattern`, `period` bytes, entry 0 belonging to column
// `phaseOrigin`) over the columns [begin, end) of a row whose first byte (`out`) is column
// `rowBegin`. Few copies even for a period of one pixel.
void repeatPeriod(std::uint8_t* out, std::int64_t rowBegin, std::int64_t begin, std::int64_t end,
                  const std::uint8_t* pattern, std::int64_t period, std::int64_t phaseOrigin);

// Finished pattern rows by their phase in the vertical period, filled as bands are painted. Holds
// at most kBudget bytes; a pattern whose rows do not repeat within it is not cached.
class PatternRowCache {
 public:
  static constexpr std::int64_t kBudget = 4 * 1024 * 1024;

  // Sets up rows of `width` bytes repeating every `rowPeriod` rows from `origin`; false (and
  // caching nothing) when they do not repeat or the cache would exceed the budget.
  bool prepare(std::int64_t rowPeriod, std::int64_t width, std::int64_t origin,
               std::int64_t rowsDrawn);
  bool active() const { return period_ > 0; }
  // The cached row at the phase of `row`, or null.
  const std::uint8_t* find(std::int64_t row) const;
  void store(std::int64_t row, const std::uint8_t* pixels);
  std::size_t bytes() const { return rows_.size() + filled_.size(); }

 private:
  std::size_t slot(std::int64_t row) const;

  std::int64_t period_ = 0;  // rows; 0: not cached
  std::int64_t width_ = 0;   // bytes per cached row (one column period)
  std::int64_t origin_ = 0;  // a row whose phase is 0
  std::vector<std::uint8_t> rows_;
  std::vector<bool> filled_;
};

}  // namespace wm
