// The watermark of one page size as the image the PDF step draws: the bounds of its ink on the
// device page, and its rows inside them, as 8-bit gray at 600 dpi or as a 1-bit stencil of the
// halftone's dots at the printer's resolution (anchored at the page's top-left pixel). The only
// place where the PDF step reads the job's prepared watermark.
//
// One image, not pieces cut to the ink of bands of rows (which would hold a fifth of the pixels
// of a line of text across the page): poppler draws the edges of images anti-aliased, so two
// images that meet multiply their shared row twice and show a dark seam.
#pragma once

#include <cstdint>

#include "errors/result.h"
#include "platform/pdf/pdf_document.h"
#include "print/job_watermark.h"

namespace wm {

// How the PDF step draws: multiplied into the page (an 8-bit gray image, glyphs in their gray),
// or as the halftone's black dots at the printer's resolution (a 1-bit stencil, glyphs filled
// with the dots: no transparency, for a next step that turns PDF into PostScript or the
// printer's language).
enum class PdfDrawingMode : std::uint8_t { multiply, stencil };

struct WatermarkImage {
  PdfImageData data;
  std::int32_t dpi = 600;  // of the device page it was made for
  std::int32_t deviceHeight = 0;
  // Where it lies on the device page, in pixels, row 0 at the top: [left, right) x [top, bottom).
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::uint64_t inkedPixels = 0;  // pixels (or stencil bits) that put ink on the page
};

// The image of the job's watermark on a page of width x height pixels at 600 dpi, page `page` of
// the job (from 1; a text with {page} changes with it): multiplied, at 600 dpi; as a stencil, on
// the page at `stencilDpi`, the printer's resolution. Fails with forPage's failure (the watermark
// cannot be drawn on such a page), sizeNotDrawable when it puts no ink on the page, outOfMemory.
Result<WatermarkImage> makeWatermarkImage(JobWatermark& watermark, std::int32_t width,
                                          std::int32_t height, PdfDrawingMode mode,
                                          std::uint64_t page = 1, std::int32_t stencilDpi = 600);

}  // namespace wm
