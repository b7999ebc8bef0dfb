// One font face opened at one size for layout and drawing: which characters it has, shaping a
// run of text into positioned glyphs, and glyph outlines in device pixels. Sizes and positions
// are in 26.6 units (1/64 pixel); outlines are unhinted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/result.h"
#include "platform/fonts/vector_path.h"

namespace wm {

struct GlyphFace;
struct GlyphFaceDeleter {
  void operator()(GlyphFace* face) const noexcept;
};
// Owns the face; a default-constructed handle owns nothing.
using GlyphFaceHandle = std::unique_ptr<GlyphFace, GlyphFaceDeleter>;

// Opens face `index` of the font file at `path` at `size26_6` pixels per em (26.6). Fails with
// fontCannotOpen (missing, unreadable or not a font FreeType reads), fontNotScalable (bitmaps
// only) or fontBadSize (not positive, or refused by the face).
Result<GlyphFaceHandle> openGlyphFace(const std::string& path, std::int32_t index,
                                      std::int32_t size26_6);

// Whether the face's character map gives `c` a glyph other than the missing-glyph one.
bool faceHasCharacter(const GlyphFace& face, char32_t c);

// How far any glyph of the face reaches from its origin, in pixels, from the face's own box
// (at least one em): used to skip glyphs that cannot touch the page.
double faceReach(const GlyphFace& face);

// The size the face was opened at, 26.6.
std::int32_t faceSize26_6(const GlyphFace& face);

// A glyph placed by shaping, in 26.6: advance moves the pen, offset places this glyph only.
struct ShapedGlyph {
  std::uint32_t glyph = 0;
  std::uint32_t cluster = 0;  // index of the first UTF-16 unit of its characters in the text
  std::int32_t xAdvance = 0;
  std::int32_t yAdvance = 0;
  std::int32_t xOffset = 0;
  std::int32_t yOffset = 0;
};

// Shapes text[start, start + length) (the rest of `text` is context) with the face's default
// features (kerning, ligatures, the script's forms). `scriptTag` is an ISO 15924 tag as
// unicodeScript gives; the glyphs come in visual order, left to right, also for right-to-left.
std::vector<ShapedGlyph> shapeRun(GlyphFace& face, std::u16string_view text, std::size_t start,
                                  std::size_t length, std::uint32_t scriptTag, bool rightToLeft);

struct GlyphOutline {
  // ok (a glyph without an outline, such as a space, has an empty path); glyphNotOutline (a
  // bitmap or other glyph that is not drawn) or glyphBad (the font's data for it is unusable).
  Status status = Error::glyphBad;
  VectorPath path;  // pixels, glyph origin at (0, 0), y up; outer contours counter-clockwise
};

// The unhinted outline of `glyph`; when `emboldenBy` is positive it is made that many pixels
// wider and taller (a bold drawn from a regular face). Contours are turned so that outer ones
// run counter-clockwise, whatever the font's convention, so that overlapping glyphs of
// different fonts add up under the non-zero rule.
GlyphOutline glyphOutline(GlyphFace& face, std::uint32_t glyph, double emboldenBy);

}  // namespace wm
