/*
 * Turns a laid-out line of text into outlines and paints them in gray, band by band.
 * buildLineOutline places the glyphs on the 600 dpi page, drops those that miss it, strokes them
 * if asked and scales the result to the device page. addLineLayer then registers that outline with
 * a canvas, and paintLineOutline fills the part that meets a given band. lineShapes and lineInk
 * start from the same GlyphPlacer but give reusable shapes with pen positions, and the line's
 * bounding box. Page coordinates run upwards while band rows run downwards, so the painting code
 * flips between them.
 */
#include "text/line_drawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <utility>

namespace wm {

namespace {

// Pixels of slack around boxes: anti-aliased edges and rounding to 1/64 pixel.
constexpr double kMargin = 2.0;
// Half the width of an outline stroke: one pixel wide at 600 dpi.
constexpr double kStrokeRadius = 0.5;

// Edges that just touch count as meeting; an empty box meets nothing, whatever its coordinates
// hold.
bool boxMeets(const PathBox& box, double minX, double minY, double maxX, double maxY) {
  return !box.empty && box.maxX >= minX && box.minX <= maxX && box.maxY >= minY && box.minY <= maxY;
}

void growBox(PathBox& box, const PathBox& more) {
  // The coordinates of an empty box mean nothing here, so they must not enter the minimum and
  // maximum below.
  if (more.empty) return;
  if (box.empty) {
    box = more;
    return;
  }
  box.minX = std::min(box.minX, more.minX);
  box.minY = std::min(box.minY, more.minY);
  box.maxX = std::max(box.maxX, more.maxX);
  box.maxY = std::max(box.maxY, more.maxY);
}

void appendGlyph(const VectorPath& glyph, LineOutline& outline) {
  LineOutline::Glyph slice;
  slice.firstPoint = static_cast<std::uint32_t>(outline.path.points.size());
  slice.pointCount = static_cast<std::uint32_t>(glyph.points.size());
  slice.firstContour = static_cast<std::uint32_t>(outline.path.contourEnds.size());
  slice.contourCount = static_cast<std::uint32_t>(glyph.contourEnds.size());
  slice.box = pathBox(glyph);
  outline.path.points.insert(outline.path.points.end(), glyph.points.begin(), glyph.points.end());
  for (const std::uint32_t end : glyph.contourEnds) {
    // Contour ends count from the start of the shared path. With 10 points already stored, a
    // glyph's ends 4 and 8 become 14 and 18; gatherGlyphs undoes this shift.
    outline.path.contourEnds.push_back(slice.firstPoint + end);
  }
  growBox(outline.box, slice.box);
  outline.glyphs.push_back(slice);
}

// Copies glyph slices into one path whose contour ends count from its own start.
void gatherGlyphs(const LineOutline& outline, const std::vector<std::size_t>& which,
                  VectorPath& into) {
  into.points.clear();
  into.contourEnds.clear();
  for (const std::size_t index : which) {
    const LineOutline::Glyph& glyph = outline.glyphs[index];
    const auto base = static_cast<std::uint32_t>(into.points.size());
    const auto first = outline.path.points.begin() + glyph.firstPoint;
    into.points.insert(into.points.end(), first, first + glyph.pointCount);
    for (std::uint32_t c = 0; c < glyph.contourCount; ++c) {
      const std::uint32_t end = outline.path.contourEnds[glyph.firstContour + c];
      // Rebases the end from the shared path to the gathered one: a glyph starting at point 10
      // with an end at 14, gathered after 6 other points, gets 6 + (14 - 10) = 10.
      into.contourEnds.push_back(base + (end - glyph.firstPoint));
    }
  }
}

// Places the glyphs of a line along its baseline, turned about its origin, on the 600 dpi page.
class GlyphPlacer {
 public:
  GlyphPlacer(const LineLayout& layout, const LinePlacement& placement)
      : layout_(layout), placement_(placement) {
    const double radians = placement.rotationDegrees * std::numbers::pi / 180.0;
    c_ = std::cos(radians);
    s_ = std::sin(radians);
  }

  // The pen position of `glyph` on the page.
  void penOf(const LineGlyph& glyph, double& x, double& y, double& gx, double& gy) const {
    // Layout positions are in 1/64 pixel, so 96 becomes 1.5. gx and gy stay unturned along the
    // baseline, and x and y are the same point after the turn about the origin.
    gx = static_cast<double>(glyph.penX26_6 + glyph.xOffset26_6) / 64.0;
    gy = static_cast<double>(glyph.penY26_6 + glyph.yOffset26_6) / 64.0;
    x = placement_.originX + c_ * gx - s_ * gy;
    y = placement_.originY + s_ * gx + c_ * gy;
  }

  // How far any of the face's glyphs reaches from its pen position.
  double reachOf(const LineGlyph& glyph) const {
    const LineFace& face = layout_.faces[glyph.faceSlot];
    // Works as a radius, so it holds at any rotation. Slanting moves a point sideways by slant
    // times its height, which adds at most that share of the reach.
    return faceReach(*face.face) * (1.0 + std::fabs(face.slant)) + face.emboldenBy + kMargin;
  }

  // The glyph's outline in glyph space, loaded once; null when it has none to draw.
  const VectorPath* outlineOf(const LineGlyph& glyph) {
    const LineFace& face = layout_.faces[glyph.faceSlot];
    // The face slot fills the upper 32 bits and the glyph number the lower, so equal glyph numbers
    // in two faces do not collide: slot 1, glyph 5 gives 0x100000005.
    const std::uint64_t key = static_cast<std::uint64_t>(glyph.faceSlot) << 32 | glyph.glyph;
    auto found = loaded_.find(key);
    if (found == loaded_.end()) {
      // A failed or empty outline is stored too, so a repeated glyph does not load it again.
      // Pointers handed out below survive later insertions, because unordered_map does not move
      // its elements when it grows.
      found = loaded_.emplace(key, glyphOutline(*face.face, glyph.glyph, face.emboldenBy)).first;
    }
    const GlyphOutline& source = found->second;
    if (!source.status.ok() || source.path.points.empty()) return nullptr;
    return &source.path;
  }

  // The glyph's outline as the line draws it but not yet turned or moved: slanted when italic is
  // synthesised, its pen position at (0, 0). False when it has none to draw.
  bool shape(const LineGlyph& glyph, VectorPath& shaped) {
    const VectorPath* source = outlineOf(glyph);
    if (source == nullptr) return false;
    const double slant = layout_.faces[glyph.faceSlot].slant;
    // Works on a copy, since the cached outline must stay unslanted for the next use of the same
    // glyph.
    shaped = *source;
    for (PathPoint& p : shaped.points) p.x += slant * p.y;
    return true;
  }

  // The glyph's outline placed on the page into `placed`; false when it has none to draw.
  bool place(const LineGlyph& glyph, VectorPath& placed) {
    const LineFace& face = layout_.faces[glyph.faceSlot];
    const VectorPath* source = outlineOf(glyph);
    if (source == nullptr) return false;
    double px = 0, py = 0, gx = 0, gy = 0;
    penOf(glyph, px, py, gx, gy);
    const double ox = placement_.originX;
    const double oy = placement_.originY;
    placed.points.resize(source->points.size());
    placed.contourEnds = source->contourEnds;
    for (std::size_t i = 0; i < source->points.size(); ++i) {
      const PathPoint& p = source->points[i];
      // The order matters: slant in glyph space, then shift to the pen, then turn about the line's
      // origin. At 90 degrees a point at (10, 0) along the baseline lands 10 pixels above the
      // origin.
      const double x = p.x + face.slant * p.y + gx;
      const double y = p.y + gy;
      placed.points[i] = PathPoint{ox + c_ * x - s_ * y, oy + s_ * x + c_ * y, p.kind};
    }
    return true;
  }

 private:
  const LineLayout& layout_;
  LinePlacement placement_;
  double c_ = 1;
  double s_ = 0;
  // Outlines in glyph space, loaded once per face and glyph.
  std::unordered_map<std::uint64_t, GlyphOutline> loaded_;
};

// Moves a path placed on the 600 dpi page onto the device page.
void toDevice(VectorPath& path, const LinePage& page) {
  if (page.scale.identity() && page.deviceHeight == page.height) return;
  const double top = static_cast<double>(page.deviceHeight);
  for (PathPoint& p : path.points) {
    p.x *= page.scale.x;
    // Heights are scaled from the top edge, so the tops of both pages coincide. With height 1000,
    // deviceHeight 500 and scale 0.5, y = 800 lies 200 below the top and becomes 500 - 100 = 400.
    p.y = top - (page.height - p.y) * page.scale.y;
  }
}

}  // namespace

LineOutline buildLineOutline(const LineLayout& layout, const LinePlacement& placement, bool stroke,
                             const LinePage& page, std::uint8_t gray) {
  LineOutline outline;
  outline.pageWidth = page.deviceWidth;
  outline.pageHeight = page.deviceHeight;
  outline.gray = gray;
  // A failed layout gives an outline without glyphs but with its page size and gray set; painting
  // it does nothing and succeeds.
  if (!layout.status.ok()) return outline;

  const double width = page.width;
  const double height = page.height;
  GlyphPlacer placer(layout, placement);
  VectorPath placed;
  VectorPath stroked;

  for (const LineGlyph& glyph : layout.glyphs) {
    double px = 0, py = 0, gx = 0, gy = 0;
    placer.penOf(glyph, px, py, gx, gy);
    const double reach = placer.reachOf(glyph);
    // A cheap test from the pen position alone, made before the outline is loaded. The exact box
    // is tested after placing, for glyphs whose reach touches the page but whose ink does not.
    if (px + reach < 0 || px - reach > width || py + reach < 0 || py - reach > height) {
      ++outline.glyphsCulled;
      continue;
    }
    if (!placer.place(glyph, placed)) continue;
    if (!boxMeets(pathBox(placed), -kMargin, -kMargin, width + kMargin, height + kMargin)) {
      ++outline.glyphsCulled;
      continue;
    }
    if (stroke) {
      // The stroke is made before the move to the device page, so its width is in 600 dpi pixels
      // and scales with the page. A glyph whose stroke fails is left out without being counted as
      // culled.
      if (!strokePath(placed, kStrokeRadius, stroked).ok()) continue;
      toDevice(stroked, page);
      appendGlyph(stroked, outline);
    } else {
      toDevice(placed, page);
      appendGlyph(placed, outline);
    }
  }
  return outline;
}

LineShapes lineShapes(const LineLayout& layout, const LinePlacement& placement, bool stroke,
                      double pageWidth, double pageHeight) {
  LineShapes out;
  out.rotationDegrees = placement.rotationDegrees;
  if (!layout.status.ok()) return out;
  GlyphPlacer placer(layout, placement);
  VectorPath placed;
  VectorPath shaped;
  for (const LineGlyph& glyph : layout.glyphs) {
    double px = 0, py = 0, gx = 0, gy = 0;
    placer.penOf(glyph, px, py, gx, gy);
    const double reach = placer.reachOf(glyph);
    if (px + reach < 0 || px - reach > pageWidth || py + reach < 0 || py - reach > pageHeight) {
      continue;
    }
    if (!placer.place(glyph, placed)) continue;
    if (!boxMeets(pathBox(placed), -kMargin, -kMargin, pageWidth + kMargin, pageHeight + kMargin)) {
      continue;
    }
    const LineFace& face = layout.faces[glyph.faceSlot];
    // The key holds what changes the shape before it is turned or moved, so two uses of one glyph
    // in the same style share a shape and differ in pen position alone.
    const GlyphShapeKey key{face.face.get(), glyph.glyph, face.slant, face.emboldenBy, stroke};
    auto known = std::find(out.keys.begin(), out.keys.end(), key);
    if (known == out.keys.end()) {
      // The shape is neither turned nor moved; whoever draws it has to apply rotationDegrees and
      // the pen position stored with the glyph.
      if (!placer.shape(glyph, shaped)) continue;
      if (stroke) {
        VectorPath ring;
        if (!strokePath(shaped, kStrokeRadius, ring).ok()) continue;
        shaped = std::move(ring);
      }
      // Keys and shapes grow together, after the last step that can fail, so one index serves both
      // lists.
      out.keys.push_back(key);
      out.shapes.push_back(shaped);
      known = out.keys.end() - 1;
    }
    out.glyphs.push_back({static_cast<std::size_t>(known - out.keys.begin()), px, py});
  }
  return out;
}

// Measures the line in 600 dpi page coordinates without dropping glyphs that lie off the page, so
// the box can reach beyond it. The stroke is not built: half its width is added on the four sides
// instead.
PathBox lineInk(const LineLayout& layout, const LinePlacement& placement, bool stroke) {
  PathBox ink;
  if (!layout.status.ok()) return ink;
  GlyphPlacer placer(layout, placement);
  VectorPath placed;
  for (const LineGlyph& glyph : layout.glyphs) {
    if (!placer.place(glyph, placed)) continue;
    growBox(ink, pathBox(placed));
  }
  if (stroke && !ink.empty) {
    ink.minX -= kStrokeRadius;
    ink.minY -= kStrokeRadius;
    ink.maxX += kStrokeRadius;
    ink.maxY += kStrokeRadius;
  }
  return ink;
}

Status paintLineOutline(const LineOutline& outline, const Band& band) {
  if (band.rowCount <= 0 || band.colCount <= 0 || outline.glyphs.empty()) return {};
  // The band's rectangle in page coordinates (y up).
  const double left = band.firstCol;
  const double right = static_cast<double>(band.endCol());
  // Rows count down from the top and y counts up from the bottom: on a page 1000 high, rows 100 up
  // to 200 span y from 800 to 900.
  const double bottom = static_cast<double>(outline.pageHeight) - band.endRow();
  const double top = static_cast<double>(outline.pageHeight) - band.firstRow;

  std::vector<std::size_t> inBand;
  std::size_t points = 0;
  std::size_t contours = 0;
  for (std::size_t i = 0; i < outline.glyphs.size(); ++i) {
    const LineOutline::Glyph& glyph = outline.glyphs[i];
    if (!boxMeets(glyph.box, left - kMargin, bottom - kMargin, right + kMargin, top + kMargin)) {
      continue;
    }
    inBand.push_back(i);
    points += glyph.pointCount;
    contours += glyph.contourCount;
  }
  if (inBand.empty()) return {};

  const std::uint8_t gray = outline.gray;
  const std::int32_t endRow = band.endRow();
  const std::int32_t firstCol = band.firstCol;
  // The same limit applies to points and to contours, and is kept between 1 and kMaxPathPoints.
  const std::size_t limit = std::clamp<std::size_t>(outline.pointsPerFill, 1, kMaxPathPoints);
  VectorPath part;

  if (points <= limit && contours <= limit) {
    // One fill covers the band: each pixel's coverage comes once, already combined.
    gatherGlyphs(outline, inBand, part);
    return fillPath(
        part, left, bottom, band.colCount, band.rowCount,
        [&](std::int32_t y, std::int32_t x, std::int32_t length, std::uint8_t coverage) {
          // The fill's y = 0 is the bottom row of the band, hence endRow - 1 - y.
          blendCoverageSpan(band, endRow - 1 - y, firstCol + x, length, coverage, gray);
        });
  }

  // Several fills: sum their coverage per pixel (capped at full), then blend once.
  const auto stride = static_cast<std::size_t>(band.colCount);
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(band.rowCount) * stride, 0);
  const auto accumulate = [&](std::int32_t y, std::int32_t x, std::int32_t length,
                              std::uint8_t cover) {
    const auto row = static_cast<std::size_t>(band.rowCount - 1 - y);
    std::uint8_t* cell = coverage.data() + row * stride + static_cast<std::size_t>(x);
    for (std::int32_t k = 0; k < length; ++k) {
      // The sum is made in int and capped before the cast, as 200 + 100 would otherwise wrap to 44
      // in a byte.
      cell[k] = static_cast<std::uint8_t>(std::min(255, cell[k] + cover));
    }
  };
  std::vector<std::size_t> chunk;
  std::size_t chunkPoints = 0;
  std::size_t chunkContours = 0;
  const auto flush = [&]() -> Status {
    if (chunk.empty()) return {};
    gatherGlyphs(outline, chunk, part);
    Status filled = fillPath(part, left, bottom, band.colCount, band.rowCount, accumulate);
    chunk.clear();
    chunkPoints = 0;
    chunkContours = 0;
    return filled;
  };
  for (const std::size_t index : inBand) {
    const LineOutline::Glyph& glyph = outline.glyphs[index];
    // The chunk is flushed before the glyph that would pass a limit, and glyphs are not split. One
    // that is over the limit alone gets a fill of its own; if the chunk is empty at that moment,
    // flush does nothing.
    if (chunkPoints + glyph.pointCount > limit || chunkContours + glyph.contourCount > limit) {
      if (Status filled = flush(); !filled) return filled;
    }
    chunk.push_back(index);
    chunkPoints += glyph.pointCount;
    chunkContours += glyph.contourCount;
  }
  // Fills what the loop left in the last chunk. Blending starts after this, so a failed fill in
  // this branch returns with the band untouched.
  if (Status filled = flush(); !filled) return filled;

  for (std::int32_t r = 0; r < band.rowCount; ++r) {
    const std::uint8_t* row = coverage.data() + static_cast<std::size_t>(r) * stride;
    std::int32_t x = 0;
    while (x < band.colCount) {
      const std::uint8_t value = row[x];
      // Joins neighbouring pixels of equal coverage into one span: 0 0 90 90 255 gives a skipped
      // run, a span of 2 and a span of 1.
      std::int32_t end = x + 1;
      while (end < band.colCount && row[end] == value) ++end;
      if (value != 0) {
        blendCoverageSpan(band, band.firstRow + r, firstCol + x, end - x, value, gray);
      }
      x = end;
    }
  }
  return {};
}

void addLineLayer(GrayCanvas& canvas, std::shared_ptr<const LineOutline> outline) {
  if (!outline || outline->glyphs.empty() || outline->box.empty) return;
  const double height = outline->pageHeight;
  // Rows are clipped to the page by addLayer; clamp first so the conversion cannot overflow.
  const double first = std::clamp(std::floor(height - outline->box.maxY - kMargin), -1.0, height);
  // The end row is exclusive and comes from the lowest ink. On a page 1000 high, ink from y = 850
  // to 900 gives rows 98 up to 152, the margin of 2 included.
  const double end = std::clamp(std::ceil(height - outline->box.minY + kMargin), -1.0, height);
  const auto firstRow = static_cast<std::int32_t>(first);
  const auto endRow = static_cast<std::int32_t>(end);
  const double width = canvas.width;
  const auto firstCol =
      static_cast<std::int32_t>(std::clamp(std::floor(outline->box.minX - kMargin), -1.0, width));
  const auto endCol =
      static_cast<std::int32_t>(std::clamp(std::ceil(outline->box.maxX + kMargin), -1.0, width));
  // The lambda shares ownership, so the outline lives as long as the layer's paint function.
  // Capturing it empties the local pointer, which is why the rows and columns are worked out
  // beforehand.
  addLayer(
      canvas, firstRow, endRow,
      [outline = std::move(outline)](const Band& band) { return paintLineOutline(*outline, band); },
      firstCol, endCol);
}

}  // namespace wm
