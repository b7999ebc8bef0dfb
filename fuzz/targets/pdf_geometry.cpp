// Fuzz target: a PDF page's geometry as printed, from the attributes a page dictionary gives
// (MediaBox, CropBox, Rotate, UserUnit, each present or not, with any values, hostile ones
// included). Whatever the values: a defined result, never a crash; a page that can be drawn on has
// sides of 1 to 600,000 pixels, a box of positive area inside the MediaBox, 0 to 3 quarter turns;
// the device page's pixels land on the box (its corners within a pixel of the box's), an image
// of a pixel lies where the pixel is, and a pixel's size survives being written into a content
// stream.
//
// Input: byte 0 says which attributes are present (bits 0-3: MediaBox, CropBox, Rotate,
// UserUnit); byte 1 bit 0 says how numbers are read: 8-byte doubles (any bit pattern), else
// 4-byte integers / 64. Then the numbers in order (4 + 4 + 1 + 1), zero past the end.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/pdf/pdf_path_content.h"
#include "print/pdf_page_geometry.h"

namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 2;
  bool doubles = false;
  double next() {
    const std::size_t width = doubles ? 8 : 4;
    std::uint8_t bytes[8] = {};
    for (std::size_t k = 0; k < width; ++k) bytes[k] = at + k < size ? data[at + k] : 0;
    at += width;
    if (doubles) {
      double v = 0;
      std::memcpy(&v, bytes, 8);
      return v;
    }
    std::int32_t v = 0;
    std::memcpy(&v, bytes, 4);
    return v / 64.0;
  }
  wm::PdfRect rect() {
    wm::PdfRect r;
    r.x0 = next();
    r.y0 = next();
    r.x1 = next();
    r.y1 = next();
    return r;
  }
};

void check(bool condition) {
  if (!condition) std::abort();
}

struct Point {
  double x, y;
};
Point apply(const wm::PdfMatrix& m, double x, double y) {
  return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Reader in{data, size};
  in.doubles = (data[1] & 1) != 0;
  wm::PdfPageAttributes attributes;
  const wm::PdfRect media = in.rect();
  const wm::PdfRect crop = in.rect();
  const double rotate = in.next();
  const double unit = in.next();
  if (data[0] & 1) attributes.mediaBox = media;
  if (data[0] & 2) attributes.cropBox = crop;
  if (data[0] & 4) attributes.rotate = rotate;
  if (data[0] & 8) attributes.userUnit = unit;

  const int turns = wm::pdfQuarterTurns(rotate);
  check(turns >= 0 && turns <= 3);

  const wm::Result<wm::PdfPageLayout> layout = wm::layOutPdfPage(attributes);
  if (!layout) {
    const wm::Error e = layout.error();
    check(e == wm::Error::pdfDamaged || e == wm::Error::pageTooLarge ||
          e == wm::Error::pageNotPositive);
    check(!layout.failure().detail.empty());
    return 0;
  }
  const wm::PdfPageLayout& page = *layout;
  check(page.width >= 1 && page.width <= 600000 && page.height >= 1 && page.height <= 600000);
  check(page.quarterTurns == (attributes.rotate ? turns : 0));
  check(page.userUnit > 0 && std::isfinite(page.userUnit));
  const wm::PdfBox& b = page.box;
  check(b.left < b.right && b.bottom < b.top);
  check(std::isfinite(b.left) && std::isfinite(b.right) && std::isfinite(b.bottom) &&
        std::isfinite(b.top));
  // Inside the MediaBox.
  const double mx0 = std::fmin(media.x0, media.x1), mx1 = std::fmax(media.x0, media.x1);
  const double my0 = std::fmin(media.y0, media.y1), my1 = std::fmax(media.y0, media.y1);
  check(b.left >= mx0 && b.right <= mx1 && b.bottom >= my0 && b.top <= my1);

  // The whole device page lies on the box: its corners within a pixel (in user units) of the
  // box's, as the sides are rounded to whole pixels.
  const double pixel = 72.0 / 600 / page.userUnit;
  const double slack = pixel * 1.01 + 1e-9 * (std::fabs(b.left) + std::fabs(b.right) +
                                              std::fabs(b.bottom) + std::fabs(b.top) + 1);
  const wm::PdfMatrix whole = wm::pdfImageMatrix(page, 0, 0, page.width, page.height);
  for (const Point corner :
       {apply(whole, 0, 0), apply(whole, 1, 0), apply(whole, 0, 1), apply(whole, 1, 1)}) {
    check(corner.x >= b.left - slack && corner.x <= b.right + slack);
    check(corner.y >= b.bottom - slack && corner.y <= b.top + slack);
  }
  // The bottom-left pixel of the page as read is where the device matrix puts (0, 0)..(1, 1),
  // and an image of it is the same square.
  const wm::PdfMatrix device = wm::pdfDeviceMatrix(page);
  const wm::PdfMatrix one = wm::pdfImageMatrix(page, 0, page.height - 1, 1, page.height);
  const Point a = apply(device, 1, 1), c = apply(one, 1, 1);
  check(std::fabs(a.x - c.x) <= slack && std::fabs(a.y - c.y) <= slack);
  check(std::fabs(device.a) + std::fabs(device.b) > 0 &&
        std::fabs(device.c) + std::fabs(device.d) > 0);
  // Written as a content stream writes numbers, a pixel keeps its size to a thousandth.
  for (const double v : {device.a, device.b, device.c, device.d}) {
    const double written = std::strtod(wm::pdfNumber(v).c_str(), nullptr);
    check(std::fabs(written - v) <= pixel * 1e-3);
  }
  return 0;
}
