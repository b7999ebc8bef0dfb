/*
 * Picks the installed face for a font name and settles how bold and italic are made. selectFont
 * finds the named face or a substitute and passes it to styleFace, which tries real faces of the
 * same family through realFace before it marks anything as synthesised. fallbackChoice does the
 * marking alone, for a face already chosen.
 */
#include "text/font_selection.h"

#include <algorithm>
#include <optional>

namespace wm {

namespace {

bool inFamily(const FontFaceRef& face, const std::string& family) {
  return std::find(face.families.begin(), face.families.end(), family) != face.families.end();
}

// A face of `base`'s family that is bold when `bold` and italic when `italic`, or nothing.
std::optional<FontFaceRef> realFace(const FontFaceRef& base, bool bold, bool italic) {
  const std::int32_t weight = bold ? std::int32_t{200} : base.weight;
  const std::int32_t slant = italic ? std::int32_t{100} : base.slant;
  std::optional<FontFaceRef> face = styledFaceOf(base, weight, slant);
  // The match is checked before use: a face of another family, or one without the weight or slant
  // asked for, counts as none, so styleFace goes on to its next option.
  if (!face || !inFamily(*face, base.family)) return std::nullopt;
  if (bold && !isBoldWeight(face->weight)) return std::nullopt;
  if (italic && !isItalicSlant(face->slant)) return std::nullopt;
  return face;
}

}  // namespace

const char* emphasisName(Emphasis emphasis) {
  switch (emphasis) {
    case Emphasis::notAsked:
      return "not asked";
    case Emphasis::realFace:
      return "real face";
    case Emphasis::synthesised:
      return "synthesised";
  }
  return "?";
}

FaceChoice styleFace(const FontFaceRef& base, bool bold, bool italic) {
  const bool baseBold = isBoldWeight(base.weight);
  const bool baseItalic = isItalicSlant(base.slant);
  const bool wantBold = bold && !baseBold;
  const bool wantItalic = italic && !baseItalic;
  const Emphasis askedBold = bold ? Emphasis::realFace : Emphasis::notAsked;
  const Emphasis askedItalic = italic ? Emphasis::realFace : Emphasis::notAsked;

  // Starts from success: the flags already say realFace where a style is asked for, which holds
  // when the base has it. The end of the function downgrades what was not found.
  FaceChoice choice{base, askedBold, askedItalic};
  if (!wantBold && !wantItalic) return choice;

  // Keep what the base already has; ask for the rest.
  if (auto face = realFace(base, bold || baseBold, italic || baseItalic)) {
    choice.face = std::move(*face);
    return choice;
  }
  // A real bold face with slanted outlines is tried before a real italic one with emboldened
  // outlines. A plain base whose family adds just an italic face thus ends with real italic and
  // synthesised bold.
  if (wantBold && wantItalic) {
    if (auto face = realFace(base, true, baseItalic)) {
      return FaceChoice{std::move(*face), Emphasis::realFace, Emphasis::synthesised};
    }
    if (auto face = realFace(base, baseBold, true)) {
      return FaceChoice{std::move(*face), Emphasis::synthesised, Emphasis::realFace};
    }
  }
  if (wantBold) choice.bold = Emphasis::synthesised;
  if (wantItalic) choice.italic = Emphasis::synthesised;
  return choice;
}

FaceChoice fallbackChoice(const FontFaceRef& face, bool bold, bool italic) {
  FaceChoice choice{face, Emphasis::notAsked, Emphasis::notAsked};
  if (bold) choice.bold = isBoldWeight(face.weight) ? Emphasis::realFace : Emphasis::synthesised;
  if (italic) {
    choice.italic = isItalicSlant(face.slant) ? Emphasis::realFace : Emphasis::synthesised;
  }
  return choice;
}

FontSelection selectFont(std::string_view fullName, bool bold, bool italic) {
  FontSelection selection;
  selection.requestedName = std::string(fullName);
  std::optional<FontFaceRef> named;
  if (!fullName.empty()) {
    std::vector<FontFaceRef> faces = facesWithFullName(fullName);
    if (!faces.empty()) named = std::move(faces.front());
  }
  // The flag is set before the search, so it is true even when no face turns up and found stays
  // false.
  if (!named) {
    selection.substitute = true;
    named = bestFaceForFamily(fullName);
  }
  if (!named) return selection;
  selection.found = true;
  selection.named = *named;
  selection.drawing = styleFace(*named, bold, italic);
  return selection;
}

}  // namespace wm
