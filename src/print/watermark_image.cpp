/*
 * Turns a page's watermark into one image in two passes. watermarkImageBounds scans every row of
 * the device page for the smallest box that holds all ink, and forEachWatermarkImageRow then packs
 * the rows of that box one at a time. The bounds carry the mode, resolution, device size and page
 * number from the first pass to the second, so both ask forPage for the same page. Both read their
 * rows through inkedRow, which clips them to the page and trims white ends.
 */
#include "print/watermark_image.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "print/halftone.h"
#include "print/line_blend.h"

namespace wm {

namespace {

constexpr std::uint8_t kWhite = 255;

// The columns [first, end) of row `row` between its first and last pixel that is not white
// (empty when the row is white), and `each` called with every inked piece the rows hand out.
struct InkedRow {
  std::int32_t first = 0;
  std::int32_t end = 0;
};

Result<InkedRow> inkedRow(PageWatermark& page, std::int32_t row, std::int32_t width,
                          const std::function<void(const WatermarkSpan&)>& each = nullptr) {
  InkedRow inked;
  // Starting from first = width and end = 0 lets the first inked piece set both through min and
  // max; a white row keeps end below first.
  inked.first = width;
  Status read = page.rows->forEachSpan(row, PageTurn{}, [&](const WatermarkSpan& span) {
    // gray[0] belongs to column span.first, so a span starting at -3 is read from gray[3] once it
    // is clipped to column 0.
    std::int32_t first = std::max(span.first, 0);
    std::int32_t end = std::min(span.end, width);
    while (first < end && span.gray[first - span.first] == kWhite) ++first;
    while (end > first && span.gray[end - 1 - span.first] == kWhite) --end;
    if (first >= end) return;
    inked.first = std::min(inked.first, first);
    inked.end = std::max(inked.end, end);
    // Only the ends are trimmed: white pixels inside a piece are still handed on.
    if (each) each(WatermarkSpan{first, end, span.gray + (first - span.first)});
  });
  if (!read) return read.failure();
  if (inked.end <= inked.first) inked = InkedRow{};
  return inked;
}

}  // namespace

std::size_t WatermarkImageBounds::rowBytes() const {
  const auto width = static_cast<std::size_t>(right - left);
  // A stencil row rounds up to whole bytes: 13 pixels take (13 + 7) / 8 = 2 bytes.
  return mode == PdfDrawing::multiply ? width : (width + 7) / 8;
}

Result<WatermarkImageBounds> watermarkImageBounds(JobWatermark& watermark, std::int32_t pageWidth,
                                                  std::int32_t pageHeight, PdfDrawing mode,
                                                  std::uint64_t page, std::int32_t stencilDpi) {
  const std::int32_t dpi = mode == PdfDrawing::multiply ? 600 : std::max(stencilDpi, 1);
  // The device page: the page's sides at the device's resolution, to the nearest pixel.
  const auto side = [dpi](std::int32_t at600) {
    // Adding 300 before dividing by 600 rounds halves up: 4961 pixels at 300 dpi are 2480.5, which
    // gives 2481. The product is 64-bit because it can exceed 32 bits.
    return static_cast<std::int32_t>(
        std::min<std::int64_t>((static_cast<std::int64_t>(at600) * dpi + 300) / 600, 2147483647));
  };
  WatermarkImageBounds bounds;
  bounds.mode = mode;
  bounds.dpi = dpi;
  bounds.page = page;
  // A tiny side can round to 0 at a low resolution, as 3 pixels do at 72 dpi; the page keeps at
  // least one pixel.
  bounds.deviceWidth = std::max(side(pageWidth), 1);
  bounds.deviceHeight = std::max(side(pageHeight), 1);
  const std::int32_t width = bounds.deviceWidth, height = bounds.deviceHeight;
  Result<PageWatermark*> made =
      watermark.forPage(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                        static_cast<std::uint32_t>(dpi), static_cast<std::uint32_t>(dpi), page);
  if (!made) return made.failure();
  PageWatermark& prepared = **made;
  // With right still 0, a page without ink leaves left >= right, which is the test after the loop.
  bounds.left = width;
  bounds.top = height;
  for (std::int32_t r = 0; r < height; ++r) {
    Result<InkedRow> inked = inkedRow(prepared, r, width);
    if (!inked) return inked.failure();
    if (inked->first >= inked->end) continue;
    bounds.left = std::min(bounds.left, inked->first);
    bounds.right = std::max(bounds.right, inked->end);
    bounds.top = std::min(bounds.top, r);
    bounds.bottom = r + 1;
  }
  if (bounds.left >= bounds.right) {
    return Failure(Error::sizeNotDrawable, "the watermark puts no ink on a page of " +
                                               std::to_string(width) + " x " +
                                               std::to_string(height) + " pixels");
  }
  return bounds;
}

Status forEachWatermarkImageRow(JobWatermark& watermark, const WatermarkImageBounds& bounds,
                                const std::function<Status(const std::uint8_t* row)>& each) {
  Result<PageWatermark*> made = watermark.forPage(
      static_cast<std::uint32_t>(bounds.deviceWidth),
      static_cast<std::uint32_t>(bounds.deviceHeight), static_cast<std::uint32_t>(bounds.dpi),
      static_cast<std::uint32_t>(bounds.dpi), bounds.page);
  if (!made) return made.failure();
  PageWatermark& prepared = **made;
  const bool multiply = bounds.mode == PdfDrawing::multiply;
  std::vector<std::uint8_t> row(bounds.rowBytes());
  std::uint64_t inkedPixels = 0;
  for (std::int32_t r = bounds.top; r < bounds.bottom; ++r) {
    // The buffer is reused, and draw touches only inked pieces and only sets stencil bits, so the
    // previous row must be cleared first.
    std::fill(row.begin(), row.end(), multiply ? kWhite : 0);
    // The halftone's tiles repeat from the page's bottom-left corner, their top row first, as the
    // pattern that fills the text lays them: the same dots where both draw.
    const auto tileRow = static_cast<std::uint32_t>(7 - (bounds.deviceHeight - 1 - r) % 8);
    auto draw = [&](const WatermarkSpan& span) {
      for (std::int32_t c = std::max(span.first, bounds.left); c < std::min(span.end, bounds.right);
           ++c) {
        const std::uint8_t w = span.gray[c - span.first];
        if (multiply) {
          row[static_cast<std::size_t>(c - bounds.left)] = w;
          if (w != kWhite) ++inkedPixels;
        } else if (halftoneInk(w, static_cast<std::uint32_t>(c), tileRow)) {
          // The halftone is asked by page column, the bit placed by image column: with left = 100,
          // column 109 is bit 9, so byte 1, mask 0x40.
          const auto bit = static_cast<std::size_t>(c - bounds.left);
          row[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
          ++inkedPixels;
        }
      }
    };
    Result<InkedRow> inked = inkedRow(prepared, r, bounds.deviceWidth, draw);
    if (!inked) return inked.failure();
    // White rows inside the box are handed on too, so a full run gives bottom - top rows.
    if (Status given = each(row.data()); !given) return given;
  }
  // Known only after the last row, when all rows have already been handed on.
  if (inkedPixels == 0) {
    return Failure(Error::sizeNotDrawable,
                   "the watermark is too light to put any dot of the halftone on a page of " +
                       std::to_string(bounds.deviceWidth) + " x " +
                       std::to_string(bounds.deviceHeight) + " pixels");
  }
  return {};
}

}  // namespace wm
