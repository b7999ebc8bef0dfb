/*
 * Tests the font platform layer from the bottom up: filling and stroking vector paths, finding
 * faces by name or character, Unicode character properties, and opening, shaping and outlining
 * glyphs. The path tests paint spans into a small grid of cells and compare covered area, so they
 * need no fonts. The catalogue and glyph tests look faces up by full name and depend on the DejaVu
 * and Droid fonts being installed. Sizes and advances are in 26.6 fixed point, 64 units to a
 * pixel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/fonts/font_catalog.h"
#include "platform/fonts/glyph_face.h"
#include "platform/fonts/unicode_props.h"
#include "platform/fonts/vector_path.h"
#include "support/status_printing.h"

namespace wm {
namespace {

// The corners run counter-clockwise with y pointing up, as one contour. contourEnds holds the
// index one past each contour's last point, hence 4.
VectorPath rectangle(double x0, double y0, double x1, double y1) {
  VectorPath path;
  path.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  path.contourEnds = {4};
  return path;
}

// Coverage of a w x h clip, rows indexed from the bottom.
std::vector<int> coverageOf(const VectorPath& path, std::int32_t w, std::int32_t h,
                            Status* status = nullptr) {
  std::vector<int> cells(static_cast<std::size_t>(w * h), 0);
  const Status s = fillPath(path, 0, 0, w, h,
                            [&](std::int32_t y, std::int32_t x, std::int32_t n, std::uint8_t c) {
                              for (std::int32_t k = 0; k < n; ++k) {
                                // Adds rather than assigns, so a cell painted by two spans shows
                                // up as too large a sum instead of being hidden by the later span.
                                cells[static_cast<std::size_t>(y * w + x + k)] += c;
                              }
                            });
  if (status != nullptr) *status = s;
  return cells;
}

// Shoelace formula over the contour's points, positive when they run counter-clockwise with y up.
// The unit square gives cross products 0, 1, 1 and 0, whose half sum is 1. Control points count as
// plain corners, so for curved contours only the sign is dependable, not the exact size.
double signedArea(const VectorPath& path, std::size_t contour) {
  // A contour starts where the one before it ends.
  const std::size_t begin = contour == 0 ? 0 : path.contourEnds[contour - 1];
  const std::size_t end = path.contourEnds[contour];
  double area = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const PathPoint& a = path.points[i];
    // The last point pairs with the contour's own first point, not with the first point of the
    // next contour.
    const PathPoint& b = path.points[i + 1 < end ? i + 1 : begin];
    area += a.x * b.y - b.x * a.y;
  }
  return area / 2;
}

std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST(FillPath, CoverageIsTheCoveredArea) {
  // x from 1.5 to 3.5, y from 1 to 3: half, full, half columns on two rows.
  const std::vector<int> cells = coverageOf(rectangle(1.5, 1, 3.5, 3), 5, 4);
  const std::vector<int> expected = {
      0, 0,   0,   0,   0,  //
      0, 128, 255, 128, 0,  //
      0, 128, 255, 128, 0,  //
      0, 0,   0,   0,   0,  //
  };
  // Half of 255 is 127.5, so a tolerance of 1 accepts rounding either way.
  for (std::size_t i = 0; i < cells.size(); ++i) EXPECT_NEAR(cells[i], expected[i], 1) << i;
}

TEST(FillPath, ClipsAndMovesByTheOrigin) {
  std::vector<int> cells(4, 0);
  // A square from (100, 200) to (104, 204) seen through a 2 x 2 window at (103, 203).
  EXPECT_TRUE(fillPath(rectangle(100, 200, 104, 204), 103, 203, 2, 2,
                       [&](std::int32_t y, std::int32_t x, std::int32_t n, std::uint8_t c) {
                         for (std::int32_t k = 0; k < n; ++k)
                           cells[static_cast<std::size_t>(y * 2 + x + k)] = c;
                       })
                  .ok());
  // Only the pixel from (103, 203) to (104, 204) lies inside the square. The callback gets
  // coordinates relative to the window, so that pixel is cell 0.
  EXPECT_EQ(cells, (std::vector<int>{255, 0, 0, 0}));
}

TEST(FillPath, ClipsWiderThanSixteenBitColumns) {
  // Squares far to the right of a 300000-column clip, beyond 16-bit columns and beyond what
  // FreeType fills in one piece, and one at its left edge.
  VectorPath path = rectangle(70000.25, 0, 70002.25, 1);
  const VectorPath far = rectangle(270000, 0, 270001, 1);
  path.points.insert(path.points.end(), far.points.begin(), far.points.end());
  // Ends count points over the whole path, so the second rectangle ends at 8 and the third at 12.
  path.contourEnds.push_back(8);
  const VectorPath left = rectangle(0, 0, 1, 1);
  path.points.insert(path.points.end(), left.points.begin(), left.points.end());
  path.contourEnds.push_back(12);
  std::vector<int> columns(300000, 0);
  EXPECT_TRUE(fillPath(path, 0, 0, 300000, 1,
                       [&](std::int32_t, std::int32_t x, std::int32_t n, std::uint8_t c) {
                         for (std::int32_t k = 0; k < n; ++k) {
                           columns[static_cast<std::size_t>(x + k)] += c;
                         }
                       })
                  .ok());
  EXPECT_EQ(columns[0], 255);
  // The first square covers three quarters of this column, 0.75 x 255 = 191.25, and a quarter of
  // column 70002, 63.75.
  EXPECT_NEAR(columns[70000], 191, 1);
  EXPECT_EQ(columns[70001], 255);
  EXPECT_NEAR(columns[70002], 64, 1);
  EXPECT_EQ(columns[270000], 255);
  int total = 0;
  for (const int c : columns) total += c;
  // The areas are 2 + 1 + 1 = 4 pixels. The sum over the whole clip also catches paint that lands
  // in a wrong column, which the single checks above would miss.
  EXPECT_NEAR(total, 4 * 255, 2);
}

TEST(FillPath, RowsCrossingMoreEdgesThanFreeTypeHoldsAtOnceAreFilledWhole) {
  // 400 diamonds side by side, as a long line of text: each pixel row of the clip crosses 1600
  // slanted edges, more cells than FreeType's filler holds at once for one row. Every diamond is
  // filled whole (area 2 x 5 x 5 pixels), none is left out.
  VectorPath path;
  constexpr int kCount = 400;
  for (int i = 0; i < kCount; ++i) {
    const double cx = 10.0 + 12.0 * i;
    const double cy = 26.0;
    path.points.push_back({cx + 5, cy});
    path.points.push_back({cx, cy + 5});
    path.points.push_back({cx - 5, cy});
    path.points.push_back({cx, cy - 5});
    path.contourEnds.push_back(static_cast<std::uint32_t>(path.points.size()));
  }
  // 4958 columns hold every diamond; 1996 columns the first 166, none cut by the clip's edge.
  for (const auto& [width, inClip] : {std::pair{4958, kCount}, std::pair{1996, 166}}) {
    SCOPED_TRACE(width);
    Status status;
    const std::vector<int> cells = coverageOf(path, width, 52, &status);
    EXPECT_TRUE(status.ok()) << status.failure().words();
    long total = 0;
    for (const int c : cells) total += c;
    // The tolerance is a hundredth of a pixel per diamond: 423 for the narrow clip and 1020 for
    // the wide one. One lost diamond would take away 50 x 255 = 12750, so it cannot slip through.
    EXPECT_NEAR(static_cast<double>(total), inClip * 50.0 * 255, inClip * 255.0 * 0.01);
  }
}

TEST(FillPath, NonZeroWindingNeverExceedsFull) {
  VectorPath twice = rectangle(0, 0, 2, 2);
  const VectorPath again = rectangle(0, 0, 2, 2);
  twice.points.insert(twice.points.end(), again.points.begin(), again.points.end());
  twice.contourEnds.push_back(8);
  const std::vector<int> cells = coverageOf(twice, 2, 2);
  // The winding number is 2 here. An even-odd rule would leave the cells at 0, and painting each
  // square separately would add up to 510 in coverageOf.
  for (const int c : cells) EXPECT_EQ(c, 255);
}

TEST(FillPath, RefusesWhatItCannotFollow) {
  Status status;
  VectorPath lone;
  // A cubic segment needs two control points, and this contour has only one.
  lone.points = {{0, 0, PathPointKind::cubicControl}, {1, 1}, {2, 0}};
  lone.contourEnds = {3};
  coverageOf(lone, 4, 4, &status);
  EXPECT_EQ(status, Error::pathMalformed);
  EXPECT_FALSE(pathIsWellFormed(lone));

  VectorPath big;
  for (int i = 0; i < 40000; ++i) big.points.push_back({static_cast<double>(i % 7), 1.0});
  // The contour end matches the number of points, so the path is refused for its size and not as
  // malformed.
  big.contourEnds = {40000};
  coverageOf(big, 4, 4, &status);
  EXPECT_EQ(status, Error::pathTooLarge);

  VectorPath badEnds = rectangle(0, 0, 1, 1);
  // The contour claims seven points where the path has four. Following it would read past the end
  // of the points.
  badEnds.contourEnds = {7};
  coverageOf(badEnds, 4, 4, &status);
  EXPECT_EQ(status, Error::pathMalformed);
}

TEST(StrokePath, OnePixelWideLineAlongTheContour) {
  VectorPath stroked;
  // The second argument is half the line's width: 0.5 to each side of the contour makes the line
  // one pixel wide.
  ASSERT_EQ(strokePath(rectangle(10, 10, 30, 30), 0.5, stroked), Status());
  const std::vector<int> cells = coverageOf(stroked, 40, 40);
  double area = 0;
  for (const int c : cells) area += c / 255.0;
  // With square corners the ring is 21 x 21 less 19 x 19, which is exactly 80. The tolerance
  // leaves room for other corner shapes and for rounding.
  EXPECT_NEAR(area, 80.0, 1.5);                                   // perimeter 80, width 1
  EXPECT_EQ(cells[20 * 40 + 20], 0);                              // the inside stays empty
  EXPECT_NEAR(cells[20 * 40 + 10] + cells[20 * 40 + 9], 255, 2);  // the left side, half on each
}

TEST(FontCatalog, FullNameLookup) {
  const std::vector<FontFaceRef> faces = facesWithFullName("DejaVu Sans Bold");
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(fileName(faces[0].file), "DejaVuSans-Bold.ttf");
  EXPECT_EQ(faces[0].family, "DejaVu Sans");
  EXPECT_TRUE(isBoldWeight(faces[0].weight));
  EXPECT_FALSE(isItalicSlant(faces[0].slant));
  EXPECT_TRUE(facesWithFullName("No Such Face Anywhere").empty());
  // An empty family name still has to give a usable face.
  const auto best = bestFaceForFamily("");
  ASSERT_TRUE(best);
  EXPECT_FALSE(best->file.empty());
}

TEST(FontCatalog, FallbackFacesHaveTheCharacter) {
  // at(0) throws when the font is not installed, so the test fails cleanly instead of reading an
  // empty vector.
  const FontFaceRef base = facesWithFullName("DejaVu Sans").at(0);
  const FallbackList list = fallbackFacesFor(base, base.weight, base.slant);
  const auto latin = fallbackFaceFor(list, U'A');
  ASSERT_TRUE(latin);
  EXPECT_EQ(fileName(latin->file), "DejaVuSans.ttf");  // the family's own face comes first
  const auto han = fallbackFaceFor(list, U'\u6F22');
  ASSERT_TRUE(han);
  EXPECT_EQ(fileName(han->file), "DroidSansFallbackFull.ttf");
  EXPECT_FALSE(fallbackFaceFor(list, U'\U0010FFFD'));  // private use: nobody has it
}

TEST(UnicodeProps, ScriptsDirectionsAndClasses) {
  struct Case {
    char32_t c;
    const char* script;
    ScriptDirection direction;
    CharClass charClass;
  } cases[] = {
      {U'A', "Latn", ScriptDirection::leftToRight, CharClass::letter},
      {U'\u05D0', "Hebr", ScriptDirection::rightToLeft, CharClass::letter},
      {U'\u0633', "Arab", ScriptDirection::rightToLeft, CharClass::letter},
      {U'\u6F22', "Hani", ScriptDirection::leftToRight, CharClass::letter},
      {U'7', "Zyyy", ScriptDirection::none, CharClass::digit},
      {U' ', "Zyyy", ScriptDirection::none, CharClass::neutral},
      {U'\u0301', "Zinh", ScriptDirection::none, CharClass::mark},
      {U'\u200D', "Zinh", ScriptDirection::none, CharClass::format},
  };
  for (const Case& c : cases) {
    const CharProps p = charProps(c.c);
    // The tag packs four letters into 32 bits, the first in the top byte: "Latn" is 0x4C61746E.
    // The closing 0 makes the array a C string for the comparison.
    char tag[5] = {static_cast<char>(p.scriptTag >> 24), static_cast<char>(p.scriptTag >> 16),
                   static_cast<char>(p.scriptTag >> 8), static_cast<char>(p.scriptTag), 0};
    EXPECT_STREQ(tag, c.script) << static_cast<std::uint32_t>(c.c);
    EXPECT_EQ(p.direction, c.direction) << static_cast<std::uint32_t>(c.c);
    EXPECT_EQ(p.charClass, c.charClass) << static_cast<std::uint32_t>(c.c);
  }
}

class GlyphFaceTest : public ::testing::Test {
 protected:
  // Returns an empty handle when no face has the name, so a test must assert on the handle before
  // it dereferences it. The size is in 26.6 units: 640 is 10 pixels.
  static GlyphFaceHandle open(const char* fullName, std::int32_t size26_6) {
    const std::vector<FontFaceRef> faces = facesWithFullName(fullName);
    if (faces.empty()) return {};
    return std::move(openGlyphFace(faces[0].file, faces[0].index, size26_6)).value();
  }
};

TEST_F(GlyphFaceTest, OpenRefusesWhatCannotBeUsed) {
  EXPECT_EQ(openGlyphFace("/nonexistent/font.ttf", 0, 640).error(), Error::fontCannotOpen);
  // A face from the catalogue is known to open, as the last check confirms, so the refusals in
  // between come from the size and the face index alone.
  const FontFaceRef face = facesWithFullName("DejaVu Sans").at(0);
  EXPECT_EQ(openGlyphFace(face.file, 0, 0).error(), Error::fontBadSize);
  EXPECT_EQ(openGlyphFace(face.file, 7, 640).error(), Error::fontCannotOpen);  // no face 7
  EXPECT_TRUE(openGlyphFace(face.file, 0, 640).ok());
}

TEST_F(GlyphFaceTest, OutlinesAreUnhintedAtTheExactSizeAndTurnedCounterClockwise) {
  GlyphFaceHandle face = open("DejaVu Sans", 100 * 64);
  ASSERT_TRUE(face);
  EXPECT_EQ(faceSize26_6(*face), 6400);
  EXPECT_TRUE(faceHasCharacter(*face, U'H'));
  EXPECT_FALSE(faceHasCharacter(*face, U'\u6F22'));
  const std::vector<ShapedGlyph> glyphs =
      shapeRun(*face, u"H", 0, 1, scriptTagFromText("Latn"), false);
  // Later lines index the first glyph, so a wrong count has to end the test here.
  ASSERT_EQ(glyphs.size(), 1u);
  // DejaVu Sans: H advance 1540 of 2048 units, 75.195 px at 100 px per em (26.6: 4812.5).
  EXPECT_NEAR(glyphs[0].xAdvance, 4813, 1);
  const GlyphOutline h = glyphOutline(*face, glyphs[0].glyph, 0);
  ASSERT_TRUE(h.status.ok());
  const PathBox box = pathBox(h.path);
  EXPECT_DOUBLE_EQ(box.minY, 0.0);                       // sits on the baseline
  // The exact height is 72.90 pixels. Hinting to whole pixels would give 73, a tenth of a pixel
  // off and well outside the 1/64 allowed.
  EXPECT_NEAR(box.maxY, 1493.0 / 2048 * 100, 1.0 / 64);  // cap height, unhinted
  EXPECT_GT(signedArea(h.path, 0), 0);                   // TrueType's clockwise turned around

  // The last argument is the emboldening in pixels. It widens the glyph by that amount in total,
  // not by that amount on each side.
  const GlyphOutline bold = glyphOutline(*face, glyphs[0].glyph, 4.0);
  const PathBox boldBox = pathBox(bold.path);
  EXPECT_NEAR((boldBox.maxX - boldBox.minX) - (box.maxX - box.minX), 4.0, 0.1);
  EXPECT_NEAR(boldBox.minY, box.minY, 0.1);  // the bottom stays on the baseline

  const std::vector<ShapedGlyph> space = shapeRun(*face, u" ", 0, 1, 0, false);
  const GlyphOutline blank = glyphOutline(*face, space.at(0).glyph, 0);
  // A glyph without an outline, such as the space, is a success with an empty path. Only an index
  // the font does not have is an error, as the last check shows.
  EXPECT_TRUE(blank.status.ok());
  EXPECT_TRUE(blank.path.points.empty());
  EXPECT_EQ(glyphOutline(*face, 0xFFFFFF, 0).status, Status(Error::glyphBad));
}

TEST_F(GlyphFaceTest, ShapingKernsJoinsAndReverses) {
  GlyphFaceHandle face = open("DejaVu Sans", 64 * 64);
  ASSERT_TRUE(face);
  // Sums the advances of the text shaped as a single run. Kerning applies only between glyphs of
  // one run, so "AV" together can be narrower than the two letters shaped apart.
  const auto advance = [&](std::u16string_view text) {
    std::int64_t sum = 0;
    for (const ShapedGlyph& g : shapeRun(*face, text, 0, text.size(), 0, false)) sum += g.xAdvance;
    return sum;
  };
  EXPECT_LT(advance(u"AV"), advance(u"A") + advance(u"V"));  // kerning

  // Arabic letters take joined forms: the same letter gives different glyphs.
  const std::u16string seen = u"\u0633\u0633\u0633";
  const std::vector<ShapedGlyph> arabic =
      shapeRun(*face, seen, 0, 3, scriptTagFromText("Arab"), true);
  ASSERT_EQ(arabic.size(), 3u);
  // Left to right these are the final, medial and initial forms of the letter, so neighbours must
  // differ.
  EXPECT_NE(arabic[0].glyph, arabic[1].glyph);
  EXPECT_NE(arabic[1].glyph, arabic[2].glyph);
  // Right to left: the leftmost glyph is the last character.
  EXPECT_EQ(arabic[0].cluster, 2u);
  EXPECT_EQ(arabic[2].cluster, 0u);

  // A run inside a longer text keeps clusters in the whole text's units.
  const std::vector<ShapedGlyph> inner = shapeRun(*face, u"xxHIxx", 2, 2, 0, false);
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_EQ(inner[0].cluster, 2u);
  EXPECT_EQ(inner[1].cluster, 3u);
}

}  // namespace
}  // namespace wm
