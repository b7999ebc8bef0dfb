#include "canvas/picture_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace wm {

namespace {

// Up to three source samples and their weights (summing to 1) for one page pixel on one axis.
struct Taps {
  std::array<std::int32_t, 3> index{};
  std::array<float, 3> weight{};
  int count = 0;

  void add(std::int32_t i, double w) {
    for (int k = 0; k < count; ++k) {
      if (index[static_cast<std::size_t>(k)] == i) {
        weight[static_cast<std::size_t>(k)] += static_cast<float>(w);
        return;
      }
    }
    if (count < 3) {
      index[static_cast<std::size_t>(count)] = i;
      weight[static_cast<std::size_t>(count)] = static_cast<float>(w);
      ++count;
    }
  }
  void normalise() {
    float sum = 0;
    for (int k = 0; k < count; ++k) sum += weight[static_cast<std::size_t>(k)];
    if (sum > 0) {
      for (int k = 0; k < count; ++k) weight[static_cast<std::size_t>(k)] /= sum;
    }
  }
};

// How one axis of the page maps onto the picture. Page positions are raster positions (columns
// left to right, rows top to bottom) in pixels.
struct AxisMap {
  double origin = 0;        // page position of the picture's leading edge (one copy's, for patterns)
  double length = 0;        // page length of one copy of the picture
  std::int32_t samples = 0; // picture pixels along this axis
  bool wrap = false;        // a pattern: the picture repeats with period `length`
  double areaBegin = 0;     // page interval that is drawn
  double areaEnd = 0;

  double scale() const { return samples / length; }  // picture pixels per page pixel

  // The fraction of page pixel p that lies inside the drawn interval.
  float coverage(std::int64_t p) const {
    const double lo = std::max(static_cast<double>(p), areaBegin);
    const double hi = std::min(static_cast<double>(p) + 1.0, areaEnd);
    return hi > lo ? static_cast<float>(hi - lo) : 0.0f;
  }

  std::int32_t place(std::int64_t i) const {
    if (wrap) {
      const std::int64_t m = i % samples;
      return static_cast<std::int32_t>(m < 0 ? m + samples : m);
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(i, 0, samples - 1));
  }

  // Picture position of page position t, reduced into one period for patterns.
  double toPicture(double t) const {
    double s = (t - origin) * scale();
    if (wrap) {
      s = std::fmod(s, static_cast<double>(samples));
      if (s < 0) s += samples;
    }
    return s;
  }

  Taps taps(std::int64_t p) const {
    Taps taps;
    if (samples == 1) {
      taps.add(0, 1.0);
      return taps;
    }
    const double f = scale();
    if (f <= 1.0) {
      // Enlarging: bilinear between the two nearest picture pixel centres.
      const double s = toPicture(static_cast<double>(p) + 0.5) - 0.5;
      const double i0 = std::floor(s);
      const double t = s - i0;
      const auto i = static_cast<std::int64_t>(i0);
      taps.add(place(i), 1.0 - t);
      taps.add(place(i + 1), t);
    } else {
      // Reducing: the mean of the picture over the covered part of the page pixel.
      double lo = static_cast<double>(p);
      double hi = lo + 1.0;
      if (!wrap) {
        lo = std::max(lo, areaBegin);
        hi = std::min(hi, areaEnd);
      }
      const double a = toPicture(lo);
      const double b = a + (hi - lo) * f;
      for (double cell = std::floor(a); cell < b && taps.count < 3; cell += 1.0) {
        const double overlap = std::min(b, cell + 1.0) - std::max(a, cell);
        if (overlap > 0) taps.add(place(static_cast<std::int64_t>(cell)), overlap);
      }
    }
    taps.normalise();
    return taps;
  }
};

// The picture as drawn: premultiplied gray (gray x alpha) and alpha, both 8-bit, rows top first.
// `alpha` is empty for an opaque picture.
struct Source {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> ink;    // gray x alpha / 255
  std::vector<std::uint8_t> alpha;  // empty: opaque
};

// Box-averages a plane along one axis from `from` to `to` samples (to < from).
std::vector<std::uint8_t> reduceAxis(const std::vector<std::uint8_t>& plane, std::int32_t width,
                                     std::int32_t height, bool alongRows, std::int32_t to) {
  const std::int32_t from = alongRows ? width : height;
  const std::int32_t outWidth = alongRows ? to : width;
  const std::int32_t outHeight = alongRows ? height : to;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(outWidth) *
                                static_cast<std::size_t>(outHeight));
  const double step = static_cast<double>(from) / to;
  std::vector<double> sums(static_cast<std::size_t>(alongRows ? 1 : width));
  for (std::int32_t k = 0; k < to; ++k) {
    const double a = k * step;
    const double b = (k + 1) * step;
    const auto first = static_cast<std::int32_t>(std::floor(a));
    const auto last = std::min(from - 1, static_cast<std::int32_t>(std::ceil(b)) - 1);
    if (alongRows) {
      for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = plane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        double sum = 0;
        for (std::int32_t i = first; i <= last; ++i) {
          sum += row[i] * (std::min(b, i + 1.0) - std::max(a, static_cast<double>(i)));
        }
        out[static_cast<std::size_t>(y) * static_cast<std::size_t>(to) + static_cast<std::size_t>(k)] =
            static_cast<std::uint8_t>(std::lround(sum / step));
      }
    } else {
      std::fill(sums.begin(), sums.end(), 0.0);
      for (std::int32_t i = first; i <= last; ++i) {
        const double w = std::min(b, i + 1.0) - std::max(a, static_cast<double>(i));
        const std::uint8_t* row = plane.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(width);
        for (std::int32_t x = 0; x < width; ++x) sums[static_cast<std::size_t>(x)] += row[x] * w;
      }
      std::uint8_t* outRow = out.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(width);
      for (std::int32_t x = 0; x < width; ++x) {
        outRow[x] = static_cast<std::uint8_t>(std::lround(sums[static_cast<std::size_t>(x)] / step));
      }
    }
  }
  return out;
}

// Prepares the picture for drawing at page size (w, h): premultiplies, and reduces any axis that
// shrinks by more than half to about its page size, so that every page pixel needs at most three
// picture samples per axis.
Source prepareSource(const GrayPicture& picture, double pageWidth, double pageHeight) {
  Source source;
  source.width = picture.width;
  source.height = picture.height;
  if (picture.alpha.empty()) {
    source.ink = picture.gray;
  } else {
    source.ink.resize(picture.gray.size());
    for (std::size_t i = 0; i < picture.gray.size(); ++i) {
      source.ink[i] = static_cast<std::uint8_t>((picture.gray[i] * picture.alpha[i] + 127) / 255);
    }
    source.alpha = picture.alpha;
  }
  auto reduce = [&source](bool alongRows, double pageLength) {
    const std::int32_t samples = alongRows ? source.width : source.height;
    if (!(samples > 2.0 * pageLength)) return;
    const auto to = static_cast<std::int32_t>(std::max(1.0, std::ceil(pageLength)));
    source.ink = reduceAxis(source.ink, source.width, source.height, alongRows, to);
    if (!source.alpha.empty()) {
      source.alpha = reduceAxis(source.alpha, source.width, source.height, alongRows, to);
    }
    (alongRows ? source.width : source.height) = to;
  };
  reduce(true, pageWidth);
  reduce(false, pageHeight);
  return source;
}

// The smallest whole number of page pixels after which a pattern of period `length` repeats
// exactly (to a millionth of a pixel), or 0 when there is none within 100 periods.
std::int64_t pixelPeriod(double length) {
  for (int k = 1; k <= 100; ++k) {
    const double span = length * k;
    const double whole = std::round(span);
    if (whole >= 1 && std::fabs(span - whole) < 1e-6) return static_cast<std::int64_t>(whole);
  }
  return 0;
}

// One picture drawn on the page: as a rectangle or as a pattern.
struct PictureLayer {
  Source source;
  AxisMap columns;
  AxisMap rows;
  std::int64_t firstCol = 0;  // page columns that can be touched
  std::int64_t endCol = 0;
  std::int64_t fullFirst = 0;  // columns wholly inside the drawn area
  std::int64_t fullEnd = 0;
  // Column taps for each column from firstCol on; for a pattern that repeats every `period`
  // pixels only one period of them, column c using entry (c - firstCol) % period.
  std::int64_t period = 0;
  std::vector<Taps> columnTaps;
  std::int32_t neededFirst = 0;  // picture columns the column taps use
  std::int32_t neededEnd = 0;

  void prepareColumns() {
    fullFirst = std::max<std::int64_t>(firstCol, static_cast<std::int64_t>(std::ceil(columns.areaBegin)));
    fullEnd = std::min<std::int64_t>(endCol, static_cast<std::int64_t>(std::floor(columns.areaEnd)));
    if (fullEnd < fullFirst) fullEnd = fullFirst;
    const std::int64_t width = endCol - firstCol;
    period = columns.wrap ? pixelPeriod(columns.length) : 0;
    if (period >= width) period = 0;
    const auto count = static_cast<std::size_t>(period > 0 ? period : width);
    columnTaps.resize(count);
    neededFirst = source.width;
    neededEnd = 0;
    for (std::size_t k = 0; k < count; ++k) {
      columnTaps[k] = columns.taps(firstCol + static_cast<std::int64_t>(k));
      for (int t = 0; t < columnTaps[k].count; ++t) {
        neededFirst = std::min(neededFirst, columnTaps[k].index[static_cast<std::size_t>(t)]);
        neededEnd = std::max(neededEnd, columnTaps[k].index[static_cast<std::size_t>(t)] + 1);
      }
    }
  }

  float columnCoverage(std::int64_t col) const {
    return (col >= fullFirst && col < fullEnd) ? 1.0f : columns.coverage(col);
  }

  // Repeats one period of finished pixels (`pattern`, `period` bytes; entry 0 belongs to column
  // firstCol) over the columns [begin, end) of a band row.
  void repeatPeriod(std::uint8_t* out, std::int64_t colBegin, std::int64_t begin, std::int64_t end,
                    const std::uint8_t* pattern) const {
    // Copy one period, then double the copied run: few calls even for a period of one pixel.
    std::uint8_t* first = out + (begin - colBegin);
    const auto phase = static_cast<std::size_t>((begin - firstCol) % period);
    const auto total = static_cast<std::size_t>(end - begin);
    std::size_t done = std::min(total, static_cast<std::size_t>(period) - phase);
    std::memcpy(first, pattern + phase, done);
    if (done < total) {
      const std::size_t n = std::min(total - done, phase);
      std::memcpy(first + done, pattern, n);
      done += n;
    }
    // `first` now holds whole periods from `phase`: copy them forward.
    const std::size_t unit = std::min(total, static_cast<std::size_t>(period));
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

  void paint(const Band& band) const {
    const std::int64_t colBegin = std::max<std::int64_t>(band.firstCol, firstCol);
    const std::int64_t colEnd = std::min<std::int64_t>(band.endCol(), endCol);
    if (colBegin >= colEnd || neededFirst >= neededEnd) return;
    const bool opaque = source.alpha.empty();
    const auto stride = static_cast<std::size_t>(source.width);
    std::vector<float> ink(stride);
    std::vector<float> alpha(opaque ? 0 : stride);
    // The picture's value at each entry of columnTaps (or each band column), for one row.
    const std::size_t entries = period > 0 ? static_cast<std::size_t>(period)
                                           : static_cast<std::size_t>(colEnd - colBegin);
    std::vector<float> rowInk(entries);
    std::vector<float> rowAlpha(entries, 1.0f);
    std::vector<std::uint8_t> overWhite(period > 0 ? entries : 0);
    const std::int64_t innerBegin = std::clamp(fullFirst, colBegin, colEnd);
    const std::int64_t innerEnd = std::clamp(fullEnd, innerBegin, colEnd);
    // A pattern row on white with no partly covered column: its finished pixels depend only on
    // the row's phase in the vertical period, so they are computed once per phase.
    const bool rowsRepeat = period > 0 && rowCache.period > 0 && band.white &&
                            innerBegin == colBegin && innerEnd == colEnd;

    for (std::int32_t row = band.firstRow; row < band.endRow(); ++row) {
      const float rowCoverage = rows.coverage(row);
      if (rowCoverage <= 0) continue;
      std::uint8_t* out = band.at(row, static_cast<std::int32_t>(colBegin));
      const bool cacheable = rowsRepeat && rowCoverage >= 1.0f;
      if (cacheable) {
        if (const std::uint8_t* cached = rowCache.find(row)) {
          repeatPeriod(out, colBegin, colBegin, colEnd, cached);
          continue;
        }
      }
      // Vertical pass over the picture columns the row needs.
      const Taps v = rows.taps(row);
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
      const std::int64_t entryBase = period > 0 ? 0 : colBegin - firstCol;
      for (std::size_t e = 0; e < entries; ++e) {
        const Taps& h = columnTaps[static_cast<std::size_t>(entryBase) + e];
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

      auto composite = [&](std::int64_t col, std::size_t e) {
        const float cover = columnCoverage(col) * rowCoverage;
        const float a = rowAlpha[e] * cover;
        const float dst = out[col - colBegin];
        const float result = dst * (1.0f - a) + rowInk[e] * cover;
        out[col - colBegin] = static_cast<std::uint8_t>(std::clamp(result + 0.5f, 0.0f, 255.0f));
      };

      if (period == 0) {
        for (std::int64_t col = colBegin; col < colEnd; ++col) {
          composite(col, static_cast<std::size_t>(col - colBegin));
        }
        continue;
      }
      const auto entryOf = [this](std::int64_t col) {
        return static_cast<std::size_t>((col - firstCol) % period);
      };
      for (std::int64_t col = colBegin; col < innerBegin; ++col) composite(col, entryOf(col));
      for (std::int64_t col = innerEnd; col < colEnd; ++col) composite(col, entryOf(col));
      if (innerBegin >= innerEnd) continue;
      if (!band.white) {
        for (std::int64_t col = innerBegin; col < innerEnd; ++col) composite(col, entryOf(col));
        continue;
      }
      // On white, one period of finished pixels is computed and repeated along the row.
      for (std::size_t e = 0; e < entries; ++e) {
        const float a = rowAlpha[e] * rowCoverage;
        const float result = 255.0f * (1.0f - a) + rowInk[e] * rowCoverage;
        overWhite[e] = static_cast<std::uint8_t>(std::clamp(result + 0.5f, 0.0f, 255.0f));
      }
      if (cacheable) rowCache.store(row, overWhite.data());
      repeatPeriod(out, colBegin, innerBegin, innerEnd, overWhite.data());
    }
  }

  // Finished pattern rows by their phase in the vertical period, filled as bands are painted.
  struct RowCache {
    std::int64_t period = 0;   // rows; 0: rows do not repeat, or the cache would be too large
    std::int64_t width = 0;    // bytes per cached row (one column period)
    std::int64_t origin = 0;   // a row whose phase is 0
    std::vector<std::uint8_t> rows;
    std::vector<bool> filled;

    std::size_t slot(std::int64_t row) const {
      std::int64_t phase = (row - origin) % period;
      if (phase < 0) phase += period;
      return static_cast<std::size_t>(phase);
    }
    const std::uint8_t* find(std::int64_t row) const {
      const std::size_t s = slot(row);
      return filled[s] ? rows.data() + s * static_cast<std::size_t>(width) : nullptr;
    }
    void store(std::int64_t row, const std::uint8_t* pixels) {
      const std::size_t s = slot(row);
      std::memcpy(rows.data() + s * static_cast<std::size_t>(width), pixels,
                  static_cast<std::size_t>(width));
      filled[s] = true;
    }
  };
  mutable RowCache rowCache;  // painting is sequential: bands come one after another

  // Sets up the row cache for a pattern whose rows repeat, within a budget of memory.
  void prepareRowCache(std::int64_t firstRow, std::int64_t endRow) {
    constexpr std::int64_t kBudget = 4 * 1024 * 1024;
    if (period <= 0 || !rows.wrap) return;
    const std::int64_t rowPeriod = pixelPeriod(rows.length);
    if (rowPeriod <= 0 || rowPeriod >= endRow - firstRow || rowPeriod * period > kBudget) return;
    rowCache.period = rowPeriod;
    rowCache.width = period;
    rowCache.origin = firstRow;
    rowCache.rows.assign(static_cast<std::size_t>(rowPeriod * period), 0);
    rowCache.filled.assign(static_cast<std::size_t>(rowPeriod), false);
  }
};

bool usable(const GrayPicture& picture) {
  const auto pixels = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  return picture.width > 0 && picture.height > 0 && picture.gray.size() == pixels &&
         (picture.alpha.empty() || picture.alpha.size() == pixels);
}

// Registers `layer` over the page rows [rowBegin, rowEnd) and columns [colBegin, colEnd), each
// given as real page intervals, clipped to the page.
void addPictureLayer(GrayCanvas& canvas, std::shared_ptr<PictureLayer> layer, double colBegin,
                     double colEnd, double rowBegin, double rowEnd) {
  const double firstCol = std::max(0.0, std::floor(colBegin));
  const double endCol = std::min(static_cast<double>(canvas.width), std::ceil(colEnd));
  const double firstRow = std::max(0.0, std::floor(rowBegin));
  const double endRow = std::min(static_cast<double>(canvas.height), std::ceil(rowEnd));
  if (!(firstCol < endCol) || !(firstRow < endRow)) return;
  layer->firstCol = static_cast<std::int64_t>(firstCol);
  layer->endCol = static_cast<std::int64_t>(endCol);
  layer->prepareColumns();
  layer->prepareRowCache(static_cast<std::int64_t>(firstRow), static_cast<std::int64_t>(endRow));
  addLayer(canvas, static_cast<std::int32_t>(firstRow), static_cast<std::int32_t>(endRow),
           [layer = std::move(layer)](const Band& band) { layer->paint(band); });
}

bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

void drawPictureInRect(GrayCanvas& canvas, std::shared_ptr<const GrayPicture> picture,
                       const PictureRect& rect) {
  if (!picture || !usable(*picture) || !finitePositive(rect.width) ||
      !finitePositive(rect.height) || !std::isfinite(rect.x) || !std::isfinite(rect.y)) {
    return;
  }
  // Page rows run downward: the rectangle's top edge is at raster position height - (y + h).
  const double left = rect.x;
  const double right = rect.x + rect.width;
  const double top = canvas.height - (rect.y + rect.height);
  const double bottom = canvas.height - rect.y;
  if (right <= 0 || left >= canvas.width || bottom <= 0 || top >= canvas.height) return;

  auto layer = std::make_shared<PictureLayer>();
  layer->source = prepareSource(*picture, rect.width, rect.height);
  layer->columns = AxisMap{left, rect.width, layer->source.width, false, left, right};
  layer->rows = AxisMap{top, rect.height, layer->source.height, false, top, bottom};
  addPictureLayer(canvas, std::move(layer), left, right, top, bottom);
}

void drawPicturePattern(GrayCanvas& canvas, std::shared_ptr<const GrayPicture> picture,
                        const PictureRect& tile, const PictureRect& area) {
  if (!picture || !usable(*picture) || !finitePositive(tile.width) ||
      !finitePositive(tile.height) || !std::isfinite(tile.x) || !std::isfinite(tile.y) ||
      !std::isfinite(area.x) || !std::isfinite(area.y) || !std::isfinite(area.width) ||
      !std::isfinite(area.height)) {
    return;
  }
  const double left = area.x;
  const double right = area.x + area.width;
  const double top = canvas.height - (area.y + area.height);
  const double bottom = canvas.height - area.y;
  if (right <= 0 || left >= canvas.width || bottom <= 0 || top >= canvas.height) return;

  auto layer = std::make_shared<PictureLayer>();
  layer->source = prepareSource(*picture, tile.width, tile.height);
  const double tileTop = canvas.height - (tile.y + tile.height);
  layer->columns = AxisMap{tile.x, tile.width, layer->source.width, true, left, right};
  layer->rows = AxisMap{tileTop, tile.height, layer->source.height, true, top, bottom};
  addPictureLayer(canvas, std::move(layer), left, right, top, bottom);
}

}  // namespace wm
