// Resampling a picture onto the page: which picture samples each page pixel reads and with what
// weights (bilinear when enlarging, the mean over the pixel's area when reducing), and the picture
// in the form the drawing reads it: premultiplied, reduced by area averaging on any axis that
// shrinks by more than half, and cropped to the samples the drawing reads. The reduction takes
// the picture's rows one by one as they are decoded, so that a picture is never held larger than
// what is drawn of it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace wm {

// One axis of a drawing in raster positions (device pixels): columns left to right, or rows top
// to bottom.
struct AxisPlacement {
  double origin = 0;     // position of the picture's leading edge (one copy's, for a pattern)
  double length = 0;     // length of one copy
  double areaBegin = 0;  // the drawn interval
  double areaEnd = 0;
  bool wrap = false;  // a pattern: copies repeat with period `length`
};

// Up to three samples and their weights (summing to 1) for one page pixel on one axis.
struct Taps {
  std::array<std::int32_t, 3> index{};
  std::array<float, 3> weight{};
  int count = 0;

  void add(std::int32_t i, double w);
  void normalise();
};

// How one axis of the page maps onto the picture as drawn (`samples` along the axis).
struct AxisMap {
  AxisPlacement placement;
  std::int32_t samples = 0;

  double scale() const { return samples / placement.length; }  // samples per page pixel
  // The fraction of page pixel p that lies inside the drawn interval.
  float coverage(std::int64_t p) const;
  // The sample index i stands for: wrapped into one copy for patterns, else clamped.
  std::int32_t place(std::int64_t i) const;
  // Picture position of page position t, reduced into one copy for patterns.
  double toPicture(double t) const;
  Taps taps(std::int64_t p) const;
};

// The samples drawn along an axis of `samples` picture pixels that is drawn `length` page pixels
// long: reduced to ceil(length) when it shrinks by more than half, so that every page pixel reads
// at most three samples. A pattern (`wrap`) whose copies are less than 2 pixels long repeats
// faster than pixels can show: it is reduced to its mean, one sample, so that it covers the page
// evenly instead of beating against the pixel grid.
std::int32_t drawnSamples(std::int32_t samples, double length, bool wrap = false);

// The picture as the drawing reads it. Sample indices are those of the whole picture as drawn
// (width x height); only the window [firstColumn, firstColumn + columns) x [firstRow, firstRow +
// rows) of it is stored, rows top first.
struct PictureSource {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t firstColumn = 0;
  std::int32_t firstRow = 0;
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::vector<std::uint8_t> ink;    // gray x alpha / 255, columns x rows
  std::vector<std::uint8_t> alpha;  // empty: opaque
};

// What one axis keeps of the picture for one drawing.
struct SourceAxisPlan {
  std::int32_t samples = 0;  // picture pixels
  std::int32_t drawn = 0;    // samples as drawn (drawnSamples)
  std::int32_t first = 0;    // window of drawn samples that the drawing reads
  std::int32_t end = 0;
  std::int32_t pictureFirst = 0;  // picture pixels that window is made from
  std::int32_t pictureEnd = 0;
  bool reduced() const { return drawn != samples; }
};

struct SourcePlan {
  SourceAxisPlan columns;
  SourceAxisPlan rows;
  bool empty() const { return columns.first >= columns.end || rows.first >= rows.end; }
};

// The reduction and window of a picture of pictureWidth x pictureHeight drawn with `columns` and
// `rows` on a canvas of canvasWidth x canvasHeight; empty when nothing of it is visible.
SourcePlan planSource(std::int32_t pictureWidth, std::int32_t pictureHeight,
                      const AxisPlacement& columns, const AxisPlacement& rows,
                      std::int32_t canvasWidth, std::int32_t canvasHeight);

// Builds the PictureSource of a plan from the picture's rows, top row first, in device gray and
// straight alpha. The rows may come from a decoder that already divided the picture by `divisor`
// (1, 2, 4 or 8) on both axes; they then hold ceil(samples / divisor) pixels, and their area
// average approximates the full picture's. Memory: the window, plus two rows of sums.
class SourceBuilder {
 public:
  SourceBuilder(const SourcePlan& plan, int divisor = 1);

  // The decoded columns [firstColumn, endColumn) that addRow reads, and the rows it needs.
  std::int32_t firstColumn() const { return columns_.decodedFirst; }
  std::int32_t endColumn() const { return columns_.decodedEnd; }
  bool needsRow(std::int32_t y) const { return y >= rows_.decodedFirst && y < rows_.decodedEnd; }
  std::int32_t lastRowNeeded() const { return rows_.decodedEnd - 1; }

  // Called once before the rows: whether they carry alpha. False when memory runs out.
  bool start(bool withAlpha) noexcept;
  // Row `y` of the decoded picture: gray and (when started with alpha) straight alpha of the
  // columns [firstColumn(), endColumn()). Rows must come in order; rows not needed are ignored.
  // `translucent`: some pixel of the whole decoded row (not only these columns) has alpha below
  // 255. False when memory runs out.
  bool addRow(std::int32_t y, const std::uint8_t* gray, const std::uint8_t* alpha,
              bool translucent) noexcept;
  // The finished source; false unless every needed row came. An alpha plane is kept only when
  // some pixel of the picture was translucent.
  bool finish(PictureSource* out) noexcept;

  // One axis: the window and, when reduced, the area average of `step` decoded samples each.
  struct Axis {
    bool reduced = false;
    double step = 1;                // decoded samples per drawn sample
    std::int32_t decodedCount = 0;  // decoded samples along the axis
    std::int32_t first = 0;         // window of drawn samples
    std::int32_t end = 0;
    std::int32_t decodedFirst = 0;  // decoded samples the window reads
    std::int32_t decodedEnd = 0;
    std::vector<std::int32_t> lo;  // per drawn sample of the window: its first and last
    std::vector<std::int32_t> hi;  // decoded sample
  };

 private:
  void reduceRow(const std::uint8_t* in, std::uint8_t* out) const;
  void accumulate(std::int32_t k, std::int32_t y, const std::uint8_t* ink,
                  const std::uint8_t* alpha);
  void emit(std::int32_t k);

  SourcePlan plan_;
  Axis columns_;
  Axis rows_;
  bool withAlpha_ = false;
  bool translucent_ = false;
  bool failed_ = false;
  std::int32_t nextRow_ = 0;
  std::int32_t emitted_ = 0;    // window rows finished
  std::int32_t rowCursor_ = 0;  // the first drawn row not yet finished
  PictureSource source_;
  std::vector<std::uint8_t> inkRow_;  // one decoded row premultiplied, then reduced
  std::vector<std::uint8_t> reducedInk_;
  std::vector<std::uint8_t> reducedAlpha_;
  // Sums of the drawn rows being accumulated (at most two at a time), by drawn row.
  struct Sums {
    std::int32_t row = -1;
    std::vector<double> ink;
    std::vector<double> alpha;
  };
  std::array<Sums, 2> sums_;
};

}  // namespace wm
