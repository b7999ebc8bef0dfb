#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "canvas/band_renderer.h"
#include "support/status_printing.h"
#include "support/whole_page.h"
#include "text/line_drawing.h"
#include "text/text_plan.h"
#include "text_test_support.h"

namespace wm {
namespace {

using test::Drawn;
using test::drawText;
using test::Ink;
using test::inkOf;

std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Where the ink of a page begins and ends horizontally, to a fraction of a pixel: the edge
// columns count by how dark they get.
struct Extent {
  double left = 0;
  double right = 0;
};

Extent horizontalExtent(const Drawn& d, const Ink& ink) {
  const auto darkness = [&](std::int32_t col) {
    int most = 0;
    for (std::int32_t r = 0; r < d.height; ++r) most = std::max(most, 255 - d.at(r, col));
    return most / 255.0;
  };
  const double full = 255 - ink.darkest;
  return {ink.minCol + 1 - darkness(ink.minCol) * 255 / full,
          ink.maxCol + darkness(ink.maxCol) * 255 / full};
}

TEST(TextDrawing, AngleZeroPutsTheBaselineOnTheCentreLine) {
  const Drawn d = drawText(400, 200, "HEH", {"DejaVu Sans", "10", "100", "0", "0", "0"});
  ASSERT_TRUE(d.plan.draws());
  EXPECT_EQ(d.plan.origin.y, 100.0);
  // Flat capitals sit on y = 100: the pixel row just above it is inked, the one below is white.
  bool inkAbove = false;
  for (std::int32_t c = 0; c < d.width; ++c) {
    EXPECT_EQ(d.at(100, c), 255) << c;
    inkAbove = inkAbove || d.at(99, c) == 0;
  }
  EXPECT_TRUE(inkAbove);
  // H E H begins and ends with the same side bearing: the ink is centred on x = 200.
  const Ink ink = inkOf(d);
  const Extent extent = horizontalExtent(d, ink);
  EXPECT_NEAR((extent.left + extent.right) / 2, 200.0, 0.25);
}

TEST(TextDrawing, FortyFiveDegreesKeepsTheBaselineMiddleNearTheCentre) {
  const Drawn d = drawText(800, 600, "HEH", {"DejaVu Sans", "10", "100", "45", "0", "0"});
  ASSERT_TRUE(d.plan.draws());
  const double half = static_cast<double>(d.plan.textWidth) / 2.0;
  const double theta = 45 * 3.14 / 180;
  EXPECT_NEAR(d.plan.origin.x, 400 - half * std::cos(theta), 1.0 / 65536);
  EXPECT_NEAR(d.plan.origin.y, 300 - half * std::sin(theta), 1.0 / 65536);
  const double midX = d.plan.origin.x + half * std::cos(std::numbers::pi / 4);
  const double midY = d.plan.origin.y + half * std::sin(std::numbers::pi / 4);
  EXPECT_NEAR(midX, 400.0, 0.1);
  EXPECT_LT(midX, 400.0);  // 3.14 falls short of pi
  EXPECT_NEAR(midY, 300.0, 0.1);
  EXPECT_GT(midY, 300.0);
  // The line turns counter-clockwise: the glyphs stand on the upper-left side of the baseline.
  const double nx = -std::sin(std::numbers::pi / 4);
  const double ny = std::cos(std::numbers::pi / 4);
  double highest = 0;
  for (std::int32_t r = 0; r < d.height; ++r) {
    for (std::int32_t c = 0; c < d.width; ++c) {
      if (d.at(r, c) == 255) continue;
      const double x = c + 0.5 - midX;
      const double y = d.height - r - 0.5 - midY;
      const double above = x * nx + y * ny;
      EXPECT_GT(above, -1.0) << r << "," << c;
      highest = std::max(highest, above);
    }
  }
  EXPECT_GT(highest, 50.0);  // cap height of 82-pixel capitals
}

TEST(TextDrawing, TurningDirection) {
  struct Case {
    int angle;
    bool inkLeftOfBaseline;
  } cases[] = {{90, true}, {-90, false}, {270, false}, {-270, true}};
  for (const Case& c : cases) {
    const Drawn d =
        drawText(400, 400, "HEH", {"DejaVu Sans", "10", "100", std::to_string(c.angle), "0", "0"});
    const Ink ink = inkOf(d);
    ASSERT_GT(ink.pixels, 0) << c.angle;
    // The line is vertical at x = origin, a hair off x = 200 because of 3.14.
    const double x0 = d.plan.origin.x;
    EXPECT_NEAR(x0, 200.0, 0.25) << c.angle;
    const auto edge = static_cast<std::int32_t>(std::floor(x0));
    const double inside = c.inkLeftOfBaseline ? x0 - edge : edge + 1 - x0;
    std::uint8_t darkestAtEdge = 255;
    for (std::int32_t r = 0; r < d.height; ++r)
      darkestAtEdge = std::min(darkestAtEdge, d.at(r, edge));
    if (c.inkLeftOfBaseline) {
      EXPECT_EQ(ink.maxCol, edge) << c.angle;
    } else {
      EXPECT_EQ(ink.minCol, edge) << c.angle;
    }
    // The stems along the baseline cover the edge column by the part of it on their side.
    EXPECT_NEAR(darkestAtEdge, 255 * (1 - inside), 5.0) << c.angle;  // 1/64 pixel: 4 levels
    // The line runs vertically, its middle on the centre.
    EXPECT_NEAR((ink.minRow + ink.maxRow + 1) / 2.0, 200.0, 1.0) << c.angle;
  }
  // 90 degrees reads upward: in ".H" the small period is at the bottom, so most ink is above
  // the middle of the ink's box; in "H." below it.
  const auto inkAboveMiddle = [](const char* text) {
    const Drawn d = drawText(400, 400, text, {"DejaVu Sans", "10", "100", "90", "0", "0"});
    const Ink ink = inkOf(d);
    const double middle = d.height - (ink.minRow + ink.maxRow + 1) / 2.0;
    return ink.centroidY - middle;
  };
  EXPECT_GT(inkAboveMiddle(".H"), 5.0);
  EXPECT_LT(inkAboveMiddle("H."), -5.0);
}

TEST(TextDrawing, OffsetsMoveTheInk) {
  const auto style = [](int h, int v) {
    return drawText(1200, 1000, "HEH",
                    {"DejaVu Sans", "10", "100", "0", std::to_string(h), std::to_string(v)});
  };
  const Ink base = inkOf(style(0, 0));
  struct Case {
    int h;
    int v;
  } cases[] = {{10, 0}, {-10, 0}, {0, 10}, {0, -10}, {-5, 5}};
  for (const Case& c : cases) {
    const Ink moved = inkOf(style(c.h, c.v));
    const double dx = c.h * 600 / 25.4;
    const double dy = c.v * 600 / 25.4;
    EXPECT_NEAR(moved.centroidX - base.centroidX, dx, 0.05) << c.h << "," << c.v;
    EXPECT_NEAR(moved.centroidY - base.centroidY, dy, 0.05) << c.h << "," << c.v;
  }
}

TEST(TextDrawing, DeviceSizeIsNinetyNineTwelfthsOfThePointSize) {
  const Drawn d100 = drawText(200, 200, "H", {"DejaVu Sans", "100", "100", "0"});
  EXPECT_EQ(d100.plan.size.pixels, 825);
  EXPECT_EQ(faceSize26_6(*d100.plan.line.faces.at(0).face), 825 * 64);
  const Drawn d10 = drawText(200, 200, "H", {"DejaVu Sans", "10", "100", "0"});
  EXPECT_EQ(faceSize26_6(*d10.plan.line.faces.at(0).face), 82 * 64);
  // Cap height of DejaVu Sans (1493 of 2048 units) at 82 pixels per em: 59.78 rows.
  const Ink ink = inkOf(d10);
  EXPECT_EQ(ink.maxRow - ink.minRow + 1, 60);
}

TEST(TextDrawing, GrayLevelsFromDarkness) {
  struct Case {
    const char* darkness;
    bool visible;
    std::uint8_t darkest;
  } cases[] = {{"0", false, 255}, {"25", true, 128}, {"64", true, 51}, {"100", true, 0}};
  for (const Case& c : cases) {
    const Drawn d = drawText(600, 400, "H", {"DejaVu Sans", "20", c.darkness, "0"});
    EXPECT_EQ(d.layers, 1u) << c.darkness;  // drawn even when white on white
    const Ink ink = inkOf(d);
    EXPECT_EQ(ink.pixels > 0, c.visible) << c.darkness;
    EXPECT_EQ(ink.darkest, c.darkest) << c.darkness;
    // Interior pixels take exactly the gray.
    const auto interior = std::count(d.pixels.begin(), d.pixels.end(), c.darkest);
    if (c.visible) {
      EXPECT_GT(interior, 1000) << c.darkness;
    }
  }
  // The default darkness (0.25) when the entry has only a name and size: gray 0.75.
  const Drawn byDefault = drawText(600, 400, "H", {"DejaVu Sans", "20"});
  EXPECT_EQ(inkOf(byDefault).darkest, 191);
}

TEST(TextDrawing, OutlineStrokesTheContoursOnly) {
  const Drawn filled = drawText(800, 600, "H", {"DejaVu Sans", "40", "100", "0"});
  const Drawn outlined =
      drawText(800, 600, "H", {"DejaVu Sans", "40", "100", "0", "0", "0", "", "", "TRUE"});
  const Ink fill = inkOf(filled);
  const Ink line = inkOf(outlined);
  // The middle of the crossbar: solid when filled, white when outlined.
  const auto row = static_cast<std::int32_t>(filled.height - fill.centroidY);
  const auto col = static_cast<std::int32_t>(fill.centroidX);
  EXPECT_EQ(filled.at(row, col), 0);
  EXPECT_EQ(outlined.at(row, col), 255);
  // A line one pixel wide around the glyph: its ink is about the perimeter.
  EXPECT_GT(line.weight, 0);
  EXPECT_LT(line.weight, fill.weight / 10);
  EXPECT_NEAR(line.minCol, fill.minCol, 1);
  EXPECT_NEAR(line.maxCol, fill.maxCol, 1);
}

TEST(TextDrawing, RealAndSynthesisedBoldAndItalic) {
  const Drawn realBold =
      drawText(400, 300, "H", {"DejaVu Sans", "10", "100", "0", "0", "0", "TRUE"});
  EXPECT_EQ(fileName(realBold.plan.line.faces[0].choice.face.file), "DejaVuSans-Bold.ttf");
  EXPECT_EQ(realBold.plan.line.faces[0].emboldenBy, 0.0);
  const Drawn realItalic =
      drawText(400, 300, "H", {"DejaVu Sans", "10", "100", "0", "0", "0", "", "TRUE"});
  EXPECT_EQ(fileName(realItalic.plan.line.faces[0].choice.face.file), "DejaVuSans-Oblique.ttf");
  EXPECT_EQ(realItalic.plan.line.faces[0].slant, 0.0);

  const std::string han = "\xE6\xBC\xA2";
  const Drawn plain = drawText(400, 300, han, {"Droid Sans Fallback", "10", "100", "0"});
  const Drawn bold =
      drawText(400, 300, han, {"Droid Sans Fallback", "10", "100", "0", "0", "0", "TRUE"});
  const Drawn italic =
      drawText(400, 300, han, {"Droid Sans Fallback", "10", "100", "0", "0", "0", "", "TRUE"});
  EXPECT_EQ(bold.plan.font.drawing.bold, Emphasis::synthesised);
  EXPECT_EQ(italic.plan.font.drawing.italic, Emphasis::synthesised);
  EXPECT_GT(inkOf(bold).weight, inkOf(plain).weight * 1.15);

  // Slanted: the top of the glyph moves right against its bottom by about 0.2 of the height.
  const auto lean = [](const Drawn& d) {
    const Ink ink = inkOf(d);
    const std::int32_t middle = (ink.minRow + ink.maxRow) / 2;
    double topX = 0, topW = 0, bottomX = 0, bottomW = 0;
    for (std::int32_t r = ink.minRow; r <= ink.maxRow; ++r) {
      for (std::int32_t c = 0; c < d.width; ++c) {
        const double w = 255 - d.at(r, c);
        if (r < middle) {
          topX += w * c;
          topW += w;
        } else {
          bottomX += w * c;
          bottomW += w;
        }
      }
    }
    return topX / topW - bottomX / bottomW;
  };
  const Ink ink = inkOf(plain);
  const double height = ink.maxRow - ink.minRow;
  EXPECT_NEAR(lean(italic) - lean(plain), 0.2 * height / 2, 0.25 * 0.2 * height / 2);
}

TEST(TextDrawing, OverlappingGlyphsAreNeverDarkerThanTheGray) {
  // Three overlays on one O: the same area covered four times.
  const Drawn d = drawText(400, 300, "O\xCC\xB8\xCC\xB8\xCC\xB8", {"DejaVu Sans", "20", "25", "0"});
  ASSERT_TRUE(d.plan.draws());
  ASSERT_EQ(d.plan.line.glyphs.size(), 4u);
  const Ink ink = inkOf(d);
  EXPECT_EQ(ink.darkest, 128);
  EXPECT_GT(std::count(d.pixels.begin(), d.pixels.end(), 128), 100);
}

TEST(TextDrawing, FillsInPartsAddUpLikeOneFill) {
  const Drawn d = drawText(500, 200, "HEHEHE", {"DejaVu Sans", "5", "100", "0"});
  LinePlacement placement{d.plan.origin.x, d.plan.origin.y, d.plan.rotation.degrees};
  LineOutline whole =
      buildLineOutline(d.plan.line, placement, false, LinePage{500, 200, 500, 200, {}}, 0);
  LineOutline parts = whole;
  parts.pointsPerFill = 30;  // a few glyphs per fill
  const auto render = [](const LineOutline& outline) {
    std::vector<std::uint8_t> pixels(500 * 200, 255);
    Band band{pixels.data(), 0, 200, 0, 500};
    EXPECT_TRUE(paintLineOutline(outline, band).ok());
    return pixels;
  };
  const std::vector<std::uint8_t> a = render(whole);
  const std::vector<std::uint8_t> b = render(parts);
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  EXPECT_LE(worst, 1);
  EXPECT_EQ(a, render(whole));
  EXPECT_LT(*std::min_element(a.begin(), a.end()), 10);

  // Overlapping glyphs filled in parts stay within the gray too.
  const Drawn o = drawText(400, 300, "O\xCC\xB8\xCC\xB8", {"DejaVu Sans", "20", "25", "0"});
  LineOutline overlay = buildLineOutline(o.plan.line, {o.plan.origin.x, o.plan.origin.y, 0}, false,
                                         LinePage{400, 300, 400, 300, {}}, 128);
  overlay.pointsPerFill = 1;  // one glyph per fill
  std::vector<std::uint8_t> pixels(400 * 300, 255);
  ASSERT_TRUE(paintLineOutline(overlay, Band{pixels.data(), 0, 300, 0, 400}).ok());
  EXPECT_EQ(*std::min_element(pixels.begin(), pixels.end()), 128);
}

// A shape the rasteriser refuses is never left out of a band silently: painting fails, and so
// does the page's rendering, which hands on no band without it.
TEST(TextDrawing, AFillThatFailsFailsTheBandAndThePage) {
  const Drawn d = drawText(500, 200, "HE", {"DejaVu Sans", "5", "100", "0"});
  LineOutline outline = buildLineOutline(d.plan.line, {d.plan.origin.x, d.plan.origin.y, 0}, false,
                                         LinePage{500, 200, 500, 200, {}}, 0);
  ASSERT_FALSE(outline.glyphs.empty());
  outline.path.points[outline.glyphs[0].firstPoint].x = std::nan("");
  std::vector<std::uint8_t> pixels(500 * 200, 255);
  EXPECT_EQ(paintLineOutline(outline, Band{pixels.data(), 0, 200, 0, 500}).error(),
            Error::pathMalformed);
  GrayCanvas canvas = createGrayCanvas(500, 200).value();
  addLineLayer(canvas, std::make_shared<const LineOutline>(outline));
  int blocks = 0;
  const Status rendered = renderPage(canvas, [&](const RowBlock&) {
    ++blocks;
    return Status();
  });
  EXPECT_EQ(rendered.error(), Error::pathMalformed);
  EXPECT_LT(blocks, 1) << "a band went on without its glyphs";
}

TEST(TextDrawing, BandsAndColumnSegmentsMatchOneBand) {
  struct Case {
    std::int32_t width;
    std::int32_t height;
    const char* angle;
    const char* hOffset;
  } cases[] = {
      {300000, 30, "0", "4747"},  // the text crosses the column segment at 262144
      {600, 2000, "90", "0"},     // the text crosses row bands
      {700, 1500, "-30", "0"},
  };
  for (const Case& c : cases) {
    GrayCanvas canvas = createGrayCanvas(c.width, c.height).value();
    const TextPlan plan =
        planTextWatermark(static_cast<float>(c.width), static_cast<float>(c.height), "HEH",
                          test::textEntry({"DejaVu Sans", c.height < 100 ? "2" : "30", "100",
                                           c.angle, c.hOffset, "0"}));
    drawTextPlan(canvas, plan);
    ASSERT_EQ(canvas.layers.size(), 1u);
    const std::size_t size = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
    std::vector<std::uint8_t> banded(size);
    ASSERT_TRUE(test::renderWholePage(canvas, banded.data()).ok());
    std::vector<std::uint8_t> single(size, 255);
    ASSERT_TRUE(canvas.layers[0].paint(Band{single.data(), 0, c.height, 0, c.width}).ok());
    EXPECT_TRUE(banded == single) << c.width << " x " << c.height;
    EXPECT_LT(*std::min_element(banded.begin(), banded.end()), 10);
  }
}

TEST(TextDrawing, CharactersTheFontLacksAreDrawnFromAFallback) {
  const std::string han = "\xE6\xBC\xA2";
  const Drawn mixed = drawText(600, 300, "H" + han, {"DejaVu Sans", "10", "100", "0"});
  ASSERT_EQ(mixed.plan.line.faces.size(), 2u);
  EXPECT_EQ(fileName(mixed.plan.line.faces[1].choice.face.file), "DroidSansFallbackFull.ttf");
  const Drawn onlyH = drawText(600, 300, "H", {"DejaVu Sans", "10", "100", "0"});
  const Drawn onlyHan = drawText(600, 300, han, {"Droid Sans Fallback", "10", "100", "0"});
  EXPECT_NEAR(inkOf(mixed).weight, inkOf(onlyH).weight + inkOf(onlyHan).weight,
              0.02 * inkOf(mixed).weight);
}

TEST(TextDrawing, RightToLeftLineDrawsItsFirstCharacterRightmost) {
  // Hebrew alef then a Latin-free line: the first character's glyph is at the right end.
  const Drawn d = drawText(600, 300, "\xD7\x90\xD7\x91\xD7\x92", {"DejaVu Sans", "10", "100", "0"});
  ASSERT_TRUE(d.plan.line.rightToLeft);
  const std::vector<LineGlyph>& glyphs = d.plan.line.glyphs;
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_EQ(glyphs.back().cluster, 0u);
  EXPECT_GT(glyphs.back().penX26_6, glyphs.front().penX26_6);
}

TEST(TextDrawing, NothingDrawnWithoutADrawableSizeOrText) {
  struct Case {
    const char* size;
    Status outcome;
  } cases[] = {{"0", Error::sizeNotDrawable},
               {"-12", Error::sizeNotDrawable},
               {"4000", Error::sizeNotDrawable},  // 33000 pixels: no 16.16 value
               {"3971", Status()}};
  for (const Case& c : cases) {
    const Drawn d = drawText(100, 100, "X", {"DejaVu Sans", c.size, "100", "0"});
    EXPECT_EQ(d.plan.outcome, c.outcome) << c.size;
    EXPECT_EQ(d.layers, c.outcome.ok() ? 1u : 0u) << c.size;
  }

  const TextPlan empty = planTextWatermark(100, 100, "", test::textEntry({}));
  EXPECT_EQ(empty.outcome, Status(Error::textEmpty));
  GrayCanvas canvas = createGrayCanvas(100, 100).value();
  drawTextPlan(canvas, empty);
  EXPECT_TRUE(canvas.layers.empty());
}

TEST(TextDrawing, AngleBeyondSixteenSixteenTurnsByTheAngleModulo360) {
  const Drawn d = drawText(600, 600, "HEH", {"DejaVu Sans", "10", "100", "32813"});
  ASSERT_TRUE(d.plan.draws());
  EXPECT_TRUE(d.plan.rotation.reduced);
  EXPECT_EQ(d.plan.rotation.degrees, 53.0);
  EXPECT_DOUBLE_EQ(d.plan.theta, 32813 * 3.14 / 180);  // the origin keeps the angle as given
  const Drawn same = drawText(600, 600, "HEH", {"DejaVu Sans", "10", "100", "53"});
  // Same turn; only the origin differs (cos and sin of 32813 x 3.14 / 180 against 53 x ...).
  EXPECT_NEAR(inkOf(d).weight, inkOf(same).weight, 0.01 * inkOf(same).weight);
}

TEST(TextDrawing, HugeTextStaysBounded) {
  std::string text;
  for (int i = 0; i < 100000 / 13; ++i) text += "CONFIDENTIAL ";
  const Drawn d = drawText(2000, 2000, text, {"DejaVu Sans", "10", "100", "45"});
  ASSERT_TRUE(d.plan.draws());
  EXPECT_GT(d.plan.line.glyphs.size(), 99000u);
  const LineOutline outline = buildLineOutline(d.plan.line, {d.plan.origin.x, d.plan.origin.y, 45},
                                               false, LinePage{2000, 2000, 2000, 2000, {}}, 0);
  EXPECT_LT(outline.glyphs.size(), 200u);  // only what reaches the page
  EXPECT_GT(outline.glyphsCulled, 99000u);
  EXPECT_GT(inkOf(d).pixels, 10000);

  // Many different characters, some that no font has: each is looked up once.
  std::string mixed;
  for (char32_t c = 0x4E00; c < 0x4E00 + 20000; ++c) {
    mixed += static_cast<char>(0xE0 | (c >> 12));
    mixed += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    mixed += static_cast<char>(0x80 | (c & 0x3F));
    mixed += "\xEE\x80\x80";  // U+E000, private use
  }
  const Drawn m = drawText(1000, 1000, mixed, {"DejaVu Sans", "10", "100", "0"});
  ASSERT_TRUE(m.plan.draws());
  EXPECT_EQ(m.plan.line.charactersWithoutFace, 20000u);
  EXPECT_GT(inkOf(m).pixels, 1000);
}

// At another resolution the line is drawn from its outlines at that resolution: the same size
// and place on paper, never a 600 dpi drawing resampled. Scale 1 is the 600 dpi page itself.
TEST(TextDrawing, DeviceScaleDrawsTheSameLineAtAnotherResolution) {
  const Drawn at600 = drawText(1200, 900, "HEH", {"DejaVu Sans", "30", "100", "30", "5", "-3"});
  ASSERT_TRUE(at600.plan.draws());
  const Ink ink600 = inkOf(at600);
  struct Case {
    double sx;
    double sy;
  } cases[] = {{1.0, 1.0}, {0.5, 0.5}, {2.0, 2.0}, {1.0, 0.5}};
  for (const Case& c : cases) {
    const auto width = static_cast<std::int32_t>(1200 * c.sx);
    const auto height = static_cast<std::int32_t>(900 * c.sy);
    GrayCanvas canvas = createGrayCanvas(width, height).value();
    drawTextPlan(canvas, at600.plan, DeviceScale{c.sx, c.sy});
    Drawn device;
    device.width = width;
    device.height = height;
    device.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    ASSERT_TRUE(test::renderWholePage(canvas, device.pixels.data()).ok());
    if (c.sx == 1.0 && c.sy == 1.0) {
      EXPECT_TRUE(device.pixels == at600.pixels);
      continue;
    }
    const Ink ink = inkOf(device);
    // The centre of the ink and its extent, brought back to 600 dpi, land where they did.
    EXPECT_NEAR(ink.centroidX / c.sx, ink600.centroidX, 1.5) << c.sx << " x " << c.sy;
    EXPECT_NEAR(ink.centroidY / c.sy, ink600.centroidY, 1.5) << c.sx << " x " << c.sy;
    EXPECT_NEAR(ink.minCol / c.sx, ink600.minCol, 2.5 / c.sx);
    EXPECT_NEAR((ink.maxCol + 1) / c.sx, ink600.maxCol + 1, 2.5 / c.sx);
    EXPECT_NEAR(ink.minRow / c.sy, ink600.minRow, 2.5 / c.sy);
    EXPECT_NEAR((ink.maxRow + 1) / c.sy, ink600.maxRow + 1, 2.5 / c.sy);
    // The same amount of ink on paper.
    EXPECT_NEAR(ink.weight / (c.sx * c.sy), ink600.weight, 0.02 * ink600.weight);
    EXPECT_EQ(ink.darkest, 0);
  }
}

TEST(TextDrawing, PlanHoldsTheDecisions) {
  const Drawn d = drawText(800, 600, "HEH", {"No Such Font 42", "48", "25", "45"});
  EXPECT_TRUE(d.plan.font.substitute);
  EXPECT_EQ(d.plan.size.pixels, 396);
  EXPECT_EQ(d.plan.size.fixed.value, 25952256);
  EXPECT_EQ(d.plan.grayByte, 128);
  EXPECT_TRUE(d.plan.draws());
  EXPECT_TRUE(d.plan.style.given(StyleField::angle));
  EXPECT_FALSE(d.plan.style.given(StyleField::italic));
}

}  // namespace
}  // namespace wm

namespace wm {
namespace {

// The bundled examples: every entry draws, in the face it names.
TEST(TextExamples, EveryEntryDrawsInItsFont) {
  const std::string path = std::string(WM_SOURCE_DIR) + "/examples/text-watermarks.plist";
  const SettingsFile settings = loadSettingsFile(path);
  ASSERT_TRUE(settings.present()) << settings.status.failure().words();
  struct Case {
    const char* key;
    const char* file;
    int angle;
    bool outline;
  } cases[] = {
      {"CONFIDENTIAL", "DejaVuSans-Bold.ttf", 45, false},
      {"DRAFT", "LiberationSerif-Bold.ttf", 30, true},
      {"\xD8\xB3\xD8\xB1\xD9\x8A \xD9\x84\xD9\x84\xD8\xBA\xD8\xA7\xD9\x8A\xD8\xA9",
       "DejaVuSans.ttf", 0, false},
      {"\xE6\x9C\xBA\xE5\xAF\x86\xE6\x96\x87\xE4\xBB\xB6", "DroidSansFallbackFull.ttf", 45, false},
      {"COPY", "LiberationSans-BoldItalic.ttf", -30, false},
      {"SAMPLE", "DejaVuSerif-Italic.ttf", 90, false},
  };
  EXPECT_EQ(settings.entries.size(), std::size(cases));
  for (const Case& c : cases) {
    const SettingsEntry* entry = findEntry(settings, c.key);
    ASSERT_NE(entry, nullptr) << c.key;
    const TextPlan plan = planTextWatermark(4960.0f, 7016.0f, c.key, *entry);
    ASSERT_TRUE(plan.draws()) << c.key << ": " << plan.outcome.failure().words();
    EXPECT_FALSE(plan.font.substitute) << c.key;
    EXPECT_EQ(fileName(plan.line.faces.at(0).choice.face.file), c.file) << c.key;
    EXPECT_EQ(plan.line.faces.size(), 1u) << c.key;  // no character needs another face
    EXPECT_EQ(plan.style.style.angle, c.angle) << c.key;
    EXPECT_EQ(plan.style.style.outline, c.outline) << c.key;
  }
  const TextPlan arabic =
      planTextWatermark(4960.0f, 7016.0f, cases[2].key, *findEntry(settings, cases[2].key));
  EXPECT_TRUE(arabic.line.rightToLeft);
}

}  // namespace
}  // namespace wm
