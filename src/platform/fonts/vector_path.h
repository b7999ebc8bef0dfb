// Vector paths in device pixels as fonts describe glyphs (contours of on-curve points and
// quadratic or cubic control points), and the two things done with them: filling with
// anti-aliased coverage, and stroking into a new path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "errors/result.h"

namespace wm {

enum class PathPointKind : std::uint8_t {
  onCurve,
  quadraticControl,  // one control point between two on-curve points (implied between two)
  cubicControl,      // always in pairs
};

struct PathPoint {
  double x = 0;
  double y = 0;
  PathPointKind kind = PathPointKind::onCurve;
};

// Closed contours, y up. Contour i holds points [contourEnds[i-1], contourEnds[i]).
struct VectorPath {
  std::vector<PathPoint> points;
  std::vector<std::uint32_t> contourEnds;
};

struct PathBox {
  double minX = 0;
  double minY = 0;
  double maxX = 0;
  double maxY = 0;
  bool empty = true;
};

// The box of all points (control points included, so it contains the curves).
PathBox pathBox(const VectorPath& path);

// The most points or contours one fill or stroke call takes.
inline constexpr std::size_t kMaxPathPoints = 32767;

// One horizontal run of equally covered pixels: pixel row y (counted up from the clip's bottom
// edge), columns [x, x + length), coverage 1..255.
using CoverageSink =
    std::function<void(std::int32_t y, std::int32_t x, std::int32_t length, std::uint8_t coverage)>;

// Failures of filling and stroking: pathTooLarge (more than kMaxPathPoints points or contours;
// or, when filling, a contour reaching more than 262000 pixels from the clip, left out while the
// rest is filled), pathMalformed (a contour a rasteriser cannot follow, e.g. a lone cubic control
// point), pathFailed (the library refused: memory).

// Fills `path` with the non-zero winding rule after moving it by (-originX, -originY), and
// reports the anti-aliased coverage of pixels inside [0, clipWidth) x [0, clipHeight), each
// pixel at most once. Coordinates are rounded to 1/64 pixel. Any clip size works: wide clips
// are filled in windows, each with only the contours that reach it.
Status fillPath(const VectorPath& path, double originX, double originY, std::int32_t clipWidth,
                std::int32_t clipHeight, const CoverageSink& sink);

// The path that covers a line of width 2 x `radius` drawn along every contour of `path` (mitred
// joins, limit 10), for filling with the non-zero rule. Replaces `out`.
Status strokePath(const VectorPath& path, double radius, VectorPath& out);

// Whether a path's contours pass a rasteriser's checks (see Error::pathMalformed).
bool pathIsWellFormed(const VectorPath& path);

}  // namespace wm
