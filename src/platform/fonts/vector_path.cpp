/*
 * Turns paths into FreeType outlines and back, and has FreeType fill or stroke them. Filling and
 * stroking both take the shared library handle, convert with toOutline to 26.6 fixed point around
 * a nearby origin, and let outlineDecomposes walk the result before the rasteriser or stroker sees
 * it. A fill works through a stack of column windows and passes coverage spans to the caller's
 * sink; a stroke comes back through appendOutline, which undoes the conversion. The arrays filled
 * by toOutline back the FT_Outline, so they must stay alive and unresized while it is in use.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/fonts/freetype_library.h"
#include "platform/fonts/vector_path.h"

namespace wm {

namespace fonts_detail {

std::shared_ptr<FreeTypeLibrary> freeTypeLibrary() {
  // Initialised once, on the first call. A failed start is remembered too: later calls return null
  // without trying again.
  static const std::shared_ptr<FreeTypeLibrary> shared = [] {
    auto made = std::make_shared<FreeTypeLibrary>();
    if (FT_Init_FreeType(&made->library) != 0) made->library = nullptr;
    return made;
  }();
  if (shared->library == nullptr) return nullptr;
  return shared;
}

// Moves the path by the negated origin and rounds to 1/64 pixel: x 10.5 with origin 10 becomes 32.
// On false, `arrays` may be half filled and its outline must not be used.
bool toOutline(const VectorPath& path, double originX, double originY, OutlineArrays& arrays) {
  if (path.points.size() > kMaxPathPoints || path.contourEnds.size() > kMaxPathPoints) return false;
  arrays.points.resize(path.points.size());
  arrays.tags.resize(path.points.size());
  arrays.contours.resize(path.contourEnds.size());
  // 26.6 coordinates stay far inside what FreeType's arithmetic handles.
  constexpr double kLimit = 1 << 24;
  for (std::size_t i = 0; i < path.points.size(); ++i) {
    const PathPoint& p = path.points[i];
    const double x = std::round((p.x - originX) * 64.0);
    const double y = std::round((p.y - originY) * 64.0);
    // Written as a negated "less than" so that NaN fails as well. The bound is 2^24 x 64 = 2^30,
    // which fits a 32-bit FT_Pos, so the casts below cannot overflow.
    if (!(std::fabs(x) < kLimit * 64.0 && std::fabs(y) < kLimit * 64.0)) return false;
    arrays.points[i].x = static_cast<FT_Pos>(x);
    arrays.points[i].y = static_cast<FT_Pos>(y);
    switch (p.kind) {
      case PathPointKind::onCurve:
        arrays.tags[i] = FT_CURVE_TAG_ON;
        break;
      case PathPointKind::quadraticControl:
        arrays.tags[i] = FT_CURVE_TAG_CONIC;
        break;
      case PathPointKind::cubicControl:
        arrays.tags[i] = FT_CURVE_TAG_CUBIC;
        break;
    }
  }
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < path.contourEnds.size(); ++i) {
    const std::uint32_t end = path.contourEnds[i];
    // Ends must rise strictly, which also refuses empty contours. Ours are exclusive and
    // FreeType's name the last point: ends 4 and 8 become 3 and 7. The size check at the top keeps
    // them within a short.
    if (end <= previous || end > path.points.size()) return false;
    arrays.contours[i] = static_cast<short>(end - 1);
    previous = end;
  }
  // Points after the last contour's end belong to no contour and are refused; a path with neither
  // points nor contours passes, as 0 equals 0.
  if (previous != path.points.size()) return false;
  arrays.outline = FT_Outline{};
  arrays.outline.n_points = static_cast<short>(path.points.size());
  arrays.outline.n_contours = static_cast<short>(path.contourEnds.size());
  arrays.outline.points = arrays.points.data();
  arrays.outline.tags = arrays.tags.data();
  arrays.outline.contours = arrays.contours.data();
  arrays.outline.flags = FT_OUTLINE_NONE;
  return true;
}

// The reverse of toOutline, adding to whatever `path` already holds.
void appendOutline(const FT_Outline& outline, double originX, double originY, VectorPath& path) {
  const std::size_t base = path.points.size();
  const auto pointCount = static_cast<std::size_t>(std::max<short>(outline.n_points, 0));
  const auto contourCount = static_cast<std::size_t>(std::max<short>(outline.n_contours, 0));
  for (std::size_t i = 0; i < pointCount; ++i) {
    PathPoint p;
    p.x = static_cast<double>(outline.points[i].x) / 64.0 + originX;
    p.y = static_cast<double>(outline.points[i].y) / 64.0 + originY;
    // The macro keeps only the bits for the point's kind; a tag byte can carry other flags as
    // well.
    switch (FT_CURVE_TAG(outline.tags[i])) {
      case FT_CURVE_TAG_CONIC:
        p.kind = PathPointKind::quadraticControl;
        break;
      case FT_CURVE_TAG_CUBIC:
        p.kind = PathPointKind::cubicControl;
        break;
      default:
        p.kind = PathPointKind::onCurve;
        break;
    }
    path.points.push_back(p);
  }
  for (std::size_t i = 0; i < contourCount; ++i) {
    // Back to exclusive ends, counted after the points already there: with 8 points before, a last
    // index of 3 becomes 8 + 3 + 1 = 12.
    path.contourEnds.push_back(static_cast<std::uint32_t>(base) +
                               static_cast<std::uint32_t>(outline.contours[i]) + 1u);
  }
}

// A dry run: FreeType walks the contours with callbacks that do nothing, and only its verdict on
// the point sequence is kept.
bool outlineDecomposes(const FT_Outline& outline) {
  if (outline.n_points == 0) return true;
  // A shallow copy, because FreeType takes a non-const pointer; the point, tag and contour arrays
  // are still shared.
  FT_Outline copy = outline;
  if (FT_Outline_Check(&copy) != 0) return false;
  FT_Outline_Funcs funcs{};
  // Returning 0 tells FreeType to go on; any other value would stop the walk and read as a
  // failure.
  funcs.move_to = [](const FT_Vector*, void*) { return 0; };
  funcs.line_to = [](const FT_Vector*, void*) { return 0; };
  funcs.conic_to = [](const FT_Vector*, const FT_Vector*, void*) { return 0; };
  funcs.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector*, void*) { return 0; };
  return FT_Outline_Decompose(&copy, &funcs, nullptr) == 0;
}

}  // namespace fonts_detail

using fonts_detail::OutlineArrays;

PathBox pathBox(const VectorPath& path) {
  PathBox box;
  for (const PathPoint& p : path.points) {
    // The first point seeds the box. Starting from the default zeros would stretch the box of a
    // path at 100 to 200 back to 0.
    if (box.empty) {
      box = PathBox{p.x, p.y, p.x, p.y, false};
      continue;
    }
    box.minX = std::min(box.minX, p.x);
    box.minY = std::min(box.minY, p.y);
    box.maxX = std::max(box.maxX, p.x);
    box.maxY = std::max(box.maxY, p.y);
  }
  return box;
}

// Converts around origin 0, so this is also false for paths over the size limit or with
// coordinates of 2^24 pixels or more.
bool pathIsWellFormed(const VectorPath& path) {
  OutlineArrays arrays;
  if (!fonts_detail::toOutline(path, 0, 0, arrays)) return false;
  return fonts_detail::outlineDecomposes(arrays.outline);
}

namespace {

// FreeType reports span columns as 16-bit values: wider clips are filled in windows.
constexpr std::int32_t kMaxSpanColumns = 32767;
// FreeType's filler refuses outlines reaching 2^24 units of 1/64 pixel from the origin.
constexpr double kMaxFillReach = 262000.0;

// A window narrower than this that FreeType still cannot fill fails the fill.
constexpr std::int32_t kMinWindowColumns = 16;

// One run of covered pixels, kept until the window's fill has succeeded.
struct HeldSpan {
  std::int32_t y;
  std::int32_t x;
  std::int32_t length;
  std::uint8_t coverage;
};

struct SpanContext {
  std::vector<HeldSpan>* held;
  std::int32_t column;  // the window's first column
};

// Called by FreeType during a render with runs of one row. They are copied because the render may
// still fail, and moved from window to clip columns: x 5 in the window starting at 32767 is column
// 32772.
void holdSpans(int y, int count, const FT_Span* spans, void* user) {
  const auto* context = static_cast<const SpanContext*>(user);
  for (int i = 0; i < count; ++i) {
    const FT_Span& span = spans[i];
    // The sink is promised coverage of 1 to 255 and real runs, so empty ones stop here.
    if (span.coverage == 0 || span.len == 0) continue;
    context->held->push_back(HeldSpan{y, context->column + span.x, span.len, span.coverage});
  }
}

struct ContourBox {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  PathBox box;
};

// Each contour's points and box; nothing when the contour ends are out of order or range.
std::optional<std::vector<ContourBox>> contourBoxes(const VectorPath& path) {
  std::vector<ContourBox> boxes;
  boxes.reserve(path.contourEnds.size());
  std::uint32_t begin = 0;
  for (const std::uint32_t end : path.contourEnds) {
    // The same rule on ends as in toOutline, checked here first because the loop below indexes
    // points by them.
    if (end <= begin || end > path.points.size()) return std::nullopt;
    ContourBox contour{begin, end, {}};
    for (std::uint32_t i = begin; i < end; ++i) {
      const PathPoint& p = path.points[i];
      if (contour.box.empty) {
        contour.box = PathBox{p.x, p.y, p.x, p.y, false};
      } else {
        contour.box.minX = std::min(contour.box.minX, p.x);
        contour.box.minY = std::min(contour.box.minY, p.y);
        contour.box.maxX = std::max(contour.box.maxX, p.x);
        contour.box.maxY = std::max(contour.box.maxY, p.y);
      }
    }
    boxes.push_back(contour);
    begin = end;
  }
  if (begin != path.points.size()) return std::nullopt;
  return boxes;
}

}  // namespace

Status fillPath(const VectorPath& path, double originX, double originY, std::int32_t clipWidth,
                std::int32_t clipHeight, const CoverageSink& sink) {
  if (path.points.size() > kMaxPathPoints || path.contourEnds.size() > kMaxPathPoints) {
    return Error::pathTooLarge;
  }
  if (path.points.empty() || clipWidth <= 0 || clipHeight <= 0) return {};
  const auto library = fonts_detail::freeTypeLibrary();
  if (!library) return Error::pathFailed;
  const std::optional<std::vector<ContourBox>> contours = contourBoxes(path);
  if (!contours) return Error::pathMalformed;

  // Each window fills only the contours that reach it: a closed contour wholly beside a window
  // adds nothing inside it. This also keeps every coordinate within FreeType's reach. FreeType's
  // filler holds a bounded number of cells for one pixel row: a row that crosses more edges than
  // that (a long line of text in a band as wide as the page) fails its window, which is then
  // filled again as two narrower ones. A window's spans are handed on only once it has been
  // filled whole, so that no pixel is reported twice.
  VectorPath window;
  OutlineArrays arrays;
  std::vector<HeldSpan> held;
  // Remembers a contour that was left out while the rest is still filled. Other errors return at
  // once, when earlier windows may already have reached the sink.
  Status status;
  std::vector<std::pair<std::int32_t, std::int32_t>> windows;  // [first column, width), last first
  // A clip 70000 wide gives (0, 32767), (32767, 32767) and (65534, 4466).
  for (std::int32_t column = 0; column < clipWidth; column += kMaxSpanColumns) {
    windows.emplace_back(column, std::min(kMaxSpanColumns, clipWidth - column));
  }
  // Windows are taken from the back, so the reversal makes the fill run left to right.
  std::reverse(windows.begin(), windows.end());
  while (!windows.empty()) {
    const auto [column, width] = windows.back();
    windows.pop_back();
    const double left = originX + column;
    window.points.clear();
    window.contourEnds.clear();
    for (const ContourBox& contour : *contours) {
      const PathBox& b = contour.box;
      // The box is compared relative to the window, with one pixel to spare on each side so that
      // contours touching its edge are kept.
      if (b.maxX - left < -1 || b.minX - left > width + 1.0 || b.maxY - originY < -1 ||
          b.minY - originY > clipHeight + 1.0) {
        continue;
      }
      // Measured from this window's left edge, the origin that toOutline gets below. 262000 x 64 =
      // 16768000 stays under 2^24 = 16777216.
      if (std::fabs(b.minX - left) > kMaxFillReach || std::fabs(b.maxX - left) > kMaxFillReach ||
          std::fabs(b.minY - originY) > kMaxFillReach ||
          std::fabs(b.maxY - originY) > kMaxFillReach) {
        status = Error::pathTooLarge;  // a contour too large to fill: left out
        continue;
      }
      window.points.insert(window.points.end(), path.points.begin() + contour.begin,
                           path.points.begin() + contour.end);
      // Ends are renumbered for the window: if a 4-point contour is skipped and a 6-point one
      // kept, its end is 6, not 10.
      window.contourEnds.push_back(static_cast<std::uint32_t>(window.points.size()));
    }
    if (window.points.empty()) continue;
    if (!fonts_detail::toOutline(window, left, originY, arrays) ||
        !fonts_detail::outlineDecomposes(arrays.outline)) {
      return Error::pathMalformed;
    }
    held.clear();
    SpanContext context{&held, column};
    FT_Raster_Params params{};
    params.source = &arrays.outline;
    // DIRECT sends the coverage to gray_spans instead of a bitmap, and CLIP makes FreeType honour
    // clip_box, which keeps the reported pixels inside the window.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = holdSpans;
    params.user = &context;
    params.clip_box.xMin = 0;
    params.clip_box.yMin = 0;
    params.clip_box.xMax = width;
    params.clip_box.yMax = clipHeight;
    if (FT_Outline_Render(library->library, &arrays.outline, &params) != 0) {
      // Only windows of 32 columns or more are split, so no half is narrower than 16 and the
      // retries come to an end.
      if (width < 2 * kMinWindowColumns) return Error::pathFailed;
      const std::int32_t half = width / 2;
      // The right half is pushed first so that the left is filled next. It takes the odd column:
      // 101 splits into 50 and 51.
      windows.emplace_back(column + half, width - half);
      windows.emplace_back(column, half);
      continue;
    }
    for (const HeldSpan& span : held) sink(span.y, span.x, span.length, span.coverage);
  }
  return status;
}

namespace {

// FT_Stroker is itself a pointer type, so the handle below strips the pointer to suit unique_ptr.
struct StrokerCloser {
  void operator()(FT_Stroker stroker) const noexcept { FT_Stroker_Done(stroker); }
};
using StrokerHandle = std::unique_ptr<std::remove_pointer_t<FT_Stroker>, StrokerCloser>;

// Frees the arrays FreeType allocated, which needs the library they came from, and then the
// struct, which came from new.
struct OutlineCloser {
  FT_Library library;
  void operator()(FT_Outline* outline) const noexcept {
    FT_Outline_Done(library, outline);
    delete outline;
  }
};

}  // namespace

Status strokePath(const VectorPath& path, double radius, VectorPath& out) {
  // Cleared before `path` is read, so the two must be different objects. After a failure `out`
  // stays empty.
  out = VectorPath();
  if (path.points.size() > kMaxPathPoints || path.contourEnds.size() > kMaxPathPoints) {
    return Error::pathTooLarge;
  }
  if (path.points.empty()) return {};
  const auto library = fonts_detail::freeTypeLibrary();
  if (!library) return Error::pathFailed;

  // Stroke near the origin: FreeType's stroker works in 26.6 with 32-bit-friendly magnitudes.
  const PathBox box = pathBox(path);
  // Whole-pixel origins leave the fractions alone: with minX 1000.25 the origin is 1000 and that
  // point becomes 16/64.
  const double originX = std::floor(box.minX);
  const double originY = std::floor(box.minY);
  OutlineArrays arrays;
  if (!fonts_detail::toOutline(path, originX, originY, arrays)) return Error::pathMalformed;
  if (!fonts_detail::outlineDecomposes(arrays.outline)) return Error::pathMalformed;

  FT_Stroker raw = nullptr;
  if (FT_Stroker_New(library->library, &raw) != 0) return Error::pathFailed;
  // Declared after `library`, so the stroker is closed first, while the library handle is still
  // held.
  StrokerHandle stroker(raw);
  // Radius in 1/64 pixel (1.5 becomes 96), mitre limit in 16.16 (10 becomes 655360).
  FT_Stroker_Set(stroker.get(), static_cast<FT_Fixed>(std::lround(radius * 64.0)),
                 FT_STROKER_LINECAP_BUTT, FT_STROKER_LINEJOIN_MITER_FIXED, 10 * 0x10000L);
  // The 0 says the contours are closed, so both sides of each are outlined and the butt caps do
  // not come into play.
  if (FT_Stroker_ParseOutline(stroker.get(), &arrays.outline, 0) != 0) return Error::pathMalformed;
  FT_UInt pointCount = 0;
  FT_UInt contourCount = 0;
  if (FT_Stroker_GetCounts(stroker.get(), &pointCount, &contourCount) != 0) {
    return Error::pathFailed;
  }
  // Keeps the counts within FT_Outline's 16-bit fields, and the result small enough for fillPath
  // to accept.
  if (pointCount > kMaxPathPoints || contourCount > kMaxPathPoints) return Error::pathTooLarge;
  std::unique_ptr<FT_Outline, OutlineCloser> stroked(new FT_Outline{},
                                                     OutlineCloser{library->library});
  if (FT_Outline_New(library->library, pointCount, static_cast<FT_Int>(contourCount),
                     stroked.get()) != 0) {
    return Error::pathFailed;
  }
  // FT_Outline_New sets the counts to the full capacity, and the export appends after them.
  // Without this reset it would write past the arrays.
  stroked->n_points = 0;
  stroked->n_contours = 0;
  FT_Stroker_Export(stroker.get(), stroked.get());
  fonts_detail::appendOutline(*stroked, originX, originY, out);
  return {};
}

}  // namespace wm
