#include "print/watermark_rows.h"

#include <algorithm>
#include <cstring>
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

// Row `i` of a block of whole rows.
const std::uint8_t* rowPixels(const RowBlock& block, std::int32_t i) {
  return block.pixels + static_cast<std::size_t>(i) * static_cast<std::size_t>(block.colCount);
}

// The inked span of one row of a block (its pixels at `pixels`): absolute columns, or empty.
WatermarkSpan inkedSpan(const std::uint8_t* pixels, std::int32_t firstCol, std::int32_t count) {
  const std::int32_t first = firstInked(pixels, count);
  if (first == count) return WatermarkSpan{};
  const std::int32_t end = endInked(pixels, first, count);
  return WatermarkSpan{firstCol + first, firstCol + end, pixels + first};
}

}  // namespace

Result<WatermarkRows> WatermarkRows::make(const PreparedPage& page, std::size_t keepBytes) {
  WatermarkRows rows;
  rows.page_ = &page;
  rows.width_ = page.canvas.width;
  rows.height_ = page.canvas.height;
  for (const CanvasLayer& layer : page.canvas.layers) {
    const std::int32_t first = std::max(layer.firstCol, 0);
    const std::int32_t end = std::min(layer.endCol, rows.width_);
    if (first >= end) continue;
    if (rows.inkFirst_ >= rows.inkEnd_) {
      rows.inkFirst_ = first;
      rows.inkEnd_ = end;
    } else {
      rows.inkFirst_ = std::min(rows.inkFirst_, first);
      rows.inkEnd_ = std::max(rows.inkEnd_, end);
    }
  }
  if (rows.width_ <= 0 || rows.height_ <= 0 || rows.inkFirst_ >= rows.inkEnd_) {
    rows.kept_ = true;  // nothing to draw, nothing to keep
    return rows;
  }
  // Rows are rendered in the bands a whole page is rendered in (whole rows, as many as fit
  // kBandBytes; pieces of kBandBytes columns on wider pages), so that they are exactly its rows:
  // how a text's glyphs are grouped for rasterising follows the band.
  const bool bandHoldsRows = rows.width_ <= kBandBytes;
  if (bandHoldsRows) {
    rows.rowsPerBand_ = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(kBandBytes / rows.width_, 1, rows.height_));
  }
  const bool tableFits = static_cast<std::uint64_t>(rows.height_) * sizeof(Span) <= kSpanTableBytes;
  if (bandHoldsRows && tableFits) {
    bool keptAll = false;
    if (Status kept = rows.keepSpans(keepBytes, &keptAll); !kept) return kept.failure();
    // Spans that did not all fit mean ink; otherwise the kept spans say whether there is any.
    rows.kept_ = keptAll;
    rows.inked_ = !keptAll || !rows.pool_.empty();
    return rows;
  }
  if (Status found = rows.findInk(); !found) return found.failure();
  return rows;
}

bool WatermarkRows::rowUnderALayer(std::int32_t row) const {
  for (const CanvasLayer& layer : page_->canvas.layers) {
    if (layer.firstRow <= row && layer.endRow > row) return true;
  }
  return false;
}

Status WatermarkRows::keepSpans(std::size_t keepBytes, bool* keptAll) {
  spans_.assign(static_cast<std::size_t>(height_), Span{});
  // Rows drawn the same share their bytes: a tiled picture repeats its rows with its tiles, so
  // a page of tiles keeps only about one tile's height of rows.
  std::unordered_map<std::uint64_t, std::vector<std::int32_t>> rowsByHash;
  bool tooMuch = false;
  const Status rendered =
      renderRows(page_->canvas, 0, height_, [&](const RowBlock& block) -> Status {
        for (std::int32_t i = 0; i < block.rowCount; ++i) {
          const std::int32_t row = block.firstRow + i;
          if (!rowUnderALayer(row)) continue;
          const WatermarkSpan s =
              inkedSpan(rowPixels(block, i) + inkFirst_, inkFirst_, inkEnd_ - inkFirst_);
          if (s.white()) continue;
          const auto length = static_cast<std::size_t>(s.end - s.first);
          Span& span = spans_[static_cast<std::size_t>(row)];
          std::vector<std::int32_t>& same = rowsByHash[spanHash(s.gray, s.first, s.end)];
          const auto earlier = std::find_if(same.begin(), same.end(), [&](std::int32_t other) {
            const Span& o = spans_[static_cast<std::size_t>(other)];
            return o.first == s.first && o.end == s.end &&
                   std::memcmp(pool_.data() + o.offset, s.gray, length) == 0;
          });
          if (earlier != same.end()) {
            span = spans_[static_cast<std::size_t>(*earlier)];
            continue;
          }
          if (pool_.size() + length > keepBytes) {
            tooMuch = true;
            return Error::sinkRefused;
          }
          span = {s.first, s.end, pool_.size()};
          pool_.insert(pool_.end(), s.gray, s.gray + length);
          same.push_back(row);
        }
        return {};
      });
  if (tooMuch) {
    std::vector<Span>().swap(spans_);
    std::vector<std::uint8_t>().swap(pool_);
    *keptAll = false;
    return {};
  }
  if (!rendered) return rendered;
  pool_.shrink_to_fit();
  *keptAll = true;
  return {};
}

Status WatermarkRows::findInk() {
  const Status rendered =
      renderRows(page_->canvas, 0, height_, [&](const RowBlock& block) -> Status {
        const WatermarkSpan piece = inkPiece(block);
        if (piece.white()) return {};
        const std::int32_t count = piece.end - piece.first;
        for (std::int32_t i = 0; i < block.rowCount; ++i) {
          if (!rowUnderALayer(block.firstRow + i)) continue;
          if (firstInked(rowPixels(block, i) + (piece.first - block.firstCol), count) < count) {
            return Error::sinkRefused;
          }
        }
        return {};
      });
  if (rendered.ok()) return {};
  if (rendered.error() != Error::sinkRefused) return rendered;
  inked_ = true;
  return {};
}

Status WatermarkRows::renderBand(std::int32_t row) {
  const std::int32_t first = row / rowsPerBand_ * rowsPerBand_;
  const std::int32_t end = std::min(first + rowsPerBand_, height_);
  const auto width = static_cast<std::size_t>(width_);
  band_.resize(static_cast<std::size_t>(end - first) * width);
  bandFirst_ = bandEnd_ = 0;
  const Status rendered = renderRows(page_->canvas, first, end, [&](const RowBlock& block) {
    std::memcpy(band_.data() + static_cast<std::size_t>(block.firstRow - first) * width,
                block.pixels, block.bytes());
    return Status();
  });
  if (!rendered) return rendered;
  bandFirst_ = first;
  bandEnd_ = end;
  return {};
}

Status WatermarkRows::drawnRow(std::int32_t row, const SpanSink& sink) {
  if (row < 0 || row >= height_ || inkFirst_ >= inkEnd_) return {};
  if (kept_) {
    if (spans_.empty()) return {};
    const Span& span = spans_[static_cast<std::size_t>(row)];
    if (span.end > span.first) {
      sink(WatermarkSpan{span.first, span.end, pool_.data() + span.offset});
    }
    return {};
  }
  if (!rowUnderALayer(row)) return {};
  if (width_ <= kBandBytes) {
    if (row < bandFirst_ || row >= bandEnd_) {
      if (Status rendered = renderBand(row); !rendered) return rendered;
    }
    const std::uint8_t* pixels = band_.data() + static_cast<std::size_t>(row - bandFirst_) *
                                                    static_cast<std::size_t>(width_);
    const WatermarkSpan span = inkedSpan(pixels + inkFirst_, inkFirst_, inkEnd_ - inkFirst_);
    if (!span.white()) sink(span);
    return {};
  }
  // Rows wider than a band: rendered anew in pieces, each handed on as it is made (pieces off the
  // ink's columns are white, and not even painted).
  return renderRows(page_->canvas, row, row + 1, [&](const RowBlock& block) {
    const WatermarkSpan piece = inkPiece(block);
    if (piece.white()) return Status();
    const WatermarkSpan span = inkedSpan(block.pixels + (piece.first - block.firstCol), piece.first,
                                         piece.end - piece.first);
    if (!span.white()) sink(span);
    return Status();
  });
}

WatermarkSpan WatermarkRows::inkPiece(const RowBlock& block) const {
  const std::int32_t first = std::max(block.firstCol, inkFirst_);
  const std::int32_t end = std::min(block.firstCol + block.colCount, inkEnd_);
  if (first >= end) return WatermarkSpan{};
  return WatermarkSpan{first, end, nullptr};
}

Status WatermarkRows::forEachSpan(std::int32_t row, const PageTurn& turn, const SpanSink& sink) {
  const std::int32_t drawn = turn.reverseRows ? height_ - 1 - row : row;
  if (!turn.reverseColumns) return drawnRow(drawn, sink);
  return drawnRow(drawn, [&](const WatermarkSpan& s) {
    const auto length = static_cast<std::size_t>(s.end - s.first);
    turned_.resize(length);
    std::reverse_copy(s.gray, s.gray + length, turned_.begin());
    sink(WatermarkSpan{width_ - s.end, width_ - s.first, turned_.data()});
  });
}

}  // namespace wm
