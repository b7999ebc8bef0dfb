/*
 * Reads the prepared watermark's rows twice: once to find the bounds of the ink, and once to fill
 * an image of just that size. Both passes go through inkedRow, which clips spans to the page and
 * trims white from their ends, so the second pass cannot write outside the bounds the first one
 * found. The drawing mode decides the device resolution, the pixel format and whether a gray value
 * is stored as it is or decided as a dot. A failure to read a row ends the work at once, and a
 * result without ink is a failure too.
 */
#include "print/pdf_watermark_image.h"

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
  // Starting with first at the width and end at 0 lets the min and max below take the first inked
  // piece as it comes.
  inked.first = width;
  Status read = page.rows->forEachSpan(row, PageTurn{}, [&](const WatermarkSpan& span) {
    // A span may reach beyond the page, so it is clipped before its gray values are read; those
    // are indexed from the span's own first column.
    std::int32_t first = std::max(span.first, 0);
    std::int32_t end = std::min(span.end, width);
    while (first < end && span.gray[first - span.first] == kWhite) ++first;
    while (end > first && span.gray[end - 1 - span.first] == kWhite) --end;
    if (first >= end) return;
    inked.first = std::min(inked.first, first);
    inked.end = std::max(inked.end, end);
    if (each) each(WatermarkSpan{first, end, span.gray + (first - span.first)});
  });
  if (!read) return read.failure();
  // A row without ink still has first at the width here; it is reset so that callers see a plain 0
  // to 0 range.
  if (inked.end <= inked.first) inked = InkedRow{};
  return inked;
}

}  // namespace

Result<WatermarkImage> makeWatermarkImage(JobWatermark& watermark, std::int32_t pageWidth,
                                          std::int32_t pageHeight, PdfDrawingMode mode,
                                          std::uint64_t page, std::int32_t stencilDpi) {
  const std::int32_t dpi = mode == PdfDrawingMode::multiply ? 600 : std::max(stencilDpi, 1);
  // The device page: the page's sides at the device's resolution, to the nearest pixel.
  const auto side = [dpi](std::int32_t at600) {
    // Rounds to the nearest pixel: 4961 at 300 dpi is (1488300 + 300) / 600 = 2481. The product
    // needs 64 bits, as 600,000 pixels times 3600 dpi is already past the 32-bit range.
    return static_cast<std::int32_t>(
        std::min<std::int64_t>((static_cast<std::int64_t>(at600) * dpi + 300) / 600, 2147483647));
  };
  // A small side can round to 0 at a low resolution, so at least one pixel is kept.
  const std::int32_t width = std::max(side(pageWidth), 1);
  const std::int32_t height = std::max(side(pageHeight), 1);
  Result<PageWatermark*> made =
      watermark.forPage(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                        static_cast<std::uint32_t>(dpi), static_cast<std::uint32_t>(dpi), page);
  if (!made) return made.failure();
  PageWatermark& prepared = **made;

  // The bounds of the ink.
  WatermarkImage image;
  image.dpi = dpi;
  image.deviceHeight = height;
  // Left and top start at the far edges while right and bottom start at 0, so left stays at or
  // beyond right exactly when no row has ink.
  image.left = width;
  image.top = height;
  for (std::int32_t r = 0; r < height; ++r) {
    Result<InkedRow> inked = inkedRow(prepared, r, width);
    if (!inked) return inked.failure();
    if (inked->first >= inked->end) continue;
    image.left = std::min(image.left, inked->first);
    image.right = std::max(image.right, inked->end);
    image.top = std::min(image.top, r);
    // Rows are visited from the top down, so the last inked row sets the final value.
    image.bottom = r + 1;
  }
  if (image.left >= image.right) {
    return Failure(Error::sizeNotDrawable, "the watermark puts no ink on a page of " +
                                               std::to_string(width) + " x " +
                                               std::to_string(height) + " pixels at 600 dpi");
  }

  const PdfImageKind kind =
      mode == PdfDrawingMode::multiply ? PdfImageKind::gray8 : PdfImageKind::stencil1;
  Result<PdfImageData> data =
      PdfImageData::start(kind, image.right - image.left, image.bottom - image.top);
  if (!data) return data.failure();
  std::vector<std::uint8_t> row(data->rowBytes());
  for (std::int32_t r = image.top; r < image.bottom; ++r) {
    // The background must leave the page as it is: white changes nothing when multiplied, and a 0
    // bit stands for no dot.
    std::fill(row.begin(), row.end(), mode == PdfDrawingMode::multiply ? kWhite : 0);
    auto draw = [&](const WatermarkSpan& span) {
      for (std::int32_t c = span.first; c < span.end; ++c) {
        const std::uint8_t w = span.gray[c - span.first];
        if (mode == PdfDrawingMode::multiply) {
          row[static_cast<std::size_t>(c - image.left)] = w;
          if (w != kWhite) ++image.inkedPixels;
        } else if (halftoneInk(w, static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r))) {
          // Bits fill each byte from the highest down: column 10 of the image is byte 1, mask
          // 0x20. The halftone test above uses page coordinates instead, so the dot pattern does
          // not shift with the ink's bounds.
          const auto bit = static_cast<std::size_t>(c - image.left);
          row[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
          ++image.inkedPixels;
        }
      }
    };
    Result<InkedRow> inked = inkedRow(prepared, r, width, draw);
    if (!inked) return inked.failure();
    if (Status added = data->addRow(row.data()); !added) return added.failure();
  }
  // The bounds count every pixel that is not white, yet the halftone may turn all of them into no
  // dot, so a stencil can end up blank even with bounds that are not empty.
  if (image.inkedPixels == 0) {
    return Failure(Error::sizeNotDrawable,
                   "the watermark is too light to put any dot of the halftone on a page of " +
                       std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }
  image.data = std::move(data).value();
  return image;
}

}  // namespace wm
