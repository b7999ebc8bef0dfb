/*
 * Answers font questions by building a fontconfig pattern, listing or sorting the fonts against
 * it, and copying the results into FontFaceRef values that own their strings. Full-name lookups
 * list matches only, while family, style and fallback lookups go through sortedFonts, which ranks
 * fonts after the configuration's substitutions. A fallback list is sorted once by
 * fallbackFacesFor and can then be searched for many characters. The lookups share one
 * configuration, loaded by the first that needs it; if it cannot load, they come back empty.
 */
#include "platform/fonts/font_catalog.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <tuple>

namespace wm {

namespace {

struct ConfigOwner {
  FcConfig* config = nullptr;
  ConfigOwner() : config(FcInitLoadConfigAndFonts()) {}
  ConfigOwner(const ConfigOwner&) = delete;
  ConfigOwner& operator=(const ConfigOwner&) = delete;
  ~ConfigOwner() {
    if (config != nullptr) FcConfigDestroy(config);
  }
};

// The process's font configuration, loaded on first use; null when fontconfig cannot start.
FcConfig* fontConfig() {
  // A local static is initialised once, even with several threads arriving together. A null
  // configuration is kept as well, so a failed load is not tried again.
  static const ConfigOwner owner;
  return owner.config;
}

struct PatternDeleter {
  void operator()(FcPattern* pattern) const noexcept { FcPatternDestroy(pattern); }
};
using PatternHandle = std::unique_ptr<FcPattern, PatternDeleter>;

struct FontSetDeleter {
  void operator()(FcFontSet* set) const noexcept { FcFontSetDestroy(set); }
};
using FontSetHandle = std::unique_ptr<FcFontSet, FontSetDeleter>;

struct ObjectSetDeleter {
  void operator()(FcObjectSet* set) const noexcept { FcObjectSetDestroy(set); }
};
using ObjectSetHandle = std::unique_ptr<FcObjectSet, ObjectSetDeleter>;

const FcChar8* chars(const std::string& text) {
  return reinterpret_cast<const FcChar8*>(text.c_str());
}

// Returns a copy, because the string fontconfig hands out belongs to the pattern. The result is
// empty both for a property that is absent and for an `n` past its last value.
std::string stringOf(FcPattern* pattern, const char* object, int n) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || value == nullptr)
    return {};
  return reinterpret_cast<const char*>(value);
}

std::int32_t integerOf(FcPattern* pattern, const char* object, std::int32_t fallback) {
  int value = 0;
  if (FcPatternGetInteger(pattern, object, 0, &value) != FcResultMatch) return fallback;
  return value;
}

// A pattern that does not state the property counts as not scalable.
bool isScalable(FcPattern* pattern) {
  FcBool scalable = FcFalse;
  return FcPatternGetBool(pattern, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable;
}

std::optional<FontFaceRef> faceRefOf(FcPattern* pattern) {
  FontFaceRef face;
  face.file = stringOf(pattern, FC_FILE, 0);
  // A face without a file could not be opened later, so it yields nothing.
  if (face.file.empty()) return std::nullopt;
  face.index = integerOf(pattern, FC_INDEX, 0);
  // Family names have no count to ask for; the loop runs until stringOf comes back empty, which is
  // the first `n` past the end.
  for (int n = 0;; ++n) {
    std::string family = stringOf(pattern, FC_FAMILY, n);
    if (family.empty()) break;
    face.families.push_back(std::move(family));
  }
  if (!face.families.empty()) face.family = face.families.front();
  face.style = stringOf(pattern, FC_STYLE, 0);
  face.fullName = stringOf(pattern, FC_FULLNAME, 0);
  face.weight = integerOf(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  face.slant = integerOf(pattern, FC_SLANT, FC_SLANT_ROMAN);
  face.width = integerOf(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
  return face;
}

// The configuration's ordering of all fonts for `pattern` (substitutions applied); `trim` drops
// fonts that add no characters to those before them.
FontSetHandle sortedFonts(FcPattern* pattern, bool trim) {
  FcConfig* config = fontConfig();
  if (config == nullptr) return FontSetHandle();
  // This and the substitutions below change the caller's pattern, so a pattern is built for one
  // sort and then dropped. The configuration's rules must run before the defaults fill in what is
  // still unset, and both before the sort.
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  if (!FcConfigSubstitute(config, pattern, FcMatchPattern)) return FontSetHandle();
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  return FontSetHandle(FcFontSort(config, pattern, trim ? FcTrue : FcFalse, nullptr, &result));
}

std::optional<FontFaceRef> firstScalable(const FontSetHandle& set) {
  if (!set) return std::nullopt;
  for (int i = 0; i < set->nfont; ++i) {
    // Asking for scalable fonts in the pattern only influences the ranking, so bitmap fonts can
    // still be in the set and are skipped here.
    if (!isScalable(set->fonts[i])) continue;
    if (auto face = faceRefOf(set->fonts[i])) return face;
  }
  return std::nullopt;
}

}  // namespace

// On fontconfig's scale demibold is 180, so 180 and 200 count as bold while medium, 100, does not.
bool isBoldWeight(std::int32_t weight) { return weight >= FC_WEIGHT_DEMIBOLD; }
bool isItalicSlant(std::int32_t slant) { return slant >= FC_SLANT_ITALIC; }

std::vector<FontFaceRef> facesWithFullName(std::string_view fullName) {
  std::vector<FontFaceRef> faces;
  FcConfig* config = fontConfig();
  if (config == nullptr) return faces;
  const std::string name(fullName);
  PatternHandle pattern(FcPatternCreate());
  if (!pattern || !FcPatternAddString(pattern.get(), FC_FULLNAME, chars(name))) return faces;
  // The listed patterns carry only the properties named here, so everything faceRefOf and
  // isScalable read must be included. Without FC_SCALABLE, for example, isScalable would reject
  // every face. The null ends the argument list.
  ObjectSetHandle objects(FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_STYLE, FC_FULLNAME,
                                           FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_SCALABLE, nullptr));
  if (!objects) return faces;
  // Listing applies no substitutions, so an unknown name gives an empty set and not some similar
  // font.
  FontSetHandle set(FcFontList(config, pattern.get(), objects.get()));
  if (!set) return faces;
  for (int i = 0; i < set->nfont; ++i) {
    if (!isScalable(set->fonts[i])) continue;
    if (auto face = faceRefOf(set->fonts[i])) faces.push_back(std::move(*face));
  }
  // Gives a fixed order whatever order the set came in: index 1 of a.ttc comes before index 0 of
  // b.ttc.
  std::sort(faces.begin(), faces.end(), [](const FontFaceRef& a, const FontFaceRef& b) {
    return std::tie(a.file, a.index) < std::tie(b.file, b.index);
  });
  return faces;
}

std::optional<FontFaceRef> bestFaceForFamily(std::string_view family) {
  const std::string name = family.empty() ? std::string("sans-serif") : std::string(family);
  PatternHandle pattern(FcPatternCreate());
  if (!pattern || !FcPatternAddString(pattern.get(), FC_FAMILY, chars(name))) return std::nullopt;
  return firstScalable(sortedFonts(pattern.get(), false));
}

// Weight, slant and width steer the ranking and exclude nothing, so the face returned can differ
// from the request in any of them, and in family too.
std::optional<FontFaceRef> styledFaceOf(const FontFaceRef& base, std::int32_t weight,
                                        std::int32_t slant) {
  PatternHandle pattern(FcPatternCreate());
  if (!pattern || !FcPatternAddString(pattern.get(), FC_FAMILY, chars(base.family)) ||
      !FcPatternAddInteger(pattern.get(), FC_WEIGHT, weight) ||
      !FcPatternAddInteger(pattern.get(), FC_SLANT, slant) ||
      !FcPatternAddInteger(pattern.get(), FC_WIDTH, base.width)) {
    return std::nullopt;
  }
  return firstScalable(sortedFonts(pattern.get(), false));
}

// Defined here so that the header can name the type without including fontconfig. The deleter is
// defined below it because `delete` needs the complete type.
struct FallbackFaces {
  FontSetHandle set;
};

void FallbackFacesDeleter::operator()(FallbackFaces* faces) const noexcept { delete faces; }

FallbackList fallbackFacesFor(const FontFaceRef& base, std::int32_t weight, std::int32_t slant) {
  FallbackList list;
  PatternHandle pattern(FcPatternCreate());
  if (!pattern) return list;
  // With no family in the pattern, the configuration's own rules and defaults decide the order.
  if (!base.family.empty()) FcPatternAddString(pattern.get(), FC_FAMILY, chars(base.family));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, weight);
  FcPatternAddInteger(pattern.get(), FC_SLANT, slant);
  FcPatternAddInteger(pattern.get(), FC_WIDTH, base.width);
  // Trimming shortens the later searches. No coverage is lost, since a dropped font's characters
  // are all in fonts before it, but such a font is then never offered as an alternative by
  // fallbackFacesWith.
  FontSetHandle set = sortedFonts(pattern.get(), true);
  if (!set) return list;
  list.faces.reset(new FallbackFaces{std::move(set)});
  return list;
}

std::vector<FontFaceRef> fallbackFacesWith(const FallbackList& list, char32_t c, std::size_t most) {
  std::vector<FontFaceRef> faces;
  if (!list.faces || !list.faces->set) return faces;
  const FcFontSet* set = list.faces->set.get();
  for (int i = 0; i < set->nfont && faces.size() < most; ++i) {
    FcPattern* font = set->fonts[i];
    // The coverage belongs to the font's pattern, so it is not destroyed here.
    FcCharSet* coverage = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &coverage) != FcResultMatch) continue;
    // The character test comes first, and properties are copied by faceRefOf only for fonts that
    // pass both tests.
    if (!FcCharSetHasChar(coverage, c) || !isScalable(font)) continue;
    if (auto face = faceRefOf(font)) faces.push_back(std::move(*face));
  }
  return faces;
}

std::optional<FontFaceRef> fallbackFaceFor(const FallbackList& list, char32_t c) {
  // A limit of 1 stops the search at the first usable face.
  std::vector<FontFaceRef> faces = fallbackFacesWith(list, c, 1);
  if (faces.empty()) return std::nullopt;
  return std::move(faces.front());
}

}  // namespace wm
