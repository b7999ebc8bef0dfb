// The watermark's picture of one page size as the image the document steps draw (the PDF step,
// and the PostScript step of printers that take PostScript): the bounds of its ink on the device
// page, and its rows inside them, as 8-bit gray at 600 dpi or as a 1-bit stencil of the
// halftone's dots at the printer's resolution (its tiles anchored at the page's bottom-left
// corner, as the pattern that fills the text lays them). The only place where those steps read
// the job's prepared watermark.
//
// One image, not pieces cut to the ink of bands of rows (which would hold a fifth of the pixels
// of a line of text across the page): poppler draws the edges of images anti-aliased, so two
// images that meet multiply their shared row twice and show a dark seam.
#pragma once

#include <cstdint>
#include <functional>

#include "errors/result.h"
#include "print/job_watermark.h"
#include "queue/watermark_lines.h"

namespace wm {

// The document steps draw in one of two ways (PdfDrawing, queue/watermark_lines.h): multiplied
// into the page (an 8-bit gray image, glyphs in their gray), or as the halftone's black dots at
// the printer's resolution (a 1-bit stencil, glyphs filled with the dots: no transparency, for a
// next step that turns PDF into PostScript or the printer's language, and for PostScript).

// Where the image lies and what its rows are.
struct WatermarkImageBounds {
  PdfDrawing mode = PdfDrawing::multiply;
  std::int32_t dpi = 600;  // of the device page it was made for
  std::int32_t deviceWidth = 0;
  std::int32_t deviceHeight = 0;
  // Where it lies on the device page, in pixels, row 0 at the top: [left, right) x [top, bottom).
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::uint64_t page = 1;  // the job's page it was made for
  // Bytes of a row: one a pixel (multiplied), or one a bit, most significant first, padded to
  // whole bytes (stencil; a 1 is a dot).
  std::size_t rowBytes() const;
};

// The bounds of the picture's ink on a page of width x height pixels at 600 dpi, page `page` of
// the job (from 1; a text with {page} changes with it): multiplied, at 600 dpi; as a stencil, on
// the page at `stencilDpi`, the printer's resolution. Fails with forPage's failure (the watermark
// cannot be drawn on such a page), sizeNotDrawable when it puts no ink on the page, outOfMemory.
Result<WatermarkImageBounds> watermarkImageBounds(JobWatermark& watermark, std::int32_t width,
                                                  std::int32_t height, PdfDrawing mode,
                                                  std::uint64_t page = 1,
                                                  std::int32_t stencilDpi = 600);

// Hands the image's rows within `bounds`, top row first, to `row`. Fails as the watermark's rows
// do, with row's failure, or with sizeNotDrawable when a stencil sets no dot (too light).
Status forEachWatermarkImageRow(JobWatermark& watermark, const WatermarkImageBounds& bounds,
                                const std::function<Status(const std::uint8_t* row)>& row);

}  // namespace wm
