// A print job's PDF, over qpdf: opened from a file descriptor (a damaged file refused, or
// repaired only when asked and with every repair said), its pages' geometry attributes as read,
// images added once and drawn on any number of pages, a drawing laid over a page's own content
// (isolated in a form), and the whole written to a file descriptor. Nothing outside this folder
// sees a qpdf type; what it offers is this small vocabulary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "errors/result.h"
#include "platform/fonts/vector_path.h"

namespace wm {

// A rectangle as a page dictionary gives it: two corners, in any order.
struct PdfRect {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
};

// A page's geometry attributes as the file says them, inherited ones included. Each is absent
// when the file has none, or one of the wrong type (a box that is not an array of four numbers,
// a /Rotate or /UserUnit that is not a number).
struct PdfPageAttributes {
  std::optional<PdfRect> mediaBox;
  std::optional<PdfRect> cropBox;
  std::optional<double> rotate;
  std::optional<double> userUnit;  // the page's own: /UserUnit is not inherited
};

// An image's samples. gray8: one byte per sample, 0 black to 255 white. stencil1: one bit per
// sample, most significant bit first, each row padded to whole bytes; a 1 bit is painted with
// the current fill colour (black as drawn here), a 0 bit leaves the page as it is.
enum class PdfImageKind : std::uint8_t { gray8, stencil1 };

// The most samples one image holds.
inline constexpr std::int64_t kMaxPdfImageSamples = 2147483647;

// An image's samples, compressed as its rows come, top row first.
class PdfImageData {
 public:
  PdfImageData();
  ~PdfImageData();
  PdfImageData(PdfImageData&&) noexcept;
  PdfImageData& operator=(PdfImageData&&) noexcept;
  PdfImageData(const PdfImageData&) = delete;
  PdfImageData& operator=(const PdfImageData&) = delete;

  // An image of width x height samples. Fails with pageNotPositive for a side of 0 or less,
  // pageTooLarge for more than kMaxPdfImageSamples samples.
  static Result<PdfImageData> start(PdfImageKind kind, std::int32_t width, std::int32_t height);

  // Adds the next row: width bytes (gray8) or (width + 7) / 8 bytes (stencil1). Fails with
  // outOfMemory, or badArguments after the last row.
  Status addRow(const std::uint8_t* row);

  // The bytes one row takes.
  std::size_t rowBytes() const;
  // The compressed size so far (for messages and measurements).
  std::size_t compressedBytes() const;

 private:
  friend class PdfDocument;
  struct State;
  std::unique_ptr<State> state_;
};

// [a b c d e f]: maps (x, y) to (a x + c y + e, b x + d y + f), as the PDF operator cm does.
struct PdfMatrix {
  double a = 1;
  double b = 0;
  double c = 0;
  double d = 1;
  double e = 0;
  double f = 0;
};

// An image added to a document, drawn by any number of drawings.
struct PdfImageId {
  std::size_t index = 0;
};

// An image on a drawing's grid of pixels: its samples cover the columns [left, left + width x
// scale) and rows [bottom, bottom + height x scale), counted up from the grid's bottom-left
// corner; one sample covers `scale` x `scale` pixels, not interpolated.
struct PdfPlacedImage {
  PdfImageId image;
  double left = 0;
  double bottom = 0;
  double scale = 1;
};

// A shape added to a document (a glyph): closed contours filled with the non-zero rule in the
// fill of the drawing that places it, drawn by any number of drawings. Shapes are kept as the
// glyphs of Type 3 fonts, which a conversion to PostScript writes once for the document.
struct PdfShapeId {
  std::size_t index = 0;
};

// A shape on a drawing's grid: its units mapped into the grid's pixels by `at`.
struct PdfPlacedShape {
  PdfShapeId shape;
  PdfMatrix at;
};

// How a drawing fills its shapes.
struct PdfShapeFill {
  enum class Kind : std::uint8_t {
    // In `gray` (0 black to 255 white). The drawing is then one isolated group: composed first
    // (its shapes over its images, shapes that overlap painted once), then blended with the page
    // as a whole, so that a multiplied drawing multiplies once.
    gray,
    // Black dots where `tile` has a 1 bit: 8 x 8 dots, each `dot` pixels of the grid on a side,
    // repeated edge to edge from the grid's bottom-left corner (row 0 of the tile at the top);
    // the page shows between them. No transparency.
    halftone,
  };
  Kind kind = Kind::gray;
  std::uint8_t gray = 0;
  std::array<std::uint8_t, 8> tile{};  // rows, most significant bit leftmost
  double dot = 1;
};

// What a drawing shows, on a grid of pixels (y up): its images in their places (a gray image as
// it is, a stencil painted black), then its shapes in their fill.
struct PdfDrawingParts {
  std::vector<PdfPlacedImage> images;
  std::vector<PdfPlacedShape> shapes;
  PdfShapeFill fill;
};

// A drawing added to a document, drawn on any number of pages (a form).
struct PdfDrawingId {
  std::size_t index = 0;
};

// Where a document's pages went and how much was added, for messages and measurements.
struct PdfWriteSummary {
  std::uint64_t bytes = 0;
};

class PdfDocument {
 public:
  PdfDocument();
  ~PdfDocument();
  PdfDocument(PdfDocument&&) noexcept;
  PdfDocument& operator=(PdfDocument&&) noexcept;
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // Reads the PDF in the regular file `fd` (a duplicate is kept; `fd` stays the caller's).
  // Fails with pdfDamaged (qpdf's words in the detail: not a PDF; damaged, that is, readable
  // only by a repair such as a broken cross-reference table, a stream of the wrong length or a
  // damaged object; encrypted with a password other than the empty one, or with permissions that
  // forbid printing), fileUnreadable, or outOfMemory. An encrypted file that allows
  // printing is read, and written with the same encryption.
  static Result<PdfDocument> open(int fd);

  std::size_t pageCount() const;

  // Page `index`'s (from 0) geometry attributes. Fails with pdfDamaged as open does.
  Result<PdfPageAttributes> pageAttributes(std::size_t index);

  // Adds an image whose rows were all given (its data is taken). Fails with badArguments (rows
  // missing), outOfMemory.
  Result<PdfImageId> addImage(PdfImageData data);

  // Adds a shape: the closed contours of `path`, in its own units. Fails with badArguments (no
  // contour), outOfMemory.
  Result<PdfShapeId> addShape(const VectorPath& path);

  // Adds a drawing on a grid of width x height pixels (y up) of images and shapes already added.
  // Fails with badArguments (nothing to draw, an id this document did not give), outOfMemory.
  Result<PdfDrawingId> addDrawing(std::int32_t width, std::int32_t height,
                                  const PdfDrawingParts& parts);

  // Draws `drawing`, its grid mapped by `matrix` into the page's default user space, over what
  // page `index` shows, in the page's initial graphics state: the page's own content becomes a
  // form of its own (pages that share their content share it), drawn first, so that nothing in
  // it can cover, clip or swallow the drawing; content streams are used as stored, never
  // decoded, but for a page of several, which are joined. Before the first drawing, every page's
  // printable annotations are printed into its content and all annotations removed. With
  // `multiply`, it is drawn with the Multiply blend mode: every colour of the page times its
  // gray. Fails with pdfDamaged (the page's content cannot be read; `damage` refuse),
  // outOfMemory.
  Status appendDrawing(std::size_t index, PdfDrawingId drawing, const PdfMatrix& matrix,
                       bool multiply);

  // Writes the document to `fd`, with a PDF version of at least 1.4 when a drawing multiplies.
  // Fails with fileNotWritten (the system's words), pdfDamaged (a damaged object met while
  // writing), outOfMemory.
  Result<PdfWriteSummary> write(int fd);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace wm
