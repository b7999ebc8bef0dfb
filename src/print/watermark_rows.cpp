#include "print/watermark_rows.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

namespace wm {

namespace {

// The first column of `row` (n pixels) that is not white, or n.
std::int32_t firstInked(const std::uint8_t* row, std::int32_t n) {
  std::int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, row + x, sizeof eight);
    if (eight != ~std::uint64_t{0}) break;
  }
  while (x < n && row[x] == 255) ++x;
  return x;
}

// One past the last column of `row` that is not white, or `from` when there is none after it.
std::int32_t endInked(const std::uint8_t* row, std::int32_t from, std::int32_t n) {
  std::int32_t x = n;
  while (x - 8 >= from) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, row + x - 8, sizeof eight);
    if (eight != ~std::uint64_t{0}) break;
    x -= 8;
  }
  while (x > from && row[x - 1] == 255) --x;
  return x;
}

// A hash of a span's bytes and place, to find a row drawn the same as an earlier one.
std::uint64_t spanHash(const std::uint8_t* bytes, std::int32_t first, std::int32_t end) {
  constexpr std::uint64_t kSeed = 0x9E3779B97F4A7C15U;
  constexpr std::uint64_t kPrime = 0x100000001B3U;
  std::uint64_t h = kSeed ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(first)) << 32U) ^
                    static_cast<std::uint64_t>(static_cast<std::uint32_t>(end));
  const auto length = static_cast<std::size_t>(end - first);
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, bytes + i, sizeof eight);
    h = (h ^ eight) * kPrime;
    h ^= h >> 29U;
  }
  for (; i < length; ++i) h = (h ^ bytes[i]) * kPrime;
  return h;
}

}  // namespace

Result<WatermarkRows> WatermarkRows::make(const PreparedPage& page, std::size_t keepBytes) {
  try {
    WatermarkRows rows;
    rows.page_ = &page;
    rows.width_ = page.canvas.width;
    rows.height_ = page.canvas.height;
    if (rows.width_ <= 0 || rows.height_ <= 0) {
      rows.kept_ = true;
      return rows;
    }
    rows.rowsPerBand_ = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(kBandBytes / rows.width_, 1, rows.height_));
    if (rows.width_ > kBandBytes) return rows;  // rows come in pieces: rendered page by page

    rows.spans_.assign(static_cast<std::size_t>(rows.height_), Span{});
    // Rows drawn the same share their bytes: a tiled picture repeats its rows with its tiles, so
    // a page of tiles keeps only about one tile's height of rows.
    std::unordered_map<std::uint64_t, std::vector<std::int32_t>> rowsByHash;
    bool tooMuch = false;
    const Status rendered = renderPreparedPage(page, [&](const RowBlock& block) -> Status {
      if (!rows.bandUnderALayer(block.firstRow, block.firstRow + block.rowCount)) return {};
      for (std::int32_t i = 0; i < block.rowCount; ++i) {
        const std::uint8_t* pixels =
            block.pixels + static_cast<std::size_t>(i) * static_cast<std::size_t>(block.colCount);
        const std::int32_t first = firstInked(pixels, block.colCount);
        if (first == block.colCount) continue;
        const std::int32_t end = endInked(pixels, first, block.colCount);
        const auto length = static_cast<std::size_t>(end - first);
        Span& span = rows.spans_[static_cast<std::size_t>(block.firstRow + i)];
        std::vector<std::int32_t>& same = rowsByHash[spanHash(pixels + first, first, end)];
        const auto earlier = std::find_if(same.begin(), same.end(), [&](std::int32_t other) {
          const Span& o = rows.spans_[static_cast<std::size_t>(other)];
          return o.first == first && o.end == end &&
                 std::memcmp(rows.pool_.data() + o.offset, pixels + first, length) == 0;
        });
        if (earlier != same.end()) {
          span = rows.spans_[static_cast<std::size_t>(*earlier)];
          continue;
        }
        span = {first, end, rows.pool_.size()};
        if (rows.pool_.size() + length > keepBytes) {
          tooMuch = true;
          return Error::sinkRefused;
        }
        rows.pool_.insert(rows.pool_.end(), pixels + first, pixels + end);
        same.push_back(block.firstRow + i);
      }
      return {};
    });
    if (tooMuch) {
      std::vector<Span>().swap(rows.spans_);
      std::vector<std::uint8_t>().swap(rows.pool_);
      return rows;
    }
    if (!rendered) return rendered.failure();
    rows.pool_.shrink_to_fit();
    rows.kept_ = true;
    return rows;
  } catch (const std::bad_alloc&) {
    return Error::outOfMemory;
  }
}

bool WatermarkRows::bandUnderALayer(std::int32_t first, std::int32_t end) const {
  for (const CanvasLayer& layer : page_->canvas.layers) {
    if (layer.firstRow < end && layer.endRow > first) return true;
  }
  return false;
}

Status WatermarkRows::renderBand(std::int32_t row) {
  const std::int32_t first = row / rowsPerBand_ * rowsPerBand_;
  const std::int32_t end = std::min(first + rowsPerBand_, height_);
  const std::size_t width = static_cast<std::size_t>(width_);
  try {
    band_.resize(static_cast<std::size_t>(end - first) * width);
  } catch (const std::bad_alloc&) {
    return Error::outOfMemory;
  }
  bandFirst_ = bandEnd_ = 0;
  const Status rendered = renderPreparedRows(*page_, first, end, [&](const RowBlock& block) {
    for (std::int32_t i = 0; i < block.rowCount; ++i) {
      std::memcpy(
          band_.data() + static_cast<std::size_t>(block.firstRow - first + i) * width +
              static_cast<std::size_t>(block.firstCol),
          block.pixels + static_cast<std::size_t>(i) * static_cast<std::size_t>(block.colCount),
          static_cast<std::size_t>(block.colCount));
    }
    return Status();
  });
  if (!rendered) return rendered;
  bandFirst_ = first;
  bandEnd_ = end;
  return {};
}

Result<WatermarkSpan> WatermarkRows::drawnRow(std::int32_t row) {
  if (row < 0 || row >= height_) return WatermarkSpan{};
  if (kept_) {
    if (spans_.empty()) return WatermarkSpan{};
    const Span& span = spans_[static_cast<std::size_t>(row)];
    if (span.end <= span.first) return WatermarkSpan{};
    return WatermarkSpan{span.first, span.end, pool_.data() + span.offset};
  }
  if (!bandUnderALayer(row, row + 1)) return WatermarkSpan{};
  if (row < bandFirst_ || row >= bandEnd_) {
    if (Status rendered = renderBand(row); !rendered) return rendered.failure();
  }
  const std::uint8_t* pixels =
      band_.data() + static_cast<std::size_t>(row - bandFirst_) * static_cast<std::size_t>(width_);
  const std::int32_t first = firstInked(pixels, width_);
  if (first == width_) return WatermarkSpan{};
  return WatermarkSpan{first, endInked(pixels, first, width_), pixels + first};
}

Result<WatermarkSpan> WatermarkRows::row(std::int32_t row, const PageTurn& turn) {
  const std::int32_t drawn = turn.reverseRows ? height_ - 1 - row : row;
  Result<WatermarkSpan> span = drawnRow(drawn);
  if (!span || !turn.reverseColumns || span->white()) return span;
  const WatermarkSpan s = *span;
  const auto length = static_cast<std::size_t>(s.end - s.first);
  try {
    turned_.resize(length);
  } catch (const std::bad_alloc&) {
    return Error::outOfMemory;
  }
  std::reverse_copy(s.gray, s.gray + length, turned_.begin());
  return WatermarkSpan{width_ - s.end, width_ - s.first, turned_.data()};
}

}  // namespace wm
