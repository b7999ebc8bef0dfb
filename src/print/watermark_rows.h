// The watermark's rows of one device page, handed out one row at a time in whatever order the
// page's lines need them (bottom first on a turned back side), rendered in the bands the whole
// page is rendered in; only the columns that the watermark's drawings can touch are searched for
// ink (and on pages wider than a band, painted). When the watermark's ink is small enough, the
// page is rendered once and each row's inked span kept, so that every later page of that size
// only reads them; otherwise the rows are rendered band by band for each page, forwards or
// backwards, and rows wider than a band come in pieces. Rows drawn the same are kept once (a
// tiled picture repeats its rows). Either way the rows are exactly those the rendering library
// produces, and memory never follows the page's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "errors/result.h"
#include "print/back_side.h"
#include "print/line_blend.h"
#include "render/watermark_renderer.h"

namespace wm {

// Bytes of inked spans kept for one page size before the rows are rendered page by page instead.
inline constexpr std::size_t kKeptSpanBytes = 8u << 20;
// Bytes of the table of kept spans (one entry a row) beyond which rows are not kept at all.
inline constexpr std::size_t kSpanTableBytes = 4u << 20;

// Receives one inked piece of a row.
using SpanSink = std::function<void(const WatermarkSpan& span)>;

class WatermarkRows {
 public:
  // Rows of `page`, which must outlive this object. Renders the page once to keep its spans when
  // they take at most `keepBytes` (and when it can tell whether the page has ink at all).
  static Result<WatermarkRows> make(const PreparedPage& page,
                                    std::size_t keepBytes = kKeptSpanBytes);

  // True when the spans are kept (every row is read, none rendered again).
  bool kept() const { return kept_; }
  // False when no row of the page has any ink.
  bool inked() const { return inked_; }

  // Hands `sink` each inked piece of raster row `row` of a page turned as `turn` says: for a
  // turned page, row height - 1 - row of the drawing, and its columns reversed when the turn
  // reverses them. Nothing for a white row. The pieces' pixels are valid only during the call.
  Status forEachSpan(std::int32_t row, const PageTurn& turn, const SpanSink& sink);

 private:
  struct Span {
    std::int32_t first = 0;
    std::int32_t end = 0;
    std::size_t offset = 0;  // into pool_
  };

  Status keepSpans(std::size_t keepBytes, bool* keptAll);
  Status findInk();
  Status renderBand(std::int32_t row);
  Status drawnRow(std::int32_t row, const SpanSink& sink);
  bool rowUnderALayer(std::int32_t row) const;
  // The columns of `block` within the ink's (positions only, no pixels), or white.
  WatermarkSpan inkPiece(const RowBlock& block) const;

  const PreparedPage* page_ = nullptr;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t inkFirst_ = 0;
  std::int32_t inkEnd_ = 0;
  bool kept_ = false;
  bool inked_ = false;
  std::vector<Span> spans_;         // kept: one per row
  std::vector<std::uint8_t> pool_;  // kept: the spans' bytes
  // Not kept: the band of whole rows last rendered (when a band holds whole rows).
  std::int32_t bandFirst_ = 0;
  std::int32_t bandEnd_ = 0;
  std::int32_t rowsPerBand_ = 1;
  std::vector<std::uint8_t> band_;
  std::vector<std::uint8_t> turned_;  // a piece with its columns reversed
};

}  // namespace wm
