/*
 * Opens one font file twice, in FreeType for outlines and in HarfBuzz for character lookup and
 * shaping, at the same 26.6 size so that advances and outlines agree. openGlyphFace returns a
 * complete face or an error, and the handle's deleter releases whatever had been made by then.
 * Glyph numbers from shapeRun are what glyphOutline takes. Both work in state held by the face,
 * the shaping buffer and FreeType's glyph slot, and return copies, so calls on one face must not
 * overlap.
 */
#include "platform/fonts/glyph_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/fonts/freetype_library.h"

namespace wm {

struct GlyphFace {
  std::shared_ptr<fonts_detail::FreeTypeLibrary> library;  // outlives `ft`
  FT_Face ft = nullptr;
  hb_blob_t* blob = nullptr;
  hb_face_t* hbFace = nullptr;
  hb_font_t* hbFont = nullptr;
  hb_buffer_t* buffer = nullptr;
  std::int32_t size26_6 = 0;
  double reach = 0;

  GlyphFace() = default;
  GlyphFace(const GlyphFace&) = delete;
  GlyphFace& operator=(const GlyphFace&) = delete;
  // The body runs before the members are destroyed, so the FreeType face is gone before this
  // object lets go of the library. The null checks let a half-built face be released.
  ~GlyphFace() {
    if (buffer != nullptr) hb_buffer_destroy(buffer);
    if (hbFont != nullptr) hb_font_destroy(hbFont);
    if (hbFace != nullptr) hb_face_destroy(hbFace);
    if (blob != nullptr) hb_blob_destroy(blob);
    if (ft != nullptr) FT_Done_Face(ft);
  }
};

void GlyphFaceDeleter::operator()(GlyphFace* face) const noexcept { delete face; }

Result<GlyphFaceHandle> openGlyphFace(const std::string& path, std::int32_t index,
                                      std::int32_t size26_6) {
  if (size26_6 <= 0) return Error::fontBadSize;
  GlyphFaceHandle face(new GlyphFace);
  face->library = fonts_detail::freeTypeLibrary();
  // Negative indexes are refused first because FreeType takes them as a query about the file, not
  // as a face to open.
  if (!face->library || index < 0 ||
      FT_New_Face(face->library->library, path.c_str(), index, &face->ft) != 0) {
    face->ft = nullptr;
    return Error::fontCannotOpen;
  }
  // units_per_EM is the divisor for the reach below, so zero must not get past this point.
  if (!FT_IS_SCALABLE(face->ft) || face->ft->units_per_EM == 0) {
    return Error::fontNotScalable;
  }
  // At 72 dpi a point is a pixel, so 768 means 12 pixels per em; the width of 0 means the same as
  // the height.
  if (FT_Set_Char_Size(face->ft, 0, size26_6, 72, 72) != 0) {
    return Error::fontBadSize;
  }
  face->blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (face->blob == nullptr) {
    return Error::fontCannotOpen;
  }
  // The low 16 bits pick the face and the bits above them a named instance, counted from 1 with 0
  // for none. HarfBuzz counts instances from 0: index 0x20001 is face 1, instance 2, passed on as
  // 1.
  const auto faceIndex = static_cast<unsigned>(index) & 0xFFFFu;
  const auto namedInstance = static_cast<unsigned>(index) >> 16;
  face->hbFace = hb_face_create(face->blob, faceIndex);
  face->hbFont = hb_font_create(face->hbFace);
  face->buffer = hb_buffer_create();
  if (!hb_buffer_allocation_successful(face->buffer)) {
    return Error::fontCannotOpen;
  }
  // With this scale HarfBuzz reports positions in 26.6 pixels.
  hb_font_set_scale(face->hbFont, size26_6, size26_6);
  if (namedInstance > 0) hb_font_set_var_named_instance(face->hbFont, namedInstance - 1);
  face->size26_6 = size26_6;

  const FT_BBox& box = face->ft->bbox;
  const double units = static_cast<double>(
      std::max({std::labs(box.xMin), std::labs(box.xMax), std::labs(box.yMin), std::labs(box.yMax),
                static_cast<long>(face->ft->units_per_EM)}));
  // Font units to pixels: a largest extent of 1200 in a 1000-unit em at size 768 (12 pixels) gives
  // 14.4.
  face->reach = units * (size26_6 / 64.0) / face->ft->units_per_EM;

  return face;
}

bool faceHasCharacter(const GlyphFace& face, char32_t c) {
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(face.hbFont, c, &glyph) && glyph != 0;
}

double faceReach(const GlyphFace& face) { return face.reach; }

std::int32_t faceSize26_6(const GlyphFace& face) { return face.size26_6; }

std::vector<ShapedGlyph> shapeRun(GlyphFace& face, std::u16string_view text, std::size_t start,
                                  std::size_t length, std::uint32_t scriptTag, bool rightToLeft) {
  std::vector<ShapedGlyph> glyphs;
  // Subtracting avoids the overflow that start + length could have; the test before it keeps the
  // subtraction from wrapping.
  if (length == 0 || start > text.size() || length > text.size() - start) return glyphs;
  // Shaping looks at a few units of context on each side; a window keeps each call's cost
  // proportional to the run, not to the whole text.
  constexpr std::size_t kContext = 32;
  // For start 100 and length 5 in a text of 500 units, the window is 68 to 137 and the run begins
  // at 32 within it.
  const std::size_t windowStart = start - std::min(start, kContext);
  const std::size_t windowEnd = std::min(text.size(), start + length + kContext);
  if (windowEnd - windowStart > static_cast<std::size_t>(INT_MAX / 4)) return glyphs;

  hb_buffer_t* buffer = face.buffer;
  // Clears the previous run's text, direction and script from the shared buffer.
  hb_buffer_reset(buffer);
  static_assert(sizeof(char16_t) == sizeof(std::uint16_t));
  hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.data() + windowStart),
                      static_cast<int>(windowEnd - windowStart),
                      static_cast<unsigned>(start - windowStart), static_cast<int>(length));
  hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  const hb_script_t script = hb_script_from_iso15924_tag(scriptTag);
  // These values name no script to shape by, so the script stays unset and the guess below, which
  // fills only unset properties, takes it from the text.
  if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN &&
      script != HB_SCRIPT_INVALID) {
    hb_buffer_set_script(buffer, script);
  }
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(face.hbFont, buffer, nullptr, 0);
  if (!hb_buffer_allocation_successful(buffer)) return glyphs;

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
  glyphs.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    ShapedGlyph g;
    g.glyph = infos[i].codepoint;
    // HarfBuzz counts clusters from the window's start: in the example above, cluster 32 becomes
    // 100 in the whole text.
    g.cluster = static_cast<std::uint32_t>(infos[i].cluster + windowStart);
    g.xAdvance = positions[i].x_advance;
    g.yAdvance = positions[i].y_advance;
    g.xOffset = positions[i].x_offset;
    g.yOffset = positions[i].y_offset;
    glyphs.push_back(g);
  }
  return glyphs;
}

GlyphOutline glyphOutline(GlyphFace& face, std::uint32_t glyph, double emboldenBy) {
  GlyphOutline result;
  // Without the bitmap flag, a strike embedded in the font could be loaded in place of the
  // outline.
  constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
  if (FT_Load_Glyph(face.ft, glyph, kLoadFlags) != 0) {
    result.status = Error::glyphBad;
    return result;
  }
  FT_GlyphSlot slot = face.ft->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) {
    result.status = Error::glyphNotOutline;
    return result;
  }
  FT_Outline& outline = slot->outline;
  if (outline.n_points <= 0 || outline.n_contours <= 0) {
    result.status = {};  // nothing to draw, and nothing wrong
    return result;
  }
  if (!fonts_detail::outlineDecomposes(outline)) {
    result.status = Error::glyphBad;
    return result;
  }
  if (emboldenBy > 0) {
    // Pixels to 26.6, so 1.5 becomes 96. The cap keeps the result at 64,000,000 or less, which
    // fits a 32-bit FT_Pos.
    const auto strength = static_cast<FT_Pos>(std::lround(std::min(emboldenBy, 1e6) * 64.0));
    if (FT_Outline_EmboldenXY(&outline, strength, strength) != 0) {
      result.status = Error::glyphBad;
      return result;
    }
  }
  // TrueType fonts fill clockwise contours, so those are reversed. The change is made in the glyph
  // slot, which the next load overwrites.
  if (FT_Outline_Get_Orientation(&outline) == FT_ORIENTATION_TRUETYPE) {
    FT_Outline_Reverse(&outline);
  }
  fonts_detail::appendOutline(outline, 0, 0, result.path);
  result.status = {};
  return result;
}

}  // namespace wm
