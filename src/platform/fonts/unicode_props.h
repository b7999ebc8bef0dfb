// What layout needs to know about a character: its script, the direction that script is written
// in, and whether it is a letter-like, a mark, a digit, a format character or something neutral.
#pragma once

#include <cstdint>

namespace wm {

enum class CharClass : std::uint8_t {
  letter,   // letters and other strongly directional characters
  mark,     // combining marks: they go with the character before them
  digit,    // decimal digits
  format,   // invisible format characters (joiners, marks of direction, ...)
  control,  // control characters (tab, line feed, ...): no glyph, no room on a single line
  neutral,  // spaces, punctuation, symbols
};

enum class ScriptDirection : std::uint8_t { none, leftToRight, rightToLeft };

struct CharProps {
  std::uint32_t scriptTag = 0;  // ISO 15924 tag as four bytes, e.g. 'Latn', 'Arab', 'Zyyy'
  bool commonScript = true;     // Common, Inherited or Unknown: takes its neighbours' script
  ScriptDirection direction = ScriptDirection::none;  // of the script; none for common ones
  CharClass charClass = CharClass::neutral;
};

CharProps charProps(char32_t c);

// Four-byte tag from text, e.g. scriptTagFromText("Arab").
constexpr std::uint32_t scriptTagFromText(const char (&text)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

}  // namespace wm
