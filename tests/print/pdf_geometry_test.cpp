// The PDF step's pure parts: a page's geometry as printed (boxes, turns, user unit, the device
// page at 600 dpi and where an image of its pixels lies), and the balance of saves and restores
// in a page's content.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/pdf/pdf_path_content.h"
#include "print/pdf_page_geometry.h"
#include "support/status_printing.h"

namespace wm {
namespace {

using namespace std::string_literals;

// An attribute left out, or passed as {}, stays absent, which is not the same as zero: with no
// UserUnit a page prints at its plain size, while a UserUnit of 0.0 is refused as pdfDamaged
// below.
PdfPageAttributes page(PdfRect media, std::optional<PdfRect> crop = {},
                       std::optional<double> rotate = {}, std::optional<double> unit = {}) {
  PdfPageAttributes a;
  a.mediaBox = media;
  a.cropBox = crop;
  a.rotate = rotate;
  a.userUnit = unit;
  return a;
}

// A side in points becomes points * 600 / 72 pixels, rounded to the nearest: 595 gives 4958.33 and
// so 4958, 842 gives 7016.67 and so 7017. Sides that land on a half show whether the value went
// through single precision: 0.06 is stored just below and gives 0, 0.18 just above 1.5 pixels and
// gives 2.
TEST(PdfGeometry, PixelsRoundAsGhostscriptSizesItsPage) {
  // Ghostscript keeps the side as a single-precision number: 595.26 is a hair above 4960.5
  // pixels, 612.06 and 100.02 a hair below; measured with gs 10.0 at 600 dpi.
  struct Case {
    double points;
    std::int64_t pixels;
  } cases[] = {{595, 4958},   {842, 7017},    {612, 5100},    {792, 6600},
               {1191, 9925},  {595.26, 4961}, {595.38, 4962}, {612.06, 5100},
               {100.02, 833}, {0.06, 0},      {0.18, 2},      {72000, 600000}};
  // The value streamed after the check names the row that failed, as the rows share one check.
  for (const Case& c : cases) EXPECT_EQ(pdfPixelsAt600(c.points), c.pixels) << c.points;
}

// 450 / 90 is 5, which leaves 1; -150 / 90 is cut to -1, which counts as 3 turns, so the result
// stays within 0 to 3. 2147483738 lies above the 32-bit signed range: the plain rule would give 2
// for it, but 0 is expected, as for NaN and infinity.
TEST(PdfGeometry, QuarterTurnsAsGhostscriptReadsRotate) {
  // Measured with gs 10.0: the value over 90, cut towards zero, modulo 4.
  struct Case {
    double rotate;
    int turns;
  } cases[] = {{0, 0},    {90, 1},      {180, 2},  {270, 3},          {360, 0},
               {-90, 3},  {-180, 2},    {-270, 1}, {450, 1},          {-450, 3},
               {45, 0},   {89.5, 0},    {100, 1},  {150, 1},          {179, 1},
               {181, 2},  {225, 2},     {359, 3},  {-1, 0},           {-45, 0},
               {-100, 3}, {-150, 3},    {720, 0},  {2147483738.0, 0}, {-2147483558.0, 0},
               {NAN, 0},  {INFINITY, 0}};
  for (const Case& c : cases) EXPECT_EQ(pdfQuarterTurns(c.rotate), c.turns) << c.rotate;
}

// The CropBox is cut to the MediaBox, and the MediaBox stands in when nothing with an area is
// left. In "CropBox inside" the top 902 is cut to 900, so the height is 840 points, or 7000
// pixels.
TEST(PdfGeometry, PagesAsPrinted) {
  struct Case {
    const char* what;
    PdfPageAttributes attributes;
    // The box stays in the page's own unturned units: neither the turn nor UserUnit changes it.
    PdfBox box;
    int turns;
    // Width and height are those of the page as read, so an odd number of turns swaps them. In
    // "UserUnit with crop and turn" the box is 50 by 80 units, thus 100 by 160 points, or 833 by
    // 1333 pixels; three turns make it 1333 wide and 833 high.
    std::int32_t width;
    std::int32_t height;
  } cases[] = {
      {"A4", page({0, 0, 595, 842}), {0, 0, 595, 842}, 0, 4958, 7017},
      {"Letter", page({0, 0, 612, 792}), {0, 0, 612, 792}, 0, 5100, 6600},
      {"A3", page({0, 0, 842, 1191}), {0, 0, 842, 1191}, 0, 7017, 9925},
      {"corners in any order", page({595, 842, 0, 0}), {0, 0, 595, 842}, 0, 4958, 7017},
      {"box away from the origin", page({-100, 50, 495, 892}), {-100, 50, 495, 892}, 0, 4958, 7017},
      {"landscape without a turn", page({0, 0, 842, 595}), {0, 0, 842, 595}, 0, 7017, 4958},
      {"turned 90", page({0, 0, 595, 842}, {}, 90), {0, 0, 595, 842}, 1, 7017, 4958},
      {"turned 180", page({0, 0, 595, 842}, {}, 180), {0, 0, 595, 842}, 2, 4958, 7017},
      {"turned 270", page({0, 0, 595, 842}, {}, 270), {0, 0, 595, 842}, 3, 7017, 4958},
      {"turned -90", page({0, 0, 595, 842}, {}, -90), {0, 0, 595, 842}, 3, 7017, 4958},
      {"CropBox inside",
       page({0, 0, 700, 900}, PdfRect{50, 60, 645, 902}),
       {50, 60, 645, 900},
       0,
       4958,
       7000},
      {"CropBox corners reversed",
       page({0, 0, 700, 900}, PdfRect{645, 900, 50, 58}),
       {50, 58, 645, 900},
       0,
       4958,
       7017},
      {"CropBox reaching outside",
       page({0, 0, 100, 200}, PdfRect{-50, -50, 60, 70}),
       {0, 0, 60, 70},
       0,
       500,
       583},
      {"CropBox outside the MediaBox",
       page({0, 0, 100, 200}, PdfRect{300, 300, 400, 400}),
       {0, 0, 100, 200},
       0,
       833,
       1667},
      {"CropBox of no width",
       page({0, 0, 100, 200}, PdfRect{10, 10, 10, 50}),
       {0, 0, 100, 200},
       0,
       833,
       1667},
      {"UserUnit 2", page({0, 0, 306, 396}, {}, {}, 2.0), {0, 0, 306, 396}, 0, 5100, 6600},
      {"UserUnit with crop and turn",
       page({0, 0, 100, 100}, PdfRect{10, 10, 60, 90}, -90, 2.0),
       {10, 10, 60, 90},
       3,
       1333,
       833},
      {"UserUnit 0.5", page({0, 0, 1190, 1684}, {}, {}, 0.5), {0, 0, 1190, 1684}, 0, 4958, 7017},
      {"1000 inches", page({0, 0, 72000, 72000}), {0, 0, 72000, 72000}, 0, 600000, 600000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<PdfPageLayout> layout = layOutPdfPage(c.attributes);
    // The layout may be looked into only after this check. A failed ASSERT leaves the whole test,
    // so the rows after it do not run.
    ASSERT_TRUE(layout.ok()) << layout.failure().words();
    // Exact comparison of the corners works because the table holds whole numbers, which a double
    // stores without rounding.
    EXPECT_EQ(layout->box.left, c.box.left);
    EXPECT_EQ(layout->box.bottom, c.box.bottom);
    EXPECT_EQ(layout->box.right, c.box.right);
    EXPECT_EQ(layout->box.top, c.box.top);
    EXPECT_EQ(layout->quarterTurns, c.turns);
    EXPECT_EQ(layout->width, c.width);
    EXPECT_EQ(layout->height, c.height);
  }
}

// The error tells apart attributes that make no sense (pdfDamaged), a side over 72000 points
// (pageTooLarge) and a side that rounds to no pixel (pageNotPositive): 0.05 point is 0.42 pixel,
// hence 0. A UserUnit of 75000 is still accepted as a unit and fails by size only, while 75001 is
// refused even where the page would come out at 750 points. An infinite corner counts as damage,
// but finite corners whose distance overflows count as too large.
TEST(PdfGeometry, PagesThatCannotBeDrawnOn) {
  struct Case {
    const char* what;
    PdfPageAttributes attributes;
    Error error;
  } cases[] = {
      {"no MediaBox", PdfPageAttributes{}, Error::pdfDamaged},
      {"MediaBox of no area", page({0, 0, 0, 0}), Error::pdfDamaged},
      {"MediaBox of no height", page({0, 10, 100, 10}), Error::pdfDamaged},
      {"MediaBox not finite", page({0, 0, INFINITY, 100}), Error::pdfDamaged},
      {"UserUnit 0", page({0, 0, 100, 100}, {}, {}, 0.0), Error::pdfDamaged},
      {"UserUnit negative", page({0, 0, 100, 100}, {}, {}, -2.0), Error::pdfDamaged},
      {"UserUnit not finite", page({0, 0, 100, 100}, {}, {}, NAN), Error::pdfDamaged},
      {"UserUnit huge", page({0, 0, 595, 842}, {}, {}, 75000.0), Error::pageTooLarge},
      {"UserUnit above 75000", page({0, 0, 0.01, 0.01}, {}, {}, 75001.0), Error::pdfDamaged},
      {"UserUnit enormous", page({0, 0, 1e-300, 1e-300}, {}, {}, 1e300), Error::pdfDamaged},
      {"box wider than 1000 inches", page({0, 0, 72001, 100}), Error::pageTooLarge},
      {"box from -1e300 to 1e300", page({-1e300, 0, 1e300, 100}), Error::pageTooLarge},
      {"box overflowing to infinity", page({-1.7e308, 0, 1.7e308, 100}), Error::pageTooLarge},
      {"UserUnit tiny", page({0, 0, 595, 842}, {}, {}, 1e-6), Error::pageNotPositive},
      {"box of a tenth of a point", page({0, 0, 0.05, 100}), Error::pageNotPositive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<PdfPageLayout> layout = layOutPdfPage(c.attributes);
    // The error may be read only once the result is known to be a failure.
    ASSERT_FALSE(layout.ok());
    EXPECT_EQ(layout.error(), c.error) << layout.failure().words();
  }
}

// Where the matrix puts the image's corners, in default user space.
struct Point {
  double x, y;
};
// PDF's order of matrix entries: a point is a row vector, so x' = a*x + c*y + e and y' = b*x + d*y
// + f. Swapping b and c would go unnoticed on unturned pages, where both are 0, and show on the
// quarter-turned ones.
Point apply(const PdfMatrix& m, double x, double y) {
  return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

// For "turned 90" the top-left corner is at x = 595 - 4938 * 0.12 = 2.44 and y = 100 * 0.12 = 12:
// a step along a row moves up the unturned page. With UserUnit 2 a pixel is only 0.06 unit, hence
// the division by 2 in that row.
TEST(PdfGeometry, ImagesLieOnThePixelsOfThePageAsRead) {
  // An image of pixels [100, 140) x [20, 50) (row 0 at the top) of the page as read. The
  // device page is anchored at the bottom-left corner as read: a pixel is 0.12 point (at user
  // unit 1), row r's bottom edge is (height - r - 1) pixels up.
  const double s = 72.0 / 600;
  struct Case {
    const char* what;
    PdfPageAttributes attributes;
    // Top and left are meant as the reader sees the turned page, while the coordinates are in the
    // unturned user space. Three corners are enough, since an affine matrix fixes the fourth.
    Point topLeft;     // of the image's first row, first column
    Point topRight;    // first row, past the last column
    Point bottomLeft;  // past the last row, first column
  } cases[] = {
      // 842 points are 7016.67 pixels; 7017 are drawn: the top row's upper third is off the box.
      {"A4",
       page({0, 0, 595, 842}),
       {100 * s, (7017 - 20) * s},
       {140 * s, (7017 - 20) * s},
       {100 * s, (7017 - 50) * s}},
      {"offset box",
       page({-100, 50, 495, 892}),
       {-100 + 100 * s, 50 + (7017 - 20) * s},
       {-100 + 140 * s, 50 + (7017 - 20) * s},
       {-100 + 100 * s, 50 + (7017 - 50) * s}},
      // Turned 90 clockwise: read from the box's bottom-right corner, rows run leftwards.
      {"turned 90",
       page({0, 0, 595, 842}, {}, 90),
       {595 - (4958 - 20) * s, 100 * s},
       {595 - (4958 - 20) * s, 140 * s},
       {595 - (4958 - 50) * s, 100 * s}},
      {"turned 180",
       page({0, 0, 595, 842}, {}, 180),
       {595 - 100 * s, 842 - (7017 - 20) * s},
       {595 - 140 * s, 842 - (7017 - 20) * s},
       {595 - 100 * s, 842 - (7017 - 50) * s}},
      {"turned 270",
       page({0, 0, 595, 842}, {}, 270),
       {(4958 - 20) * s, 842 - 100 * s},
       {(4958 - 20) * s, 842 - 140 * s},
       {(4958 - 50) * s, 842 - 100 * s}},
      {"cropped, UserUnit 2",
       page({0, 0, 400, 500}, PdfRect{10, 20, 316, 416}, {}, 2.0),
       {10 + 100 * s / 2, 20 + (6600 - 20) * s / 2},
       {10 + 140 * s / 2, 20 + (6600 - 20) * s / 2},
       {10 + 100 * s / 2, 20 + (6600 - 50) * s / 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<PdfPageLayout> layout = layOutPdfPage(c.attributes);
    ASSERT_TRUE(layout.ok());
    // The pixel bounds go left, top, right, bottom, with right and bottom exclusive: the image is
    // 40 pixels wide and 30 high.
    const PdfMatrix m = pdfImageMatrix(*layout, 100, 20, 140, 50);
    // PDF draws an image into the unit square with its first row at y = 1, so (0, 1) is the
    // top-left corner and (0, 0) the bottom-left.
    const Point tl = apply(m, 0, 1), tr = apply(m, 1, 1), bl = apply(m, 0, 0);
    // Multiples of 0.12 are not exact in binary, so a small tolerance is needed; 1e-9 is still far
    // below the size of a pixel.
    EXPECT_NEAR(tl.x, c.topLeft.x, 1e-9);
    EXPECT_NEAR(tl.y, c.topLeft.y, 1e-9);
    EXPECT_NEAR(tr.x, c.topRight.x, 1e-9);
    EXPECT_NEAR(tr.y, c.topRight.y, 1e-9);
    EXPECT_NEAR(bl.x, c.bottomLeft.x, 1e-9);
    EXPECT_NEAR(bl.y, c.bottomLeft.y, 1e-9);
  }
}

// PDF numbers have no exponent form, so 1e-9 and 1e20 must be written out. At most ten decimals
// are kept and zeros at the end dropped; -1e-11 rounds to nothing and must lose its minus sign
// too. Values that are not finite become 0, which keeps the content readable.
TEST(PdfPathContent, NumbersAsContentStreamsTakeThem) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0, "0"},
               {-0.0, "0"},
               {1, "1"},
               {-3, "-3"},
               {0.12, "0.12"},
               {4958.333333333333, "4958.3333333333"},
               {1e-9, "0.000000001"},
               {-1e-11, "0"},
               {100, "100"},
               {72000.5, "72000.5"},
               {NAN, "0"},
               {INFINITY, "0"},
               {1e20, "100000000000000000000"}};
  for (const Case& c : cases) EXPECT_EQ(pdfNumber(c.value), c.text) << c.value;
}

// Makes a path of a single contour.
VectorPath contour(std::vector<PathPoint> points) {
  VectorPath path;
  path.points = std::move(points);
  // A contour end is the index one past its last point. It is counted from path.points because the
  // parameter has already been moved from.
  path.contourEnds.push_back(static_cast<std::uint32_t>(path.points.size()));
  return path;
}

// A quadratic piece becomes a cubic one by moving each end two thirds of the way to the control:
// from (0,0) by (3,3) to (6,0) the controls are (2,2) and (4,2). Between two quadratic controls
// lies an implied point at their midpoint. A curve back to the start is written out before the h,
// while a closing straight line is left to the h itself.
TEST(PdfPathContent, ContoursBecomeLinesAndCubicCurves) {
  const auto on = PathPointKind::onCurve;
  const auto quad = PathPointKind::quadraticControl;
  const auto cubic = PathPointKind::cubicControl;
  struct Case {
    const char* what;
    VectorPath path;
    // The expected text is compared whole, so spacing, line ends and the number format count as
    // well.
    const char* operators;
  } cases[] = {
      {"a triangle", contour({{0, 0, on}, {3, 0, on}, {0, 3, on}}), "0 0 m\n3 0 l\n0 3 l\nh\n"},
      // A quadratic piece from (0,0) by (3,3) to (6,0): cubic controls two thirds of the way.
      {"a quadratic piece", contour({{0, 0, on}, {3, 3, quad}, {6, 0, on}}),
       "0 0 m\n2 2 4 2 6 0 c\nh\n"},
      {"two quadratic controls meet at their midpoint",
       contour({{0, 0, on}, {0, 3, quad}, {3, 3, quad}}),
       "0 0 m\n0 2 0.5 3 1.5 3 c\n2.5 3 2 2 0 0 c\nh\n"},
      {"first point a control, last on the curve", contour({{3, 3, quad}, {6, 0, on}, {0, 0, on}}),
       "0 0 m\n2 2 4 2 6 0 c\nh\n"},
      {"only controls: start between the last and the first",
       contour({{0, 0, quad}, {4, 0, quad}, {4, 4, quad}, {0, 4, quad}}),
       "0 2 m\n0 0.6666666667 0.6666666667 0 2 0 c\n3.3333333333 0 4 0.6666666667 4 2 c\n"
       "4 3.3333333333 3.3333333333 4 2 4 c\n0.6666666667 4 0 3.3333333333 0 2 c\nh\n"},
      {"a cubic piece", contour({{0, 0, on}, {1, 2, cubic}, {3, 2, cubic}, {4, 0, on}}),
       "0 0 m\n1 2 3 2 4 0 c\nh\n"},
      {"a cubic piece closing the contour", contour({{0, 0, on}, {1, 2, cubic}, {3, 2, cubic}}),
       "0 0 m\n1 2 3 2 0 0 c\nh\n"},
      {"a lone point is left out", contour({{1, 1, on}}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pdfPathOperators(c.path), c.operators);
  }
  // Contour ends that run past the points stop the walk.
  VectorPath broken = contour({{0, 0, on}, {1, 0, on}});
  // The first contour ends at 2, within the points, and is still written; the end of 99 adds
  // nothing and must not cause a read past the two points.
  broken.contourEnds.push_back(99);
  EXPECT_EQ(pdfPathOperators(broken), "0 0 m\n1 0 l\nh\n");
}

}  // namespace
}  // namespace wm
