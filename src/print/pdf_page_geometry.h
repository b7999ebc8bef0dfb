// A PDF page as it will be printed, from the attributes its dictionary gives: the box that is
// printed (the CropBox within the MediaBox, else the MediaBox), the page's quarter turns
// (/Rotate), its user unit, and the device page at 600 dpi that the watermark is drawn for, as
// the page is read (turned, and landscape when wider than tall). Also the matrix that lays an
// image of that device page's pixels onto the page. Pure geometry, no library.
#pragma once

#include <cstdint>

#include "errors/result.h"
#include "platform/pdf/pdf_document.h"

namespace wm {

// The longest page side drawn on: 1,000 inches (25.4 m), 600,000 pixels at 600 dpi.
inline constexpr double kMaxPdfPageInches = 1000;
// The largest /UserUnit read (points per unit): Acrobat's own limit, which makes its largest
// page 15,000,000 inches. Beyond it a pixel would be too small a part of a unit to place.
inline constexpr double kMaxPdfUserUnit = 75000;

// A box with left < right and bottom < top, in the page's default user space.
struct PdfBox {
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
};

struct PdfPageLayout {
  PdfBox box;              // what is printed
  int quarterTurns = 0;    // clockwise, 0 to 3, as the page is turned to be read
  double userUnit = 1;     // points per unit of the page's user space
  std::int32_t width = 0;  // the device page at 600 dpi, as read
  std::int32_t height = 0;
};

// Pixels at 600 dpi for a length in points, rounded as Ghostscript sizes its page: the length
// as a single-precision number, times 600 / 72, plus one half, rounded down. Only for lengths
// from 0 to the page limit.
std::int64_t pdfPixelsAt600(double points);

// The quarter turns a /Rotate value makes, as Ghostscript reads it: the value divided by 90,
// cut towards zero, modulo 4 (so -90 is 3, 100 is 1, 45 is 0). A value that is not finite or
// not within the range of a 32-bit integer turns nothing.
int pdfQuarterTurns(double rotate);

// The page as printed. Fails with pdfDamaged when there is no MediaBox of positive area, or
// the /UserUnit is not positive or is above kMaxPdfUserUnit; pageTooLarge when a side is longer
// than kMaxPdfPageInches; pageNotPositive when a side is less than half a pixel at 600 dpi. A
// CropBox that does not overlap the MediaBox with a positive area is not used.
Result<PdfPageLayout> layOutPdfPage(const PdfPageAttributes& attributes);

// The matrix that maps an image's unit square (its first row at the top) onto the device
// pixels [left, right) x [top, bottom) of the page as read (row 0 at the top). The device page
// is anchored at the bottom-left corner of the page as read, as a PostScript or PDF
// rasteriser's device page is: where the page's side in pixels is not whole, the part pixel is
// at the top or the right.
PdfMatrix pdfImageMatrix(const PdfPageLayout& layout, std::int32_t left, std::int32_t top,
                         std::int32_t right, std::int32_t bottom);

// The matrix that maps device pixel coordinates of the page as read (x right, y up, from its
// bottom-left corner; 600 to the inch) into the page's default user space.
PdfMatrix pdfDeviceMatrix(const PdfPageLayout& layout);

}  // namespace wm
