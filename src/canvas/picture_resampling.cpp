/*
 * Decides which picture samples a drawing reads, then builds just those samples from decoded rows.
 * planSource asks AxisMap::taps about the visible page pixels of each axis, so the stored window
 * follows from the same index arithmetic that weights the samples. SourceBuilder turns that plan
 * into an Axis for columns and one for rows, then expects start, addRow for successive rows from
 * 0, and finish. Each needed row is premultiplied, reduced along its columns, and either copied
 * into the window or summed into its drawn rows. A failure in addRow is remembered in failed_, and
 * finish then refuses the result.
 */
#include "canvas/picture_resampling.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace wm {

// Merges weights when clamping or wrapping sends two neighbours to the same sample: at the left
// edge, indices -1 and 0 both become 0 and share one entry. A fourth distinct index is ignored.
void Taps::add(std::int32_t i, double w) {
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

void Taps::normalise() {
  float sum = 0;
  for (int k = 0; k < count; ++k) sum += weight[static_cast<std::size_t>(k)];
  // Taps without weight stay as they are, which avoids dividing by zero when a pixel reads
  // nothing.
  if (sum > 0) {
    for (int k = 0; k < count; ++k) weight[static_cast<std::size_t>(k)] /= sum;
  }
}

float AxisMap::coverage(std::int64_t p) const {
  // With areaBegin at 2.25, pixel 2 is covered by 0.75; a pixel outside the interval gets hi <= lo
  // and so 0.
  const double lo = std::max(static_cast<double>(p), placement.areaBegin);
  const double hi = std::min(static_cast<double>(p) + 1.0, placement.areaEnd);
  return hi > lo ? static_cast<float>(hi - lo) : 0.0f;
}

std::int32_t AxisMap::place(std::int64_t i) const {
  if (placement.wrap) {
    const std::int64_t m = i % samples;
    // The remainder takes the sign of i, so a negative index needs one more copy added: -1 of 5
    // samples gives -1, then 4.
    return static_cast<std::int32_t>(m < 0 ? m + samples : m);
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(i, 0, samples - 1));
}

double AxisMap::toPicture(double t) const {
  double s = (t - placement.origin) * scale();
  if (placement.wrap) {
    s = std::fmod(s, static_cast<double>(samples));
    // fmod keeps the sign of s, so positions before the origin are shifted up: -0.5 with 4 samples
    // becomes 3.5.
    if (s < 0) s += samples;
  }
  return s;
}

Taps AxisMap::taps(std::int64_t p) const {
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
    // Reducing: the mean of the picture over the covered part of the page pixel. The samples
    // were reduced to at most two per page pixel (drawnSamples), so three taps hold them.
    double lo = static_cast<double>(p);
    double hi = lo + 1.0;
    // An edge pixel averages only its covered part. A pixel wholly outside the area ends with no
    // positive overlap and returns empty taps.
    if (!placement.wrap) {
      lo = std::max(lo, placement.areaBegin);
      hi = std::min(hi, placement.areaEnd);
    }
    const double a = toPicture(lo);
    // The end is derived from a, not from toPicture(hi), which could wrap to before a. With 10
    // samples over length 5, pixel 4 spans 8 to 10, whereas page position 5 wraps to 0. Cells past
    // the last sample are wrapped by place.
    const double b = a + (hi - lo) * f;
    for (double cell = std::floor(a); cell < b && taps.count < 3; cell += 1.0) {
      const double overlap = std::min(b, cell + 1.0) - std::max(a, cell);
      if (overlap > 0) taps.add(place(static_cast<std::int64_t>(cell)), overlap);
    }
  }
  taps.normalise();
  return taps;
}

std::int32_t drawnSamples(std::int32_t samples, double length, bool wrap) {
  if (wrap && length < 2.0) return 1;
  // The comparison is strict: 100 samples over length 50 stay 100, while over length 40.2 they
  // become 41. The floor of 1 keeps a zero length from leaving no samples.
  if (!(samples > 2.0 * length)) return samples;
  return static_cast<std::int32_t>(std::max(1.0, std::ceil(length)));
}

namespace {

// The page pixels of an axis that a drawing can touch: its area clipped to [0, canvasLength).
struct PixelSpan {
  std::int64_t first = 0;
  std::int64_t end = 0;
};
PixelSpan visibleSpan(const AxisPlacement& p, std::int32_t canvasLength) {
  // Clipping is done in double, so an area far outside the canvas is cut or rejected before the
  // conversion to integers. An area from 2.3 to 5.1 gives pixels 2 up to but excluding 6.
  const double first = std::max(0.0, std::floor(p.areaBegin));
  const double end = std::min(static_cast<double>(canvasLength), std::ceil(p.areaEnd));
  if (!(first < end)) return {};
  return {static_cast<std::int64_t>(first), static_cast<std::int64_t>(end)};
}

SourceAxisPlan planAxis(std::int32_t samples, const AxisPlacement& placement,
                        std::int32_t canvasLength) {
  SourceAxisPlan plan;
  plan.samples = samples;
  plan.drawn = drawnSamples(samples, placement.length, placement.wrap);
  const PixelSpan span = visibleSpan(placement, canvasLength);
  if (span.first >= span.end) return plan;
  if (placement.wrap && static_cast<double>(span.end - span.first) >= placement.length + 2.0) {
    // A whole copy is visible: every sample is read.
    plan.first = 0;
    plan.end = plan.drawn;
  } else {
    const AxisMap map{placement, plan.drawn};
    std::int32_t first = plan.drawn;
    std::int32_t end = 0;
    // The window is one interval from the lowest to the highest index read. A pattern pixel across
    // a copy boundary reads the last and the first sample, which widens it to the whole axis.
    for (std::int64_t p = span.first; p < span.end; ++p) {
      const Taps taps = map.taps(p);
      for (int t = 0; t < taps.count; ++t) {
        first = std::min(first, taps.index[static_cast<std::size_t>(t)]);
        end = std::max(end, taps.index[static_cast<std::size_t>(t)] + 1);
      }
    }
    if (first >= end) return plan;
    plan.first = first;
    plan.end = end;
  }
  if (plan.reduced()) {
    const double step = static_cast<double>(samples) / plan.drawn;
    // Rounding outward keeps picture pixels that are only partly used. With 10 pixels drawn as 4
    // samples the step is 2.5, and the window [1, 3) needs pixels floor(2.5) = 2 up to ceil(7.5) =
    // 8.
    plan.pictureFirst = static_cast<std::int32_t>(std::floor(plan.first * step));
    plan.pictureEnd = std::min(samples, static_cast<std::int32_t>(std::ceil(plan.end * step)));
  } else {
    plan.pictureFirst = plan.first;
    plan.pictureEnd = plan.end;
  }
  return plan;
}

SourceBuilder::Axis makeAxis(const SourceAxisPlan& p, int divisor) {
  SourceBuilder::Axis a;
  a.first = p.first;
  a.end = p.end;
  if (!p.reduced()) {
    a.decodedCount = p.samples;
    a.decodedFirst = p.first;
    a.decodedEnd = p.end;
    return a;
  }
  a.reduced = true;
  a.decodedCount = (p.samples + divisor - 1) / divisor;
  // The step uses the exact quotient, not the rounded-up decodedCount: 11 samples with divisor 2
  // decode to 6, but 4 drawn samples span 5.5 of them, a step of 1.375, so the last one counts
  // half.
  a.step = divisor == 1 ? static_cast<double>(p.samples) / p.drawn
                        : static_cast<double>(p.samples) / (static_cast<double>(p.drawn) * divisor);
  const auto count = static_cast<std::size_t>(std::max(0, p.end - p.first));
  a.lo.resize(count);
  a.hi.resize(count);
  for (std::int32_t k = p.first; k < p.end; ++k) {
    const double from = k * a.step;
    const double to = (k + 1) * a.step;
    const auto at = static_cast<std::size_t>(k - p.first);
    // Neighbouring drawn samples may share a decoded one. With step 2.5, sample 0 reads 0 to 2 and
    // sample 1 reads 2 to 4, each taking half of 2. The clamp keeps rounding in k * step from
    // reaching past the last decoded sample.
    a.lo[at] = std::min(a.decodedCount - 1, static_cast<std::int32_t>(std::floor(from)));
    a.hi[at] = std::min(a.decodedCount - 1, static_cast<std::int32_t>(std::ceil(to)) - 1);
  }
  a.decodedFirst = count > 0 ? a.lo.front() : 0;
  a.decodedEnd = count > 0 ? a.hi.back() + 1 : 0;
  return a;
}

// Weight of decoded sample i in the drawn sample spanning [from, to).
double overlap(double from, double to, std::int32_t i) {
  return std::min(to, i + 1.0) - std::max(from, static_cast<double>(i));
}

}  // namespace

SourcePlan planSource(std::int32_t pictureWidth, std::int32_t pictureHeight,
                      const AxisPlacement& columns, const AxisPlacement& rows,
                      std::int32_t canvasWidth, std::int32_t canvasHeight) {
  SourcePlan plan;
  if (pictureWidth <= 0 || pictureHeight <= 0) return plan;
  plan.columns = planAxis(pictureWidth, columns, canvasWidth);
  // The rows stay at their empty default, since a plan without columns is already empty.
  if (plan.columns.first >= plan.columns.end) return plan;
  plan.rows = planAxis(pictureHeight, rows, canvasHeight);
  return plan;
}

// An axis that is not reduced ignores the divisor and expects its samples at full size.
SourceBuilder::SourceBuilder(const SourcePlan& plan, int divisor)
    : plan_(plan),
      columns_(makeAxis(plan.columns, plan.columns.reduced() ? divisor : 1)),
      rows_(makeAxis(plan.rows, plan.rows.reduced() ? divisor : 1)) {}

// Allocates every buffer here, so that addRow needs no memory of its own. It also returns false
// for an empty window. nextRow_, emitted_ and failed_ are not reset, so a builder serves one
// picture.
bool SourceBuilder::start(bool withAlpha) noexcept {
  withAlpha_ = withAlpha;
  rowCursor_ = rows_.first;
  source_ = PictureSource();
  source_.width = plan_.columns.drawn;
  source_.height = plan_.rows.drawn;
  source_.firstColumn = columns_.first;
  source_.firstRow = rows_.first;
  source_.columns = columns_.end - columns_.first;
  source_.rows = rows_.end - rows_.first;
  if (source_.columns <= 0 || source_.rows <= 0) return false;
  const auto columns = static_cast<std::size_t>(source_.columns);
  const auto pixels = columns * static_cast<std::size_t>(source_.rows);
  try {
    source_.ink.resize(pixels);
    if (withAlpha) source_.alpha.resize(pixels);
    inkRow_.resize(static_cast<std::size_t>(columns_.decodedEnd - columns_.decodedFirst));
    reducedInk_.resize(columns);
    if (withAlpha) reducedAlpha_.resize(columns);
    if (rows_.reduced) {
      for (Sums& s : sums_) {
        s.ink.resize(columns);
        if (withAlpha) s.alpha.resize(columns);
      }
    }
  } catch (const std::bad_alloc&) {
    failed_ = true;
    return false;
  }
  return true;
}

void SourceBuilder::reduceRow(const std::uint8_t* in, std::uint8_t* out) const {
  const auto count = static_cast<std::size_t>(columns_.end - columns_.first);
  if (!columns_.reduced) {
    std::copy(in, in + count, out);
    return;
  }
  for (std::size_t at = 0; at < count; ++at) {
    const auto k = static_cast<std::int32_t>(at) + columns_.first;
    const double from = k * columns_.step;
    const double to = (k + 1) * columns_.step;
    double sum = 0;
    for (std::int32_t i = columns_.lo[at]; i <= columns_.hi[at]; ++i) {
      sum += in[i - columns_.decodedFirst] * overlap(from, to, i);
    }
    // The overlaps add up to the step, so this is a mean: with step 2.5, values 10, 20 and 30 give
    // (10 + 20 + 15) / 2.5 = 18.
    out[at] = static_cast<std::uint8_t>(std::lround(sum / columns_.step));
  }
}

void SourceBuilder::accumulate(std::int32_t k, std::int32_t y, const std::uint8_t* ink,
                               const std::uint8_t* alpha) {
  Sums* sums = nullptr;
  for (Sums& s : sums_) {
    if (s.row == k) sums = &s;
  }
  if (sums == nullptr) {
    for (Sums& s : sums_) {
      if (s.row < 0) {
        sums = &s;
        sums->row = k;
        // A slot is reused after emit, so the sums of its earlier row must be cleared.
        std::fill(sums->ink.begin(), sums->ink.end(), 0.0);
        std::fill(sums->alpha.begin(), sums->alpha.end(), 0.0);
        break;
      }
    }
  }
  if (sums == nullptr) {  // a decoded row in three drawn rows: cannot be, step is at least 1
    failed_ = true;
    return;
  }
  const double w = overlap(k * rows_.step, (k + 1) * rows_.step, y);
  const std::size_t count = sums->ink.size();
  for (std::size_t x = 0; x < count; ++x) sums->ink[x] += ink[x] * w;
  if (withAlpha_) {
    for (std::size_t x = 0; x < count; ++x) sums->alpha[x] += alpha[x] * w;
  }
}

// Writes the mean of a completed drawn row into the window and frees its slot for a later row.
void SourceBuilder::emit(std::int32_t k) {
  for (Sums& s : sums_) {
    if (s.row != k) continue;
    const auto columns = static_cast<std::size_t>(source_.columns);
    const std::size_t at = static_cast<std::size_t>(k - rows_.first) * columns;
    for (std::size_t x = 0; x < columns; ++x) {
      source_.ink[at + x] = static_cast<std::uint8_t>(std::lround(s.ink[x] / rows_.step));
    }
    if (withAlpha_) {
      for (std::size_t x = 0; x < columns; ++x) {
        source_.alpha[at + x] = static_cast<std::uint8_t>(std::lround(s.alpha[x] / rows_.step));
      }
    }
    s.row = -1;
    ++emitted_;
    return;
  }
}

bool SourceBuilder::addRow(std::int32_t y, const std::uint8_t* gray, const std::uint8_t* alpha,
                           bool translucent) noexcept {
  // A gap, a repeat or an earlier failure makes the builder fail for good.
  if (failed_ || y != nextRow_) {
    failed_ = true;
    return false;
  }
  // Rows outside the window still have to be passed in, because they advance nextRow_ and count
  // towards translucent_.
  ++nextRow_;
  translucent_ = translucent_ || translucent;
  if (!needsRow(y)) return true;

  // Premultiplied ink of the columns read, then reduced along the row.
  const std::size_t count = inkRow_.size();
  if (withAlpha_) {
    for (std::size_t i = 0; i < count; ++i) {
      // Adding 127 rounds to the nearest value. Multiplying before averaging keeps the gray of
      // transparent pixels out of their neighbours.
      inkRow_[i] = static_cast<std::uint8_t>((gray[i] * alpha[i] + 127) / 255);
    }
  } else {
    std::copy(gray, gray + count, inkRow_.begin());
  }
  reduceRow(inkRow_.data(), reducedInk_.data());
  if (withAlpha_) reduceRow(alpha, reducedAlpha_.data());

  const auto columns = static_cast<std::size_t>(source_.columns);
  // Here a decoded row is a drawn row, and needsRow has already kept y inside the window.
  if (!rows_.reduced) {
    const std::size_t at = static_cast<std::size_t>(y - rows_.first) * columns;
    std::copy(reducedInk_.begin(), reducedInk_.end(),
              source_.ink.begin() + static_cast<std::ptrdiff_t>(at));
    if (withAlpha_) {
      std::copy(reducedAlpha_.begin(), reducedAlpha_.end(),
                source_.alpha.begin() + static_cast<std::ptrdiff_t>(at));
    }
    ++emitted_;
    return true;
  }
  // The drawn rows this decoded row lies in: consecutive, at most two.
  while (rowCursor_ < rows_.end &&
         rows_.hi[static_cast<std::size_t>(rowCursor_ - rows_.first)] < y) {
    ++rowCursor_;
  }
  for (std::int32_t k = rowCursor_; k < rows_.end; ++k) {
    const auto at = static_cast<std::size_t>(k - rows_.first);
    if (rows_.lo[at] > y) break;
    accumulate(k, y, reducedInk_.data(), reducedAlpha_.data());
    // The last contributing row completes the sum. With step 2.5, decoded row 2 finishes drawn row
    // 0 and then starts drawn row 1.
    if (rows_.hi[at] == y) emit(k);
  }
  return !failed_;
}

bool SourceBuilder::finish(PictureSource* out) noexcept {
  // Only completed drawn rows are counted, so input that stops early is refused.
  if (failed_ || emitted_ != rows_.end - rows_.first) return false;
  if (withAlpha_ && !translucent_) {
    source_.alpha.clear();
    source_.alpha.shrink_to_fit();
  }
  *out = std::move(source_);
  source_ = PictureSource();
  return true;
}

}  // namespace wm
