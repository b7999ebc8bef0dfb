#include "text/line_layout.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/fonts/unicode_props.h"
#include "platform/text_encoding/text_encoding.h"

namespace wm {

namespace {

// Direction classes of a reduced bidirectional algorithm: one paragraph, no explicit embeddings
// or isolates; numbers read left to right inside right-to-left text.
enum class Bidi : std::uint8_t { left, right, number, neutral, mark };

struct CharSlot {
  std::size_t offset = 0;  // UTF-16 units
  std::size_t length = 0;
  char32_t value = 0;
  CharProps props;
  std::uint32_t face = 0;
  Bidi type = Bidi::neutral;
  std::uint8_t level = 0;
};

// Pen positions stay far inside 64-bit arithmetic whatever the text's length.
constexpr std::int64_t kPenLimit = std::int64_t{1} << 52;

std::int64_t addClamped(std::int64_t pen, std::int64_t advance) {
  return std::clamp<std::int64_t>(pen + advance, -kPenLimit, kPenLimit);
}

// Finds and opens faces for characters the main face lacks, once per character and per face.
struct FallbackFinder {
  // Faces tried for one character: the configuration's first few that claim it.
  static constexpr std::size_t kCandidates = 4;

  LineLayout& layout;
  bool bold;
  bool italic;
  std::int32_t size26_6;
  KeptFallbacks& kept;  // the font configuration's answers and the faces opened so far
  std::unordered_map<char32_t, std::optional<std::uint32_t>> byCharacter;

  std::optional<std::uint32_t> slotFor(char32_t c) {
    const auto known = byCharacter.find(c);
    if (known != byCharacter.end()) return known->second;
    std::optional<std::uint32_t> slot = search(c);
    byCharacter.emplace(c, slot);
    return slot;
  }

  std::optional<std::uint32_t> search(char32_t c) {
    if (!kept.listMade) {
      const FontFaceRef& main = layout.faces.front().choice.face;
      const std::int32_t weight = bold || isBoldWeight(main.weight) ? 200 : main.weight;
      const std::int32_t slant = italic || isItalicSlant(main.slant) ? 100 : main.slant;
      kept.list = fallbackFacesFor(main, weight, slant);
      kept.listMade = true;
    }
    auto known = kept.candidates.find(c);
    if (known == kept.candidates.end()) {
      known = kept.candidates.emplace(c, fallbackFacesWith(kept.list, c, kCandidates)).first;
    }
    for (const FontFaceRef& ref : known->second) {
      if (const auto slot = usableSlot(ref, c)) return slot;
    }
    return std::nullopt;
  }

  // The slot of `ref` when its character map really holds `c`, opening it on first use.
  std::optional<std::uint32_t> usableSlot(const FontFaceRef& ref, char32_t c) {
    for (std::uint32_t i = 0; i < layout.faces.size(); ++i) {
      if (!layout.faces[i].choice.face.sameFace(ref)) continue;
      if (faceHasCharacter(*layout.faces[i].face, c)) return i;
      return std::nullopt;
    }
    for (const FontFaceRef& bad : kept.unusable) {
      if (bad.sameFace(ref)) return std::nullopt;
    }
    auto waiting =
        std::find_if(kept.opened.begin(), kept.opened.end(),
                     [&ref](const LineFace& face) { return face.choice.face.sameFace(ref); });
    if (waiting == kept.opened.end()) {
      LineFace opened = openLineFace(fallbackChoice(ref, bold, italic), size26_6);
      if (!opened.face) {
        kept.unusable.push_back(ref);
        return std::nullopt;
      }
      kept.opened.push_back(std::move(opened));
      waiting = kept.opened.end() - 1;
    }
    if (!faceHasCharacter(*waiting->face, c)) return std::nullopt;
    layout.faces.push_back(*waiting);  // faces are shared: the kept one stays for later lines
    return static_cast<std::uint32_t>(layout.faces.size() - 1);
  }
};

std::vector<CharSlot> decodeCharacters(std::u16string_view text) {
  std::vector<CharSlot> chars;
  chars.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const CodePointAt cp = codePointAt(text, i);
    CharSlot slot;
    slot.offset = i;
    slot.length = cp.length;
    slot.value = cp.value;
    slot.props = charProps(cp.value);
    chars.push_back(slot);
    i += cp.length;
  }
  return chars;
}

void assignFaces(std::vector<CharSlot>& chars, LineLayout& layout, FallbackFinder& finder) {
  for (std::size_t i = 0; i < chars.size(); ++i) {
    CharSlot& ch = chars[i];
    const std::uint32_t previous = i > 0 ? chars[i - 1].face : 0;
    if (ch.props.charClass == CharClass::format || ch.props.charClass == CharClass::control) {
      // Invisible: stays with its neighbour so that it never splits a run.
      ch.face = previous;
      continue;
    }
    if (faceHasCharacter(*layout.faces.front().face, ch.value)) {
      ch.face = 0;
      continue;
    }
    const bool attaches = ch.props.charClass == CharClass::mark && i > 0;
    if (attaches && faceHasCharacter(*layout.faces[previous].face, ch.value)) {
      ch.face = previous;
      continue;
    }
    if (const auto slot = finder.slotFor(ch.value)) {
      ch.face = *slot;
      continue;
    }
    ++layout.charactersWithoutFace;
    ch.face = attaches ? previous : 0;
  }
}

// Resolves each character's level: 0 left to right, 1 right to left, 2 left-to-right numbers
// or text inside right-to-left text. Returns whether the paragraph reads right to left.
bool resolveLevels(std::vector<CharSlot>& chars) {
  for (CharSlot& ch : chars) {
    switch (ch.props.charClass) {
      case CharClass::letter:
        ch.type = ch.props.direction == ScriptDirection::rightToLeft ? Bidi::right : Bidi::left;
        break;
      case CharClass::digit:
        ch.type = Bidi::number;
        break;
      case CharClass::mark:
        ch.type = Bidi::mark;
        break;
      case CharClass::format:
      case CharClass::control:
      case CharClass::neutral:
        ch.type = Bidi::neutral;
        break;
    }
  }
  bool rtl = false;
  for (const CharSlot& ch : chars) {
    if (ch.type == Bidi::left || ch.type == Bidi::right) {
      rtl = ch.type == Bidi::right;
      break;
    }
  }
  const Bidi paragraph = rtl ? Bidi::right : Bidi::left;

  // Marks take the class of what they follow; numbers after left-to-right text are part of it.
  Bidi lastStrong = paragraph;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    CharSlot& ch = chars[i];
    if (ch.type == Bidi::mark) ch.type = i > 0 ? chars[i - 1].type : paragraph;
    if (ch.type == Bidi::number && lastStrong == Bidi::left) ch.type = Bidi::left;
    if (ch.type == Bidi::left || ch.type == Bidi::right) lastStrong = ch.type;
  }

  // Neutrals between two equal directions take that direction, others the paragraph's; numbers
  // count as right to left here.
  const auto strength = [](Bidi type) { return type == Bidi::number ? Bidi::right : type; };
  std::size_t i = 0;
  while (i < chars.size()) {
    if (chars[i].type != Bidi::neutral) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < chars.size() && chars[end].type == Bidi::neutral) ++end;
    const Bidi before = i > 0 ? strength(chars[i - 1].type) : paragraph;
    const Bidi after = end < chars.size() ? strength(chars[end].type) : paragraph;
    const Bidi resolved = before == after ? before : paragraph;
    for (std::size_t k = i; k < end; ++k) chars[k].type = resolved;
    i = end;
  }

  for (CharSlot& ch : chars) {
    switch (ch.type) {
      case Bidi::right:
        ch.level = 1;
        break;
      case Bidi::number:
        ch.level = 2;
        break;
      default:
        ch.level = rtl ? 2 : 0;
        break;
    }
  }
  return rtl;
}

std::vector<LineRun> splitRuns(const std::vector<CharSlot>& chars) {
  std::vector<LineRun> runs;
  std::uint32_t runScript = 0;
  for (const CharSlot& ch : chars) {
    const bool hasScript = !ch.props.commonScript;
    bool startNew = runs.empty();
    if (!startNew) {
      const LineRun& run = runs.back();
      startNew = run.level != ch.level || run.faceSlot != ch.face ||
                 (hasScript && runScript != 0 && runScript != ch.props.scriptTag);
    }
    if (startNew) {
      LineRun run;
      run.faceSlot = ch.face;
      run.start = ch.offset;
      run.level = ch.level;
      runs.push_back(run);
      runScript = 0;
    }
    LineRun& run = runs.back();
    run.length = ch.offset + ch.length - run.start;
    if (hasScript && runScript == 0) {
      runScript = ch.props.scriptTag;
      run.scriptTag = runScript;
    }
  }
  return runs;
}

// Reverses every maximal sequence of runs at or above each odd level, highest level first.
void reorderRuns(std::vector<LineRun>& runs) {
  std::uint8_t highest = 0;
  std::uint8_t lowestOdd = 255;
  for (const LineRun& run : runs) {
    highest = std::max(highest, run.level);
    if (run.level % 2 == 1) lowestOdd = std::min(lowestOdd, run.level);
  }
  if (lowestOdd == 255) return;
  for (int level = highest; level >= lowestOdd; --level) {
    std::size_t i = 0;
    while (i < runs.size()) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < runs.size() && runs[end].level >= level) ++end;
      std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i),
                   runs.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
    }
  }
}

}  // namespace

LineFace openLineFace(const FaceChoice& choice, std::int32_t size26_6) {
  LineFace line;
  line.choice = choice;
  Result<GlyphFaceHandle> opened = openGlyphFace(choice.face.file, choice.face.index, size26_6);
  if (!opened) return line;
  line.face = std::shared_ptr<GlyphFace>(std::move(opened).value());
  if (choice.bold == Emphasis::synthesised) {
    line.emboldenBy = (size26_6 / 64.0) * kSyntheticBoldPerPixel;
  }
  if (choice.italic == Emphasis::synthesised) line.slant = kSyntheticSlant;
  return line;
}

LineLayout layOutLine(std::u16string_view text, LineFace mainFace, bool bold, bool italic,
                      std::int32_t size26_6, KeptFallbacks* kept) {
  LineLayout layout;
  if (!mainFace.face) return layout;
  layout.status = {};
  layout.faces.push_back(std::move(mainFace));

  std::vector<CharSlot> chars = decodeCharacters(text);
  // Control characters have no place on a single line: their glyphs (the font's missing-glyph
  // box, as a rule) are dropped after shaping, with their advance.
  std::vector<bool> controlAt(text.size(), false);
  for (const CharSlot& ch : chars) {
    if (ch.props.charClass != CharClass::control) continue;
    controlAt[ch.offset] = true;
    ++layout.controlCharacters;
  }
  KeptFallbacks local;
  FallbackFinder finder{layout, bold, italic, size26_6, kept != nullptr ? *kept : local, {}};
  assignFaces(chars, layout, finder);
  layout.rightToLeft = resolveLevels(chars);
  std::vector<LineRun> runs = splitRuns(chars);
  chars = {};

  // Shape in logical order, then place in visual order.
  std::vector<std::vector<ShapedGlyph>> shaped(runs.size());
  for (std::size_t r = 0; r < runs.size(); ++r) {
    LineRun& run = runs[r];
    LineFace& face = layout.faces[run.faceSlot];
    shaped[r] =
        shapeRun(*face.face, text, run.start, run.length, run.scriptTag, run.level % 2 == 1);
    const auto extra = static_cast<std::int32_t>(std::lround(face.emboldenBy * 64.0));
    for (ShapedGlyph& glyph : shaped[r]) {
      if (extra != 0 && glyph.xAdvance != 0) glyph.xAdvance += extra;
    }
    run.firstGlyph = r;  // until reordered: which shaped list is this run's
  }
  reorderRuns(runs);

  std::int64_t penX = 0;
  std::int64_t penY = 0;
  for (LineRun& run : runs) {
    const std::vector<ShapedGlyph>& glyphs = shaped[run.firstGlyph];
    run.firstGlyph = layout.glyphs.size();
    const std::int64_t runStart = penX;
    for (const ShapedGlyph& g : glyphs) {
      if (g.cluster < controlAt.size() && controlAt[g.cluster]) continue;
      LineGlyph placed;
      placed.faceSlot = run.faceSlot;
      placed.glyph = g.glyph;
      placed.cluster = g.cluster;
      placed.penX26_6 = penX;
      placed.penY26_6 = penY;
      placed.xOffset26_6 = g.xOffset;
      placed.yOffset26_6 = g.yOffset;
      layout.glyphs.push_back(placed);
      penX = addClamped(penX, g.xAdvance);
      penY = addClamped(penY, g.yAdvance);
    }
    run.glyphCount = layout.glyphs.size() - run.firstGlyph;
    run.advance26_6 = penX - runStart;
  }
  layout.runs = std::move(runs);
  layout.advance26_6 = penX;
  return layout;
}

}  // namespace wm
