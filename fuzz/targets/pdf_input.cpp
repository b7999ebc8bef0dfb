// Fuzz target: a damaged, truncated or hostile PDF given to the PDF step's platform layer, as the
// filter uses it: opened (damage refused, and again repaired), each page's geometry read and laid
// out, a drawing appended to every page that can be drawn on, the document written. Whatever the
// bytes: a defined result (pdfDamaged, or a file error), never a crash or a hang; a document
// written from a file opened without repair opens again without repair and has as many pages;
// and every page drawn on draws the drawing last, in the page's initial state, whatever its own
// content and annotations hold (read back from what was written).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "checks/pdf_drawn_last.h"
#include "platform/pdf/pdf_document.h"
#include "print/pdf_page_geometry.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// A file in memory holding `size` bytes, at its start.
int memoryFile(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("pdf", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd, data + done, size - done);
    if (put <= 0) std::abort();
    done += static_cast<std::size_t>(put);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// Everything in the file `fd`, from its start.
std::string readAll(int fd) {
  std::string bytes;
  char buffer[65536];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// Pages beyond this many are only counted: a hostile file can hold very many.
constexpr std::size_t kPagesDrawn = 20;

// Draws on every page it can (their indexes into `drawn`); returns the document written, or -1.
int drawAndWrite(wm::PdfDocument& document, std::vector<std::size_t>& drawn) {
  wm::Result<wm::PdfImageData> data = wm::PdfImageData::start(wm::PdfImageKind::stencil1, 9, 2);
  check(data.ok());
  const std::uint8_t row[2] = {0xa5, 0x80};
  check(data->addRow(row).ok() && data->addRow(row).ok());
  wm::Result<wm::PdfImageId> image = document.addImage(std::move(data).value());
  check(image.ok());
  wm::VectorPath path;
  path.points = {{0, 0, wm::PathPointKind::onCurve},
                 {4, 0, wm::PathPointKind::quadraticControl},
                 {4, 4, wm::PathPointKind::onCurve}};
  path.contourEnds = {3};
  wm::Result<wm::PdfShapeId> shape = document.addShape(path);
  check(shape.ok());
  wm::PdfDrawingParts parts;
  parts.images = {{*image, 0, 0, 1}};
  parts.shapes = {{*shape, wm::PdfMatrix{}}};
  parts.fill.kind = document.pageCount() % 2 == 0 ? wm::PdfShapeFill::Kind::gray
                                                  : wm::PdfShapeFill::Kind::halftone;
  parts.fill.tile = {0x18, 0x3c, 0, 0, 0, 0, 0x3c, 0x18};
  wm::Result<wm::PdfDrawingId> drawing = document.addDrawing(9, 5, parts);
  check(drawing.ok());
  for (std::size_t page = 0; page < document.pageCount() && page < kPagesDrawn; ++page) {
    wm::Result<wm::PdfPageAttributes> attributes = document.pageAttributes(page);
    if (!attributes) {
      check(attributes.error() == wm::Error::pdfDamaged ||
            attributes.error() == wm::Error::fileUnreadable);
      return -1;
    }
    wm::Result<wm::PdfPageLayout> layout = wm::layOutPdfPage(*attributes);
    if (!layout) continue;
    const wm::Status status =
        document.appendDrawing(page, *drawing, wm::pdfDeviceMatrix(*layout), page % 2 == 0);
    if (!status) {
      check(status.error() == wm::Error::pdfDamaged || status.error() == wm::Error::fileUnreadable);
      return -1;
    }
    drawn.push_back(page);
  }
  const int out = ::memfd_create("out", MFD_CLOEXEC);
  if (out < 0) std::abort();
  const wm::Result<wm::PdfWriteSummary> written = document.write(out);
  if (!written) {
    check(written.error() == wm::Error::pdfDamaged || written.error() == wm::Error::fileNotWritten);
    ::close(out);
    return -1;
  }
  ::lseek(out, 0, SEEK_SET);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memoryFile(data, size);
  wm::Result<wm::PdfDocument> document = wm::PdfDocument::open(fd);
  if (!document) {
    check(document.error() == wm::Error::pdfDamaged ||
          document.error() == wm::Error::fileUnreadable);
    check(!document.failure().detail.empty());
    ::close(fd);
    return 0;
  }
  const std::size_t pages = document->pageCount();
  std::vector<std::size_t> drawn;
  const int out = drawAndWrite(*document, drawn);
  if (out >= 0) {
    // What was written is whole, page for page.
    wm::Result<wm::PdfDocument> again = wm::PdfDocument::open(out);
    check(again.ok());
    check(again->pageCount() == pages);
    const std::string written = readAll(out);
    for (const std::size_t page : drawn) check(!wm::check::whyDrawingNotLast(written, page));
    ::close(out);
  }
  ::close(fd);
  return 0;
}
