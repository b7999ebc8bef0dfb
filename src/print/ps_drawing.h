// The watermark as PostScript, for the PostScript step: a prolog that keeps the drawings in a
// dictionary of its own (in global VM, which no save and restore of the job undoes) and draws the
// current page's drawing when the page is shown (the page device's EndPage, after the page's own
// content, in the default coordinates), each glyph's shape defined once as a procedure, and the
// drawing of a page size (or of a page, for a text with {page}): the picture as a 1-bit stencil
// of the halftone's dots at the printer's resolution, the text's glyphs filled with the halftone
// as a pattern of the same dots (PostScript has no transparency: the page shows between the
// dots). Pure: shapes and rows in, PostScript text out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fonts/vector_path.h"
#include "print/watermark_image.h"

namespace wm {

// The prolog, once before the first page: the dictionary WmDict and the EndPage hook (which calls
// the device's own EndPage after it).
std::string psProlog();

// Defines shape `id` (a glyph's outline in 600 dpi pixels) in the dictionary.
std::string psShapeDefinition(std::size_t id, const VectorPath& path);

// A glyph placed on the page: shape `shape` turned by (c, s) and moved to (x, y), in 600 dpi
// pixels from the page's bottom-left corner.
struct PsPlacedShape {
  std::size_t shape = 0;
  double c = 1;
  double s = 0;
  double x = 0;
  double y = 0;
};

// A picture's stencil: its rows (1-bit, a 1 a dot), where it lies and at which resolution.
struct PsStencil {
  WatermarkImageBounds bounds;
  std::vector<std::uint8_t> rows;  // bounds.rowBytes() a row, top row first
};

// Defines drawing `name` (a PostScript name without the slash): `stencil` (when given) and then
// the shapes filled with the halftone of `tile`, one dot a pixel at `dpi` (the stencil's
// resolution: its dots and the pattern's fall on the same places). Its data is kept in the
// dictionary.
std::string psDrawingDefinition(const std::string& name, const PsStencil* stencil,
                                const std::vector<PsPlacedShape>& shapes,
                                const std::array<std::uint8_t, 8>& tile, std::int32_t dpi);

// Makes drawing `name` the one drawn when the next page is shown.
std::string psUseDrawing(const std::string& name);

// `bytes` run-length encoded as PostScript's RunLengthDecode reads them, its end marker included.
std::string runLengthEncoded(const std::uint8_t* bytes, std::size_t size);
// `bytes` in ASCII base-85, as PostScript's <~ ~> strings hold them (without the brackets).
std::string ascii85(const std::string& bytes);

}  // namespace wm
