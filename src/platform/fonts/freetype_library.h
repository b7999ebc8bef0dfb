// Private to the fonts module: the one FreeType library of the process, and conversions between
// our vector paths and FreeType outlines.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <memory>
#include <vector>

#include "platform/fonts/vector_path.h"

namespace wm::fonts_detail {

struct FreeTypeLibrary {
  FT_Library library = nullptr;
  FreeTypeLibrary() = default;
  FreeTypeLibrary(const FreeTypeLibrary&) = delete;
  FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
  ~FreeTypeLibrary() {
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

// The shared library, made on first use; null when FreeType cannot start. Holders keep it alive
// (faces made from it must go before it).
std::shared_ptr<FreeTypeLibrary> freeTypeLibrary();

// An FT_Outline over arrays this object owns.
struct OutlineArrays {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;
  FT_Outline outline{};
};

// Fills `arrays` from `path` moved by (-originX, -originY) in 26.6 units; false when the path has
// too many points or contours, or a coordinate that 26.6 cannot hold.
bool toOutline(const VectorPath& path, double originX, double originY, OutlineArrays& arrays);

// Appends `outline` (26.6) moved by (originX, originY) to `path`.
void appendOutline(const FT_Outline& outline, double originX, double originY, VectorPath& path);

// Whether FreeType can walk every contour of `outline`.
bool outlineDecomposes(const FT_Outline& outline);

}  // namespace wm::fonts_detail
