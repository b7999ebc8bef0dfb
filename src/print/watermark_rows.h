// The watermark's rows of one device page, handed out one row at a time in whatever order the
// page's lines need them (bottom first on a turned back side). When the watermark's ink is small
// enough, the page is rendered once and each row's inked span kept, so that every later page of
// that size only reads them; otherwise the rows are rendered band by band for each page, forwards
// or backwards. Rows drawn the same are kept once (a tiled picture repeats its rows). Either way
// the rows are exactly those the rendering library produces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "errors/result.h"
#include "print/back_side.h"
#include "print/line_blend.h"
#include "render/watermark_renderer.h"

namespace wm {

// Bytes of inked spans kept for one page size before the rows are rendered page by page instead.
inline constexpr std::size_t kKeptSpanBytes = 8u << 20;

class WatermarkRows {
 public:
  // Rows of `page`, which must outlive this object. Renders the page once to keep its spans when
  // they take at most `keepBytes`. Fails with outOfMemory.
  static Result<WatermarkRows> make(const PreparedPage& page,
                                    std::size_t keepBytes = kKeptSpanBytes);

  // True when the spans are kept (every row is read, none rendered again).
  bool kept() const { return kept_; }

  // The watermark of raster row `row` of a page turned as `turn` says: for a turned page, row
  // height - 1 - row of the drawing, and its columns reversed when the turn reverses them. The
  // span stays valid until the next call. Fails with outOfMemory.
  Result<WatermarkSpan> row(std::int32_t row, const PageTurn& turn);

 private:
  struct Span {
    std::int32_t first = 0;
    std::int32_t end = 0;
    std::size_t offset = 0;  // into pool_
  };

  Result<WatermarkSpan> drawnRow(std::int32_t row);
  bool bandUnderALayer(std::int32_t first, std::int32_t end) const;
  Status renderBand(std::int32_t row);

  const PreparedPage* page_ = nullptr;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  bool kept_ = false;
  std::vector<Span> spans_;         // kept: one per row
  std::vector<std::uint8_t> pool_;  // kept: the spans' bytes
  // Not kept: the band of rows last rendered.
  std::int32_t bandFirst_ = 0;
  std::int32_t bandEnd_ = 0;
  std::int32_t rowsPerBand_ = 1;
  std::vector<std::uint8_t> band_;
  std::vector<std::uint8_t> turned_;  // a row's span with its columns reversed
};

}  // namespace wm
