/*
 * Turns a page's raw attributes into a checked layout, and that layout into matrices that place
 * device pixels in the page's user space. layOutPdfPage does the checking: it settles the box,
 * then the user unit and the turns, and from these the size in pixels. The matrix functions check
 * nothing themselves; they divide by the layout's user unit and switch on its quarter turns, so
 * they need a layout that passed those checks.
 */
#include "print/pdf_page_geometry.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace wm {

namespace {

constexpr double kPointsPerInch = 72;
constexpr double kDevicePixelsPerInch = 600;

bool finite(const PdfRect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

// The rectangle with its corners in order, when its area is positive.
std::optional<PdfBox> boxOf(const PdfRect& r) {
  // Infinite and NaN corners are turned away first, so the ordering and comparisons below work on
  // ordinary numbers.
  if (!finite(r)) return std::nullopt;
  PdfBox box{std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1),
             std::max(r.y0, r.y1)};
  if (!(box.left < box.right && box.bottom < box.top)) return std::nullopt;
  return box;
}

// Boxes that merely touch have no common area: a right edge of 100 against a left edge of 100
// gives nothing.
std::optional<PdfBox> intersection(const PdfBox& a, const PdfBox& b) {
  PdfBox box{std::max(a.left, b.left), std::max(a.bottom, b.bottom), std::min(a.right, b.right),
             std::min(a.top, b.top)};
  if (!(box.left < box.right && box.bottom < box.top)) return std::nullopt;
  return box;
}

}  // namespace

// For example, 595.276 points come to about 4960.63 pixels; adding one half and rounding down
// gives 4961.
std::int64_t pdfPixelsAt600(double points) {
  const double single = static_cast<double>(static_cast<float>(points));
  return static_cast<std::int64_t>(
      std::floor(single * kDevicePixelsPerInch / kPointsPerInch + 0.5));
}

int pdfQuarterTurns(double rotate) {
  if (!std::isfinite(rotate) || std::fabs(rotate) > 2147483647.0) return 0;
  // C++ remainders keep the sign of the dividend, hence the added 4: -450 gives -5 quarters,
  // remainder -1, and so 3 turns.
  const auto quarters = static_cast<std::int64_t>(std::trunc(rotate / 90));
  return static_cast<int>(((quarters % 4) + 4) % 4);
}

Result<PdfPageLayout> layOutPdfPage(const PdfPageAttributes& attributes) {
  std::optional<PdfBox> media;
  if (attributes.mediaBox) media = boxOf(*attributes.mediaBox);
  if (!media) return Failure(Error::pdfDamaged, "the page has no MediaBox of positive size");
  PdfPageLayout layout;
  layout.box = *media;
  // A CropBox that is degenerate or lies outside the MediaBox fails one of the inner tests and
  // leaves the MediaBox in place, without an error.
  if (attributes.cropBox) {
    if (std::optional<PdfBox> crop = boxOf(*attributes.cropBox)) {
      if (std::optional<PdfBox> inside = intersection(*crop, *media)) {
        layout.box = *inside;
      }
    }
  }
  if (attributes.userUnit) {
    const double unit = *attributes.userUnit;
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(unit > 0 && unit <= kMaxPdfUserUnit)) {
      return Failure(Error::pdfDamaged,
                     "the page's UserUnit is not a number above 0 and at most 75000");
    }
    layout.userUnit = unit;
  }
  layout.quarterTurns = attributes.rotate ? pdfQuarterTurns(*attributes.rotate) : 0;

  const double boxWidth = (layout.box.right - layout.box.left) * layout.userUnit;
  const double boxHeight = (layout.box.top - layout.box.bottom) * layout.userUnit;
  // An odd number of quarter turns swaps the sides: a 612 x 792 box turned once is read as 792 x
  // 612 points, or 6600 x 5100 pixels.
  const bool turned = layout.quarterTurns % 2 == 1;
  const double width = turned ? boxHeight : boxWidth;
  const double height = turned ? boxWidth : boxHeight;
  constexpr double kMaxPoints = kMaxPdfPageInches * kPointsPerInch;
  // This also catches sides that overflowed to infinity, and it keeps the pixel counts at 600,000
  // or less, so the narrowing to 32 bits below loses nothing.
  if (!(width <= kMaxPoints && height <= kMaxPoints)) {
    return Failure(Error::pageTooLarge,
                   "a side of the page is longer than 1000 inches, the most drawn on");
  }
  const std::int64_t w = pdfPixelsAt600(width);
  const std::int64_t h = pdfPixelsAt600(height);
  if (w <= 0 || h <= 0) {
    return Failure(Error::pageNotPositive, "the page is smaller than one pixel at 600 dpi");
  }
  layout.width = static_cast<std::int32_t>(w);
  layout.height = static_cast<std::int32_t>(h);
  return layout;
}

PdfMatrix pdfImageMatrix(const PdfPageLayout& layout, std::int32_t left, std::int32_t top,
                         std::int32_t right, std::int32_t bottom) {
  // Page-as-read coordinates: u pixels right of its left edge, v pixels up from its bottom
  // edge. The default user space point of (u, v) is origin + u * along + v * up.
  const double s = kPointsPerInch / kDevicePixelsPerInch / layout.userUnit;
  const PdfBox& b = layout.box;
  double ox = 0, oy = 0, ux = 0, uy = 0, vx = 0, vy = 0;
  switch (layout.quarterTurns) {
    case 1:  // turned a quarter clockwise: the page's bottom-right corner is read bottom-left
      ox = b.right, oy = b.bottom, ux = 0, uy = s, vx = -s, vy = 0;
      break;
    case 2:
      ox = b.right, oy = b.top, ux = -s, uy = 0, vx = 0, vy = -s;
      break;
    case 3:
      ox = b.left, oy = b.top, ux = 0, uy = -s, vx = s, vy = 0;
      break;
    default:
      ox = b.left, oy = b.bottom, ux = s, uy = 0, vx = 0, vy = s;
      break;
  }
  // Converted to double before subtracting, so the difference cannot overflow a 32-bit integer.
  const double w = static_cast<double>(right) - left;
  const double h = static_cast<double>(bottom) - top;
  const double u0 = left;
  const double v0 = static_cast<double>(layout.height) - bottom;  // the image's bottom edge
  PdfMatrix m;
  // The columns (a, b) and (c, d) are the image's full width and height as vectors in user space;
  // (e, f) is its bottom-left corner as read.
  m.a = ux * w;
  m.b = uy * w;
  m.c = vx * h;
  m.d = vy * h;
  m.e = ox + ux * u0 + vx * v0;
  m.f = oy + uy * u0 + vy * v0;
  return m;
}

// With left at 0 and bottom at the page height, both offsets in pdfImageMatrix are 0, so the
// translation is just the corner where reading starts.
PdfMatrix pdfDeviceMatrix(const PdfPageLayout& layout) {
  // The unit square of one pixel at the bottom-left corner is the unit of that space.
  return pdfImageMatrix(layout, 0, layout.height - 1, 1, layout.height);
}

}  // namespace wm
