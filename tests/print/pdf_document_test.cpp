// The PDF platform layer on its own: damage refused or repaired with every repair said, pages'
// attributes as the file gives them (inherited ones too), drawings appended with their content
// streams shared between pages, and the file written back.
#include "platform/pdf/pdf_document.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "print/pdf_support.h"
#include "support/status_printing.h"
#include "support/temp_dir.h"

namespace wm {
namespace {

class PdfDocumentTest : public ::testing::Test {
 public:
  // Opens `bytes` as a PDF.
  Result<PdfDocument> open(const std::string& bytes) {
    const std::string path = dir_.file("in.pdf");
    test::writeBytes(path, bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Result<PdfDocument> document = PdfDocument::open(fd);
    ::close(fd);  // the document keeps its own descriptor
    return document;
  }

  // Writes the document and reads back what it wrote.
  std::string write(PdfDocument& document) {
    const std::string path = dir_.file("out.pdf");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Result<PdfWriteSummary> written = document.write(fd);
    ::close(fd);
    EXPECT_TRUE(written.ok()) << written.failure().words();
    const std::vector<std::uint8_t> bytes = test::readBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }

  test::TempDir dir_;
};

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST_F(PdfDocumentTest, DamageIsRefusedAndSaid) {
  std::string pdf = test::simplePdf({{"/MediaBox [0 0 612 792]", "0 g"}});
  // The cross-reference table points one byte past every object.
  for (std::size_t at = pdf.find(" 00000 n"); at != std::string::npos;
       at = pdf.find(" 00000 n", at + 1)) {
    pdf[at - 1] = static_cast<char>(pdf[at - 1] + 1);
  }
  Result<PdfDocument> refused = open(pdf);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), Error::pdfDamaged);
  EXPECT_FALSE(refused.failure().detail.empty());
}

TEST_F(PdfDocumentTest, AttributesAsTheFileGivesThem) {
  const std::string pdf =
      test::simplePdf({{"/CropBox [10 20 30 40] /Rotate -90 /UserUnit 2.5", ""},
                       {"/MediaBox [0 0 100 /x] /Rotate /Ninety /UserUnit (2)", ""}},
                      "/MediaBox [1 2 300 400] /Rotate 180 /UserUnit 7");
  Result<PdfDocument> document = open(pdf);
  ASSERT_TRUE(document.ok()) << document.failure().words();
  Result<PdfPageAttributes> first = document->pageAttributes(0);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->mediaBox.has_value());  // inherited from the page tree
  EXPECT_EQ(first->mediaBox->x0, 1);
  EXPECT_EQ(first->mediaBox->y1, 400);
  ASSERT_TRUE(first->cropBox.has_value());
  EXPECT_EQ(first->cropBox->x1, 30);
  EXPECT_EQ(first->rotate, -90);
  EXPECT_EQ(first->userUnit, 2.5);
  Result<PdfPageAttributes> second = document->pageAttributes(1);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->mediaBox.has_value());  // its own, not four numbers, hides the tree's
  EXPECT_FALSE(second->cropBox.has_value());
  EXPECT_FALSE(second->rotate.has_value());
  EXPECT_FALSE(second->userUnit.has_value());  // not inherited, and not a number
  EXPECT_FALSE(document->pageAttributes(2).ok());
}

TEST_F(PdfDocumentTest, PagesShareTheDrawingAndItsContent) {
  const std::string pdf = test::simplePdf({{"/MediaBox [0 0 612 792]", "q q"},
                                           {"/MediaBox [0 0 612 792]", "q q"},
                                           {"/MediaBox [0 0 612 792]", "Q"}});
  Result<PdfDocument> document = open(pdf);
  ASSERT_TRUE(document.ok()) << document.failure().words();
  const std::uint8_t row[2] = {0, 128};
  auto image = [&](PdfImageKind kind, int rows) {
    Result<PdfImageData> data = PdfImageData::start(kind, 2, 2);
    EXPECT_TRUE(data.ok());
    for (int r = 0; r < rows; ++r) EXPECT_TRUE(data->addRow(row).ok());
    return std::move(data).value();
  };
  // An image a row short is refused; one row too many is refused as it comes.
  EXPECT_EQ(document->addImage(image(PdfImageKind::gray8, 1)).error(), Error::badArguments);
  PdfImageData full = image(PdfImageKind::gray8, 2);
  EXPECT_EQ(full.addRow(row).error(), Error::badArguments);
  EXPECT_EQ(document->addDrawing(10, 10, {}).error(), Error::badArguments);
  EXPECT_EQ(document->addShape(VectorPath{}).error(), Error::badArguments);

  PdfDrawingParts parts;
  Result<PdfImageId> gray = document->addImage(std::move(full));
  Result<PdfImageId> stencil = document->addImage(image(PdfImageKind::stencil1, 2));
  ASSERT_TRUE(gray.ok() && stencil.ok());
  parts.images = {{*gray, 3, 4, 1}, {*stencil, 5, 0, 0.5}};
  VectorPath path;
  path.points = {{0, 0, PathPointKind::onCurve},
                 {1, 0, PathPointKind::onCurve},
                 {0, 1, PathPointKind::onCurve}};
  path.contourEnds = {3};
  Result<PdfShapeId> shape = document->addShape(path);
  ASSERT_TRUE(shape.ok());
  // The shape twice, one turned a quarter and moved.
  parts.shapes = {{*shape, PdfMatrix{}}, {*shape, PdfMatrix{0, 1, -1, 0, 4, 5}}};
  parts.fill.gray = 51;
  EXPECT_EQ(
      document->addDrawing(10, 10, PdfDrawingParts{{{PdfImageId{9}, 0, 0, 1}}, {}, {}}).error(),
      Error::badArguments);
  Result<PdfDrawingId> drawing = document->addDrawing(10, 10, parts);
  ASSERT_TRUE(drawing.ok());
  for (std::size_t page = 0; page < 3; ++page) {
    ASSERT_TRUE(
        document->appendDrawing(page, *drawing, PdfMatrix{0.5, 0, 0, 0.25, 30, 40}, true).ok());
  }
  const std::string written = write(*document);
  // The drawing, one group: the gray image, the stencil painted black at half a pixel a sample
  // (as a glyph), then the shape shown twice in its gray.
  EXPECT_EQ(count(written,
                  "q 2 0 0 2 3 4 cm /I0 Do Q\nq 0 g BT /S1 1 Tf 1 0 0 1 5 0 Tm <00> Tj ET Q\n"
                  "q 0.2 g\nBT\n/F0 8 Tf\n1 0 0 1 0 0 Tm <00> Tj\n"
                  "0 1 -1 0 4 5 Tm <00> Tj\nET\nQ\n"),
            1u)
      << written;
  // The shape: a glyph of a Type 3 font that takes the fill of the text showing it; the stencil
  // the one glyph of a font of its own, which draws the image mask.
  EXPECT_EQ(count(written, "/Subtype /Type3"), 2u);
  EXPECT_EQ(count(written, "0 0 -1 -1 2 2 d1\n"), 1u) << written;
  // Its size reaches as far as the glyph (twice the farthest corner, a power of two), the font
  // matrix undoing it.
  EXPECT_EQ(count(written, "/FontMatrix [ 0.125 0 0 0.125 0 0 ]"), 1u) << written;
  EXPECT_EQ(count(written, "0 0 0 0 1 1 d1\n/M Do\n"), 1u) << written;
  EXPECT_EQ(count(written, "0 0 m\n1 0 l\n0 1 l\nh\nf\n"), 1u) << written;
  EXPECT_EQ(count(written, "/Group << /I true /S /Transparency >>"), 1u) << written;
  EXPECT_EQ(count(written, "/BBox [ 0 0 10 10 ]"), 1u);
  EXPECT_EQ(count(written, "/Subtype /Image"), 2u);
  EXPECT_EQ(count(written, "/Mask [ 255 255 ]"), 1u);
  EXPECT_EQ(count(written, "/ImageMask true"), 1u);
  // Each page draws its own content, a form of its own, and then the drawing: one content stream
  // shared by the three pages, whatever saves and restores their own content leaves.
  EXPECT_EQ(count(written,
                  "stream\nq /WmPage Do Q\nq /WmMultiply gs 0.5 0 0 0.25 30 40 cm "
                  "/WmDrawing Do Q\n"),
            1u)
      << written;
  EXPECT_EQ(count(written, "/Subtype /Form"), 4u) << "the drawing, and each page's content";
  EXPECT_EQ(count(written, "/BM /Multiply"), 1u);
  EXPECT_EQ(written.rfind("%PDF-1.7", 0), 0u);  // at least 1.4 for the blend mode
}

// Glyphs share a font while their reach suits its size: a glyph eight times as large starts a
// font of its own, and each is shown at its font's size (a converter that fills text with a
// pattern fills only within twice the size of where each glyph is shown).
TEST_F(PdfDocumentTest, EachGlyphIsShownAtASizeThatCoversIt) {
  const std::string pdf = test::simplePdf({{"/MediaBox [0 0 612 792]", ""}});
  Result<PdfDocument> document = open(pdf);
  ASSERT_TRUE(document.ok()) << document.failure().words();
  auto square = [](double side) {
    VectorPath path;
    path.points = {{0, 0, PathPointKind::onCurve},
                   {side, 0, PathPointKind::onCurve},
                   {side, side, PathPointKind::onCurve}};
    path.contourEnds = {3};
    return path;
  };
  PdfDrawingParts parts;
  for (const double side : {10.0, 12.0, 200.0}) {
    Result<PdfShapeId> shape = document->addShape(square(side));
    ASSERT_TRUE(shape.ok());
    parts.shapes.push_back({*shape, PdfMatrix{}});
  }
  parts.fill.gray = 51;
  ASSERT_TRUE(document->addDrawing(300, 300, parts).ok());
  ASSERT_TRUE(document->appendDrawing(0, PdfDrawingId{0}, PdfMatrix{}, true).ok());
  const std::string written = write(*document);
  // 10 and 12 units reach 15.6 and 18.4 from the origin (a unit of margin): size 32; 200 units
  // reach 285: size 1024.
  EXPECT_EQ(count(written,
                  "/F0 32 Tf\n1 0 0 1 0 0 Tm <00> Tj\n1 0 0 1 0 0 Tm <01> Tj\n"
                  "/F1 1024 Tf\n1 0 0 1 0 0 Tm <00> Tj\n"),
            1u)
      << written;
  EXPECT_EQ(count(written, "/FontMatrix [ 0.03125 0 0 0.03125 0 0 ]"), 1u);
  EXPECT_EQ(count(written, "/FontMatrix [ 0.0009765625 0 0 0.0009765625 0 0 ]"), 1u);
}

}  // namespace
}  // namespace wm
