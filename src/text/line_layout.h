// Laying out the line: which face draws each character (the main face, or a face that has a
// character the main face lacks), the order of right-to-left and left-to-right pieces, shaping
// of each run, and the pen position of every glyph along the line in 26.6 units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "errors/result.h"
#include "platform/fonts/glyph_face.h"
#include "text/font_selection.h"

namespace wm {

// The shear that slants a face with no italic of its own: x += kSyntheticSlant x y.
inline constexpr double kSyntheticSlant = 0.2;

// The stroke added to each side's weight of a bold made from a plain face, per pixel of size.
inline constexpr double kSyntheticBoldPerPixel = 1.0 / 24.0;

// A face in use on the line. Slot 0 is the main face; later slots were found for characters the
// main face lacks.
struct LineFace {
  FaceChoice choice;
  std::shared_ptr<GlyphFace> face;
  double emboldenBy = 0;  // pixels; positive when bold is synthesised
  double slant = 0;       // shear; positive when italic is synthesised
};

// A run of characters drawn with one face in one direction and script.
struct LineRun {
  std::uint32_t faceSlot = 0;
  std::size_t start = 0;  // UTF-16 units into the text
  std::size_t length = 0;
  std::uint32_t scriptTag = 0;
  std::uint8_t level = 0;      // odd: right to left
  std::size_t firstGlyph = 0;  // into LineLayout::glyphs
  std::size_t glyphCount = 0;
  std::int64_t advance26_6 = 0;
};

struct LineGlyph {
  std::uint32_t faceSlot = 0;
  std::uint32_t glyph = 0;
  std::uint32_t cluster = 0;
  std::int64_t penX26_6 = 0;  // pen position along the line where this glyph starts
  std::int64_t penY26_6 = 0;
  std::int32_t xOffset26_6 = 0;
  std::int32_t yOffset26_6 = 0;
};

struct LineLayout {
  Status status = Error::noFont;  // ok: laid out; noFont: the main face cannot be opened
  std::vector<LineFace> faces;
  std::vector<LineRun> runs;              // in visual order, left to right
  std::vector<LineGlyph> glyphs;          // in visual order, left to right
  bool rightToLeft = false;               // the first strong character reads right to left
  std::int64_t advance26_6 = 0;           // the whole line
  std::size_t charactersWithoutFace = 0;  // characters no installed face has: drawn as the
                                          // main face's missing-glyph box
  std::size_t controlCharacters = 0;      // tab, line feed, ...: not drawn, no advance
};

// Opens a chosen face at the size; the face is null when the file cannot be used.
LineFace openLineFace(const FaceChoice& choice, std::int32_t size26_6);

// What laying out lines finds of faces for characters the main face lacks, kept from one line to
// the next of the same main face, style and size (a print job's text that changes from page to
// page): the font configuration is asked once per character, and each face is opened once.
struct KeptFallbacks {
  FallbackList list;
  bool listMade = false;
  std::unordered_map<char32_t, std::vector<FontFaceRef>> candidates;  // by character
  std::vector<LineFace> opened;
  std::vector<FontFaceRef> unusable;  // faces that could not be opened
};

// Lays out `text` with `mainFace` (already opened) at `size26_6`. Faces for missing characters
// are found through the font configuration and opened once each, or taken from `kept` (which
// keeps what this line found for the next).
LineLayout layOutLine(std::u16string_view text, LineFace mainFace, bool bold, bool italic,
                      std::int32_t size26_6, KeptFallbacks* kept = nullptr);

}  // namespace wm
