// The installed fonts, as the system's font configuration knows them: a face by its full name,
// the best face for a family name, the bold or italic face of a family, and faces that have a
// given character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wm {

// One face of one font file, with the properties the font declares for itself.
struct FontFaceRef {
  std::string file;
  std::int32_t index = 0;  // face index in the file (collections, named instances)
  std::string family;      // first family name
  std::vector<std::string> families;
  std::string style;
  std::string fullName;
  std::int32_t weight = 80;  // 80 regular, 200 bold (fontconfig's scale)
  std::int32_t slant = 0;    // 0 upright, 100 italic, 110 oblique
  std::int32_t width = 100;  // 100 normal, 75 condensed

  bool sameFace(const FontFaceRef& other) const {
    return file == other.file && index == other.index;
  }
};

// Semibold or heavier counts as bold; italic and oblique count as italic.
bool isBoldWeight(std::int32_t weight);
bool isItalicSlant(std::int32_t slant);

// Faces whose full name equals `fullName` as the font configuration compares names (ignoring
// letter case and blanks), ordered by file and index.
std::vector<FontFaceRef> facesWithFullName(std::string_view fullName);

// The font configuration's best face for `family` (aliases and defaults applied); an empty name
// asks for the default sans-serif face. Nothing only when no font is installed.
std::optional<FontFaceRef> bestFaceForFamily(std::string_view family);

// The best face of `base`'s family, at `base`'s width, with the weight and slant asked for.
// The caller checks what the face declares: the configuration may offer the plain face when
// the family has no bold or italic one.
std::optional<FontFaceRef> styledFaceOf(const FontFaceRef& base, std::int32_t weight,
                                        std::int32_t slant);

// The installed faces in order of preference for text in `base`'s family at the given weight
// and slant, each with its character coverage, for finding a face that has a missing character.
struct FallbackFaces;
struct FallbackFacesDeleter {
  void operator()(FallbackFaces* faces) const noexcept;
};
struct FallbackList {
  std::unique_ptr<FallbackFaces, FallbackFacesDeleter> faces;
};
FallbackList fallbackFacesFor(const FontFaceRef& base, std::int32_t weight, std::int32_t slant);

// The first face of `list` whose coverage holds `c`, or nothing.
std::optional<FontFaceRef> fallbackFaceFor(const FallbackList& list, char32_t c);

// Up to `most` faces of `list` whose coverage holds `c`, in the list's order.
std::vector<FontFaceRef> fallbackFacesWith(const FallbackList& list, char32_t c, std::size_t most);

}  // namespace wm
