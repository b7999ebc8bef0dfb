// Which installed face draws the text: the face with the entry's full name (or the font
// configuration's substitute), then its family's real bold, italic or bold italic face when the
// entry asks for one, made up from the plain face when the family has none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fonts/font_catalog.h"

namespace wm {

// How the weight or slant asked for is obtained.
enum class Emphasis : std::uint8_t {
  notAsked,     // the entry does not ask for it
  realFace,     // the drawing face has it
  synthesised,  // made from a face that lacks it (emboldened or slanted outlines)
};

const char* emphasisName(Emphasis emphasis);

// A face and how bold and italic are made with it.
struct FaceChoice {
  FontFaceRef face;
  Emphasis bold = Emphasis::notAsked;
  Emphasis italic = Emphasis::notAsked;
};

// The face that draws, from the style's font name.
struct FontSelection {
  bool found = false;         // false only when no font is installed at all
  std::string requestedName;  // as searched
  bool substitute = false;    // no face has that full name: the configuration's best match
  FontFaceRef named;          // the face of the name, before bold and italic
  FaceChoice drawing;         // the face that draws, with bold and italic
};

// The face for `fullName` with bold and italic as asked. An empty name asks for the
// configuration's default sans-serif face (a substitute, as no face has an empty full name).
FontSelection selectFont(std::string_view fullName, bool bold, bool italic);

// The face of `base`'s family that has the weight and slant asked for (beyond what `base`
// already has), or `base` itself with what is missing synthesised.
FaceChoice styleFace(const FontFaceRef& base, bool bold, bool italic);

// How a face found for characters the main face lacks makes the weight and slant asked for.
FaceChoice fallbackChoice(const FontFaceRef& face, bool bold, bool italic);

}  // namespace wm
