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
// Half the width of an outline stroke: one device pixel wide.
constexpr double kStrokeRadius = 0.5;

bool boxMeets(const PathBox& box, double minX, double minY, double maxX, double maxY) {
  return !box.empty && box.maxX >= minX && box.minX <= maxX && box.maxY >= minY && box.minY <= maxY;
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
    outline.path.contourEnds.push_back(slice.firstPoint + end);
  }
  if (outline.box.empty) {
    outline.box = slice.box;
  } else {
    outline.box.minX = std::min(outline.box.minX, slice.box.minX);
    outline.box.minY = std::min(outline.box.minY, slice.box.minY);
    outline.box.maxX = std::max(outline.box.maxX, slice.box.maxX);
    outline.box.maxY = std::max(outline.box.maxY, slice.box.maxY);
  }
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
      into.contourEnds.push_back(base + (end - glyph.firstPoint));
    }
  }
}

}  // namespace

LineOutline buildLineOutline(const LineLayout& layout, const LinePlacement& placement, bool stroke,
                             std::int32_t pageWidth, std::int32_t pageHeight, std::uint8_t gray) {
  LineOutline outline;
  outline.pageWidth = pageWidth;
  outline.pageHeight = pageHeight;
  outline.gray = gray;
  if (layout.status != LayoutStatus::ok) return outline;

  const double radians = placement.rotationDegrees * std::numbers::pi / 180.0;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  const double ox = placement.originX;
  const double oy = placement.originY;
  const double width = pageWidth;
  const double height = pageHeight;

  // Outlines in glyph space, loaded once per face and glyph.
  std::unordered_map<std::uint64_t, GlyphOutline> loaded;
  VectorPath placed;
  VectorPath stroked;

  for (const LineGlyph& glyph : layout.glyphs) {
    const LineFace& face = layout.faces[glyph.faceSlot];
    const double gx = static_cast<double>(glyph.penX26_6 + glyph.xOffset26_6) / 64.0;
    const double gy = static_cast<double>(glyph.penY26_6 + glyph.yOffset26_6) / 64.0;
    const double px = ox + c * gx - s * gy;
    const double py = oy + s * gx + c * gy;
    const double reach =
        faceReach(*face.face) * (1.0 + std::fabs(face.slant)) + face.emboldenBy + kMargin;
    if (px + reach < 0 || px - reach > width || py + reach < 0 || py - reach > height) {
      ++outline.glyphsCulled;
      continue;
    }

    const std::uint64_t key = static_cast<std::uint64_t>(glyph.faceSlot) << 32 | glyph.glyph;
    auto found = loaded.find(key);
    if (found == loaded.end()) {
      found = loaded.emplace(key, glyphOutline(*face.face, glyph.glyph, face.emboldenBy)).first;
    }
    const GlyphOutline& source = found->second;
    if (source.status != GlyphStatus::ok) continue;

    placed.points.resize(source.path.points.size());
    placed.contourEnds = source.path.contourEnds;
    for (std::size_t i = 0; i < source.path.points.size(); ++i) {
      const PathPoint& p = source.path.points[i];
      const double x = p.x + face.slant * p.y + gx;
      const double y = p.y + gy;
      placed.points[i] = PathPoint{ox + c * x - s * y, oy + s * x + c * y, p.kind};
    }
    if (!boxMeets(pathBox(placed), -kMargin, -kMargin, width + kMargin, height + kMargin)) {
      ++outline.glyphsCulled;
      continue;
    }
    if (stroke) {
      if (strokePath(placed, kStrokeRadius, stroked) != PathStatus::ok) continue;
      appendGlyph(stroked, outline);
    } else {
      appendGlyph(placed, outline);
    }
  }
  return outline;
}

void paintLineOutline(const LineOutline& outline, const Band& band) {
  if (band.rowCount <= 0 || band.colCount <= 0 || outline.glyphs.empty()) return;
  // The band's rectangle in page coordinates (y up).
  const double left = band.firstCol;
  const double right = static_cast<double>(band.endCol());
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
  if (inBand.empty()) return;

  const std::uint8_t gray = outline.gray;
  const std::int32_t endRow = band.endRow();
  const std::int32_t firstCol = band.firstCol;
  const std::size_t limit = std::clamp<std::size_t>(outline.pointsPerFill, 1, kMaxPathPoints);
  VectorPath part;

  if (points <= limit && contours <= limit) {
    // One fill covers the band: each pixel's coverage comes once, already combined.
    gatherGlyphs(outline, inBand, part);
    fillPath(part, left, bottom, band.colCount, band.rowCount,
             [&](std::int32_t y, std::int32_t x, std::int32_t length, std::uint8_t coverage) {
               blendCoverageSpan(band, endRow - 1 - y, firstCol + x, length, coverage, gray);
             });
    return;
  }

  // Several fills: sum their coverage per pixel (capped at full), then blend once.
  const auto stride = static_cast<std::size_t>(band.colCount);
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(band.rowCount) * stride, 0);
  const auto accumulate = [&](std::int32_t y, std::int32_t x, std::int32_t length,
                              std::uint8_t cover) {
    const auto row = static_cast<std::size_t>(band.rowCount - 1 - y);
    std::uint8_t* cell = coverage.data() + row * stride + static_cast<std::size_t>(x);
    for (std::int32_t k = 0; k < length; ++k) {
      cell[k] = static_cast<std::uint8_t>(std::min(255, cell[k] + cover));
    }
  };
  std::vector<std::size_t> chunk;
  std::size_t chunkPoints = 0;
  std::size_t chunkContours = 0;
  const auto flush = [&] {
    if (chunk.empty()) return;
    gatherGlyphs(outline, chunk, part);
    fillPath(part, left, bottom, band.colCount, band.rowCount, accumulate);
    chunk.clear();
    chunkPoints = 0;
    chunkContours = 0;
  };
  for (const std::size_t index : inBand) {
    const LineOutline::Glyph& glyph = outline.glyphs[index];
    if (chunkPoints + glyph.pointCount > limit || chunkContours + glyph.contourCount > limit) {
      flush();
    }
    chunk.push_back(index);
    chunkPoints += glyph.pointCount;
    chunkContours += glyph.contourCount;
  }
  flush();

  for (std::int32_t r = 0; r < band.rowCount; ++r) {
    const std::uint8_t* row = coverage.data() + static_cast<std::size_t>(r) * stride;
    std::int32_t x = 0;
    while (x < band.colCount) {
      const std::uint8_t value = row[x];
      std::int32_t end = x + 1;
      while (end < band.colCount && row[end] == value) ++end;
      if (value != 0) {
        blendCoverageSpan(band, band.firstRow + r, firstCol + x, end - x, value, gray);
      }
      x = end;
    }
  }
}

void addLineLayer(GrayCanvas& canvas, std::shared_ptr<const LineOutline> outline) {
  if (!outline || outline->glyphs.empty() || outline->box.empty) return;
  const double height = outline->pageHeight;
  // Rows are clipped to the page by addLayer; clamp first so the conversion cannot overflow.
  const double first = std::clamp(std::floor(height - outline->box.maxY - kMargin), -1.0, height);
  const double end = std::clamp(std::ceil(height - outline->box.minY + kMargin), -1.0, height);
  const auto firstRow = static_cast<std::int32_t>(first);
  const auto endRow = static_cast<std::int32_t>(end);
  addLayer(canvas, firstRow, endRow,
           [outline = std::move(outline)](const Band& band) { paintLineOutline(*outline, band); });
}

}  // namespace wm
