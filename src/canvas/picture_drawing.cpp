/*
 * Resamples a gray picture into page bands, as one rectangle or as a repeating pattern, and blends
 * it over what is there. A placement gives each axis an origin, a length and a drawn area;
 * sourceFromPicture keeps the samples a plan asks for, and drawPictureSource wraps both in a
 * PictureLayer registered on the canvas. The layer works out its column taps once where they are
 * few enough, then paint filters each row vertically, then horizontally, and composites it.
 * Patterns with a whole-pixel period compute one period and copy it, and finished rows may be
 * reused through a cache that paint calls share.
 */
#include "canvas/picture_drawing.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "canvas/picture_pattern.h"

namespace wm {

namespace {

bool finite(const AxisPlacement& a) {
  return std::isfinite(a.origin) && std::isfinite(a.length) && a.length > 0 &&
         std::isfinite(a.areaBegin) && std::isfinite(a.areaEnd) && a.areaBegin < a.areaEnd;
}

// A taps entry whose indices count within the stored window (clamped into it).
Taps toStored(Taps taps, std::int32_t first, std::int32_t count) {
  // Taps arrive in whole-picture positions. With first = 100 and count = 50, index 149 becomes 49,
  // and 150 is held at 49 so that no read leaves the stored window.
  for (int t = 0; t < taps.count; ++t) {
    auto& i = taps.index[static_cast<std::size_t>(t)];
    i = std::clamp(i - first, 0, count - 1);
  }
  return taps;
}

// One picture drawn on the page: as a rectangle or as a pattern.
class PictureLayer {
 public:
  // The source is moved into source_ first, so the axis maps must take their sizes from source_,
  // not from the emptied parameter. prepareColumns has to run before prepareRowCache, which reads
  // the period_ it sets.
  PictureLayer(std::shared_ptr<const PictureSource> source, const PicturePlacement& placement,
               std::int64_t firstCol, std::int64_t endCol, std::int64_t firstRow,
               std::int64_t endRow)
      : source_(std::move(source)),
        columns_{placement.columns, source_->width},
        rows_{placement.rows, source_->height},
        firstCol_(firstCol),
        endCol_(endCol) {
    prepareColumns();
    prepareRowCache(firstRow, endRow);
  }

  void paint(const Band& band) const;

 private:
  void prepareColumns();
  void prepareRowCache(std::int64_t firstRow, std::int64_t endRow);
  Taps columnTaps(std::int64_t col) const {
    return toStored(columns_.taps(col), source_->firstColumn, source_->columns);
  }
  // Columns known to be wholly inside the area skip the coverage computation; only the border
  // columns need it.
  float columnCoverage(std::int64_t col) const {
    return (col >= fullFirst_ && col < fullEnd_) ? 1.0f : columns_.coverage(col);
  }

  // Must stay declared before columns_ and rows_: members are initialised in declaration order,
  // and both maps read the picture's size through it.
  std::shared_ptr<const PictureSource> source_;
  AxisMap columns_;
  AxisMap rows_;
  std::int64_t firstCol_ = 0;  // page columns that can be touched
  std::int64_t endCol_ = 0;
  std::int64_t fullFirst_ = 0;  // columns wholly inside the drawn area
  std::int64_t fullEnd_ = 0;
  // Column taps, when few enough to keep: for each column from firstCol on, or for a pattern
  // that repeats every `period` pixels only one period of them, column c using entry
  // (c - firstCol) % period. Empty: computed for each band.
  std::int64_t period_ = 0;
  std::vector<Taps> columnTaps_;
  std::int32_t neededFirst_ = 0;  // stored picture columns the kept column taps use
  std::int32_t neededEnd_ = 0;
  // Painting is sequential: bands come one after another, one canvas at a time.
  mutable PatternRowCache rowCache_;
};

void PictureLayer::prepareColumns() {
  // An area from 10.25 to 20.75 gives the full columns [11, 20); columns 10 and 20 are only partly
  // covered. An area inside a single pixel would give an end below its start, which is turned into
  // an empty range below.
  fullFirst_ = std::max<std::int64_t>(
      firstCol_, static_cast<std::int64_t>(std::ceil(columns_.placement.areaBegin)));
  fullEnd_ = std::min<std::int64_t>(
      endCol_, static_cast<std::int64_t>(std::floor(columns_.placement.areaEnd)));
  if (fullEnd_ < fullFirst_) fullEnd_ = fullFirst_;
  const std::int64_t width = endCol_ - firstCol_;
  period_ = columns_.placement.wrap ? pixelPeriod(columns_.placement.length) : 0;
  // A period as wide as the drawing saves nothing, and one above the limit is too long to keep.
  // Zero makes every column use its own entry, so a nonzero period_ always means that the kept
  // taps exist.
  if (period_ >= width || period_ > kMaxCachedColumns) period_ = 0;
  const std::int64_t count = period_ > 0 ? period_ : width;
  // Starts as an empty range, first above end, which the loop widens to the stored columns that
  // the taps read. If the taps are not kept it stays empty, and paint finds the range for each
  // band.
  neededFirst_ = source_->columns;
  neededEnd_ = 0;
  if (count > kMaxCachedColumns) return;  // computed band by band
  columnTaps_.resize(static_cast<std::size_t>(count));
  for (std::size_t k = 0; k < columnTaps_.size(); ++k) {
    columnTaps_[k] = columnTaps(firstCol_ + static_cast<std::int64_t>(k));
    for (int t = 0; t < columnTaps_[k].count; ++t) {
      neededFirst_ = std::min(neededFirst_, columnTaps_[k].index[static_cast<std::size_t>(t)]);
      neededEnd_ = std::max(neededEnd_, columnTaps_[k].index[static_cast<std::size_t>(t)] + 1);
    }
  }
}

void PictureLayer::prepareRowCache(std::int64_t firstRow, std::int64_t endRow) {
  // Cached rows are one column period wide, so they need a column period as well as rows that
  // wrap. A row length without a whole-pixel period gives 0 below, which the cache refuses.
  if (period_ <= 0 || !rows_.placement.wrap) return;
  rowCache_.prepare(pixelPeriod(rows_.placement.length), period_, firstRow, endRow - firstRow);
}

// Paints the part of the band that the drawing covers. Tap entries stand for single columns when
// period_ is 0, and otherwise for phases counted from firstCol_, so a band may start anywhere
// within a period.
void PictureLayer::paint(const Band& band) const {
  const std::int64_t colBegin = std::max<std::int64_t>(band.firstCol, firstCol_);
  const std::int64_t colEnd = std::min<std::int64_t>(band.endCol(), endCol_);
  if (colBegin >= colEnd) return;
  const PictureSource& source = *source_;

  // The column taps of this band: kept ones, or computed now for the band's columns.
  std::vector<Taps> bandTaps;
  const Taps* hTaps = nullptr;
  std::int32_t neededFirst = neededFirst_;
  std::int32_t neededEnd = neededEnd_;
  const std::size_t entries =
      period_ > 0 ? static_cast<std::size_t>(period_) : static_cast<std::size_t>(colEnd - colBegin);
  if (!columnTaps_.empty()) {
    // Pattern entries are looked up by phase, so the pointer stays at the first one. Without a
    // period the entries follow the columns and must start at the band's first column.
    hTaps = columnTaps_.data() + (period_ > 0 ? 0 : colBegin - firstCol_);
  } else {
    // Reached only with period_ at 0, so there is one entry for each column of the band.
    bandTaps.resize(entries);
    neededFirst = source.columns;
    neededEnd = 0;
    for (std::size_t e = 0; e < entries; ++e) {
      bandTaps[e] = columnTaps(colBegin + static_cast<std::int64_t>(e));
      for (int t = 0; t < bandTaps[e].count; ++t) {
        neededFirst = std::min(neededFirst, bandTaps[e].index[static_cast<std::size_t>(t)]);
        neededEnd = std::max(neededEnd, bandTaps[e].index[static_cast<std::size_t>(t)] + 1);
      }
    }
    hTaps = bandTaps.data();
  }
  if (neededFirst >= neededEnd) return;

  const bool opaque = source.alpha.empty();
  const auto stride = static_cast<std::size_t>(source.columns);
  // As wide as the stored window because the taps index it directly, though only [neededFirst,
  // neededEnd) is filled for each row.
  std::vector<float> ink(stride);
  std::vector<float> alpha(opaque ? 0 : stride);
  // The picture's value at each entry of the column taps, for one row.
  std::vector<float> rowInk(entries);
  // Stays at 1 for an opaque picture, so compositing needs no separate case.
  std::vector<float> rowAlpha(entries, 1.0f);
  std::vector<std::uint8_t> overWhite(period_ > 0 ? entries : 0);
  // Clamped to the band, and possibly empty; the columns on either side of this range take the
  // slower path that weighs their coverage.
  const std::int64_t innerBegin = std::clamp(fullFirst_, colBegin, colEnd);
  const std::int64_t innerEnd = std::clamp(fullEnd_, innerBegin, colEnd);
  // A pattern row on white with no partly covered column: its finished pixels depend only on
  // the row's phase in the vertical period, so they are computed once per phase.
  const bool rowsRepeat = period_ > 0 && rowCache_.active() && band.white &&
                          innerBegin == colBegin && innerEnd == colEnd;

  for (std::int32_t row = band.firstRow; row < band.endRow(); ++row) {
    const float rowCoverage = rows_.coverage(row);
    if (rowCoverage <= 0) continue;
    std::uint8_t* out = band.at(row, static_cast<std::int32_t>(colBegin));
    // A partly covered border row has the phase of some full row but lighter pixels, so it must
    // neither be read from the cache nor stored in it.
    const bool cacheable = rowsRepeat && rowCoverage >= 1.0f;
    if (cacheable) {
      if (const std::uint8_t* cached = rowCache_.find(row)) {
        repeatPeriod(out, colBegin, colBegin, colEnd, cached, period_, firstCol_);
        continue;
      }
    }
    // Vertical pass over the picture columns the row needs.
    const Taps v = toStored(rows_.taps(row), source.firstRow, source.rows);
    // Filtering vertically first lets all the entries share these sums. Ink keeps its 0 to 255
    // scale, while alpha is brought to 0 to 1 for use as a blend factor.
    for (std::int32_t x = neededFirst; x < neededEnd; ++x) {
      float sumInk = 0;
      float sumAlpha = 0;
      for (int t = 0; t < v.count; ++t) {
        const std::size_t at =
            static_cast<std::size_t>(v.index[static_cast<std::size_t>(t)]) * stride +
            static_cast<std::size_t>(x);
        sumInk += v.weight[static_cast<std::size_t>(t)] * source.ink[at];
        if (!opaque) sumAlpha += v.weight[static_cast<std::size_t>(t)] * source.alpha[at];
      }
      ink[static_cast<std::size_t>(x)] = sumInk;
      if (!opaque) alpha[static_cast<std::size_t>(x)] = sumAlpha * (1.0f / 255.0f);
    }
    // Horizontal pass: one value per entry.
    for (std::size_t e = 0; e < entries; ++e) {
      const Taps& h = hTaps[e];
      float valueInk = 0;
      float valueAlpha = 0;
      for (int t = 0; t < h.count; ++t) {
        const auto i = static_cast<std::size_t>(h.index[static_cast<std::size_t>(t)]);
        valueInk += h.weight[static_cast<std::size_t>(t)] * ink[i];
        if (!opaque) valueAlpha += h.weight[static_cast<std::size_t>(t)] * alpha[i];
      }
      rowInk[e] = valueInk;
      if (!opaque) rowAlpha[e] = valueAlpha;
    }

    // Ink is scaled by coverage but not by alpha, so the source's ink must already include its
    // alpha. Opaque black covering a quarter of a white pixel gives 255 * 0.75 + 0 = 191.25,
    // stored as 191. The clamp comes before the conversion because float sums can stray slightly
    // outside the byte range.
    auto composite = [&](std::int64_t col, std::size_t e) {
      const float cover = columnCoverage(col) * rowCoverage;
      const float a = rowAlpha[e] * cover;
      const float dst = out[col - colBegin];
      const float result = dst * (1.0f - a) + rowInk[e] * cover;
      out[col - colBegin] = static_cast<std::uint8_t>(std::clamp(result + 0.5f, 0.0f, 255.0f));
    };

    // Rectangles come here, and so do patterns without a usable period; composite handles their
    // border columns through columnCoverage.
    if (period_ == 0) {
      for (std::int64_t col = colBegin; col < colEnd; ++col) {
        composite(col, static_cast<std::size_t>(col - colBegin));
      }
      continue;
    }
    // col is never below firstCol_ here, so the remainder is a valid index.
    const auto entryOf = [this](std::int64_t col) {
      return static_cast<std::size_t>((col - firstCol_) % period_);
    };
    for (std::int64_t col = colBegin; col < innerBegin; ++col) composite(col, entryOf(col));
    for (std::int64_t col = innerEnd; col < colEnd; ++col) composite(col, entryOf(col));
    if (innerBegin >= innerEnd) continue;
    // Earlier layers may have left different pixels under each repeat, so each one has to be
    // blended with its own background.
    if (!band.white) {
      for (std::int64_t col = innerBegin; col < innerEnd; ++col) composite(col, entryOf(col));
      continue;
    }
    // On white, one period of finished pixels is computed and repeated along the row.
    for (std::size_t e = 0; e < entries; ++e) {
      // The same formula as composite with a white background. Column coverage is left out because
      // it is 1 throughout the inner range.
      const float a = rowAlpha[e] * rowCoverage;
      const float result = 255.0f * (1.0f - a) + rowInk[e] * rowCoverage;
      overWhite[e] = static_cast<std::uint8_t>(std::clamp(result + 0.5f, 0.0f, 255.0f));
    }
    // Stored by phase from firstCol_ rather than from colBegin, so a band starting at another
    // column can reuse the row.
    if (cacheable) rowCache_.store(row, overWhite.data());
    repeatPeriod(out, colBegin, innerBegin, innerEnd, overWhite.data(), period_, firstCol_);
  }
}

// The unsigned product means nothing for a negative side, but the sign tests come before it is
// compared.
bool usable(const GrayPicture& picture) {
  const auto pixels =
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  return picture.width > 0 && picture.height > 0 && picture.gray.size() == pixels &&
         (picture.alpha.empty() || picture.alpha.size() == pixels);
}

// paint indexes the planes as row * columns + column with no further checks, so the plane sizes
// must match the window exactly and the window must lie within the picture.
bool usable(const PictureSource& source) {
  const auto pixels =
      static_cast<std::size_t>(source.columns) * static_cast<std::size_t>(source.rows);
  return source.width > 0 && source.height > 0 && source.columns > 0 && source.rows > 0 &&
         source.firstColumn >= 0 && source.firstRow >= 0 &&
         source.firstColumn + source.columns <= source.width &&
         source.firstRow + source.rows <= source.height && source.ink.size() == pixels &&
         (source.alpha.empty() || source.alpha.size() == pixels);
}

}  // namespace

bool PicturePlacement::drawable() const { return finite(columns) && finite(rows); }

// On a canvas 1000 high, a rectangle with y = 100 and height 200 covers raster rows 700 to 900.
// Origin and length equal the drawn area, and nothing wraps.
PicturePlacement rectPlacement(std::int32_t canvasHeight, const PictureRect& rect) {
  // Page rows run downward: the rectangle's top edge is at raster position height - (y + h).
  const double left = rect.x;
  const double right = rect.x + rect.width;
  const double top = canvasHeight - (rect.y + rect.height);
  const double bottom = canvasHeight - rect.y;
  return {AxisPlacement{left, rect.width, left, right, false},
          AxisPlacement{top, rect.height, top, bottom, false}};
}

// The tile sets the origin and period, the area only the limits, so moving the area does not shift
// the pattern. A tile at y = 0 of height 64 on a canvas 1000 high has its top at row 936.
PicturePlacement patternPlacement(std::int32_t canvasHeight, const PictureRect& tile,
                                  const PictureRect& area) {
  const double left = area.x;
  const double right = area.x + area.width;
  const double top = canvasHeight - (area.y + area.height);
  const double bottom = canvasHeight - area.y;
  const double tileTop = canvasHeight - (tile.y + tile.height);
  return {AxisPlacement{tile.x, tile.width, left, right, true},
          AxisPlacement{tileTop, tile.height, top, bottom, true}};
}

void drawPictureSource(GrayCanvas& canvas, std::shared_ptr<const PictureSource> source,
                       const PicturePlacement& placement) {
  // An unusable source or placement adds no layer and reports nothing to the caller.
  if (!source || !usable(*source) || !placement.drawable()) return;
  const AxisPlacement& c = placement.columns;
  const AxisPlacement& r = placement.rows;
  // Rounded outward so that partly covered border pixels are included, and clipped to the page
  // while still double, so a huge placement cannot overflow the integer conversions below.
  const double firstCol = std::max(0.0, std::floor(c.areaBegin));
  const double endCol = std::min(static_cast<double>(canvas.width), std::ceil(c.areaEnd));
  const double firstRow = std::max(0.0, std::floor(r.areaBegin));
  const double endRow = std::min(static_cast<double>(canvas.height), std::ceil(r.areaEnd));
  if (!(firstCol < endCol) || !(firstRow < endRow)) return;
  // Running out of memory here ends the page's preparation (the caller's), never drops the layer.
  auto layer = std::make_shared<PictureLayer>(
      std::move(source), placement, static_cast<std::int64_t>(firstCol),
      static_cast<std::int64_t>(endCol), static_cast<std::int64_t>(firstRow),
      static_cast<std::int64_t>(endRow));
  // The callback holds the layer by shared pointer, so copies of it, and of the canvas, use the
  // same PictureLayer and row cache.
  addLayer(
      canvas, static_cast<std::int32_t>(firstRow), static_cast<std::int32_t>(endRow),
      [layer = std::move(layer)](const Band& band) {
        layer->paint(band);
        return Status();
      },
      static_cast<std::int32_t>(firstCol), static_cast<std::int32_t>(endCol));
}

// Feeds the picture to a SourceBuilder row by row from the top. Null also comes back when the
// plane sizes do not match the picture's dimensions, or when the builder refuses at any step; a
// partial source is never returned.
std::shared_ptr<const PictureSource> sourceFromPicture(const GrayPicture& picture,
                                                       const SourcePlan& plan) {
  if (plan.empty() || !usable(picture)) return nullptr;
  SourceBuilder builder(plan);
  const bool withAlpha = !picture.alpha.empty();
  if (!builder.start(withAlpha)) return nullptr;
  const auto width = static_cast<std::size_t>(picture.width);
  // addRow is given a pointer to the builder's first column, not to the start of the picture row.
  const auto first = static_cast<std::size_t>(builder.firstColumn());
  for (std::int32_t y = 0; y < picture.height; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * width;
    const std::uint8_t* alpha = withAlpha ? picture.alpha.data() + at : nullptr;
    // The picture keeps an alpha plane only when some pixel is translucent.
    if (!builder.addRow(y, picture.gray.data() + at + first, alpha ? alpha + first : nullptr,
                        withAlpha)) {
      return nullptr;
    }
  }
  auto source = std::make_shared<PictureSource>();
  if (!builder.finish(source.get())) return nullptr;
  return source;
}

}  // namespace wm
