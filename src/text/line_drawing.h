// Drawing the laid-out line: every visible glyph's outline is placed along the line, slanted
// when italic is synthesised, turned about the line's origin and moved onto the page, all into
// one outline; the canvas layer fills (or strokes) that outline band by band in the gray.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "canvas/band.h"
#include "canvas/device_units.h"
#include "canvas/gray_canvas.h"
#include "platform/fonts/vector_path.h"
#include "text/line_layout.h"

namespace wm {

// Where the line goes on the page: its origin (the left end of its baseline) and its rotation,
// counter-clockwise about the origin, y up.
struct LinePlacement {
  double originX = 0;
  double originY = 0;
  double rotationDegrees = 0;
};

// The page the line is drawn on: at 600 dpi, where the placement rules put the line, and as the
// device raster holds it. At scale 1 the device page is the 600 dpi page.
struct LinePage {
  double width = 0;
  double height = 0;
  std::int32_t deviceWidth = 0;
  std::int32_t deviceHeight = 0;
  DeviceScale scale;
};

// The glyphs of the line in device page coordinates (y up), each a slice of one shared path.
struct LineOutline {
  struct Glyph {
    std::uint32_t firstPoint = 0;
    std::uint32_t pointCount = 0;
    std::uint32_t firstContour = 0;
    std::uint32_t contourCount = 0;
    PathBox box;
  };
  VectorPath path;
  std::vector<Glyph> glyphs;
  PathBox box;  // of all glyphs
  std::int32_t pageWidth = 0;
  std::int32_t pageHeight = 0;
  std::uint8_t gray = 0;
  // Most points filled in one pass; a band needing more is filled in parts whose coverage is
  // summed (capped) before blending. Tests lower it to exercise that path.
  std::size_t pointsPerFill = kMaxPathPoints;
  std::size_t glyphsCulled = 0;  // glyphs that could not touch the page
};

// The outline of `layout` placed on `page`. With `stroke` each glyph contour becomes a line one
// pixel wide at 600 dpi. Outlines are placed and stroked at 600 dpi, then scaled to the device,
// so that the line has the same size on paper at any resolution. Glyphs that cannot reach the
// page are skipped before their outlines are loaded.
LineOutline buildLineOutline(const LineLayout& layout, const LinePlacement& placement, bool stroke,
                             const LinePage& page, std::uint8_t gray);

// The line as glyph shapes drawn where they are placed, for drawing that keeps each glyph a
// vector shape of its own and places it on any number of lines (the PDF step). A shape is the
// glyph's outline as the line draws it (emboldened, slanted when italic is synthesised, stroked
// one pixel wide at 600 dpi when `stroke`), in pixels at 600 dpi with its pen position at (0, 0),
// not turned; each placed glyph is its shape turned by the line's rotation about (0, 0), then
// moved to its pen position on the page (y up).
struct GlyphShapeKey {
  const void* face = nullptr;
  std::uint32_t glyph = 0;
  double slant = 0;
  double emboldenBy = 0;
  bool stroke = false;
  bool operator==(const GlyphShapeKey&) const = default;
};
struct PlacedLineGlyph {
  std::size_t shape = 0;  // into LineShapes::shapes
  double x = 0;           // the glyph's pen position on the 600 dpi page
  double y = 0;
};
struct LineShapes {
  std::vector<GlyphShapeKey> keys;  // one per shape: the same key is the same shape
  std::vector<VectorPath> shapes;
  std::vector<PlacedLineGlyph> glyphs;  // those that can reach the page, left to right
  double rotationDegrees = 0;
};
LineShapes lineShapes(const LineLayout& layout, const LinePlacement& placement, bool stroke,
                      double pageWidth, double pageHeight);

// Where the whole line puts ink on the 600 dpi page (y up): the box of every glyph's outline as
// drawing places it (stroked when `stroke`), on the page or not. Empty when nothing has ink.
PathBox lineInk(const LineLayout& layout, const LinePlacement& placement, bool stroke);

// Paints the part of `outline` inside `band`: the coverage of the whole line is combined, then
// blended toward the outline's gray, so overlapping glyphs are never darker than the gray. Fails
// as filling fails (the rasteriser refused a shape: memory), the band then incomplete.
Status paintLineOutline(const LineOutline& outline, const Band& band);

// Registers the outline as one layer over the rows it covers; nothing for an empty outline.
void addLineLayer(GrayCanvas& canvas, std::shared_ptr<const LineOutline> outline);

}  // namespace wm
