// Text at the program's edges: UTF-8 arguments and settings strings, UTF-16 code units for
// layout, and the Mac OS Roman form that font names pass through.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wm {

// One code point of well-formed UTF-8 decoded at `bytes[i]` (i inside `bytes`): its value and its
// length in bytes, 0 when the bytes there are not a well-formed sequence (shortest forms only, no
// surrogates, nothing above U+10FFFF).
struct Utf8Step {
  char32_t value = 0;
  std::size_t length = 0;
};
Utf8Step decodeUtf8(std::string_view bytes, std::size_t i);

// True when `bytes` is well-formed UTF-8: shortest forms only, no surrogate code points, nothing
// above U+10FFFF.
bool isWellFormedUtf8(std::string_view bytes);

// The UTF-16 code units of well-formed UTF-8 text; nothing when `bytes` is not well-formed.
std::optional<std::u16string> utf8ToUtf16(std::string_view bytes);

// UTF-8 for UTF-16 code units; an unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view units);

// The code point that starts at `units[index]` and how many units it takes (1 or 2). An unpaired
// surrogate reads as itself, one unit long. `index` must be inside `units`.
struct CodePointAt {
  char32_t value = 0;
  std::size_t length = 1;
};
CodePointAt codePointAt(std::u16string_view units, std::size_t index);

// The Mac OS Roman form of a name: at most `maxBytes` bytes; nothing when the text is not
// well-formed UTF-8, holds a character Mac OS Roman lacks, or needs more than `maxBytes` bytes.
std::optional<std::string> utf8ToMacRoman(std::string_view utf8, std::size_t maxBytes);

// UTF-8 for Mac OS Roman bytes (every byte value has a character); nothing only when the
// conversion itself is unavailable.
std::optional<std::string> macRomanToUtf8(std::string_view macRoman);

}  // namespace wm
