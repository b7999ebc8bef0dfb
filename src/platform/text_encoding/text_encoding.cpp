/*
 * Decodes UTF-8 strictly and converts between it, UTF-16 and Mac OS Roman. decodeUtf8 is the
 * single judge of well-formed input: the check and the UTF-16 conversion step through text by the
 * length it returns and stop at 0. In the other direction utf16ToUtf8 steps by codePointAt. The
 * Mac OS Roman conversions go through iconv, with a handle opened for each call, so no state is
 * shared between calls.
 */
#include "platform/text_encoding/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <memory>

namespace wm {

namespace {}  // namespace

// The lead byte gives the length, the first bits and the smallest value allowed; each following
// byte adds six bits. E2 82 AC starts with 2, becomes 0x82, then 0x20AC. The caller must keep i
// inside bytes, as the lead is read unchecked.
Utf8Step decodeUtf8(std::string_view bytes, std::size_t i) {
  const auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = byteAt(i);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // C0 and C1 are left out because they could only start overlong forms of values below 0x80.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return {};
  }
  // With i inside bytes the subtraction cannot wrap.
  if (bytes.size() - i < length) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = byteAt(i + k);
    if ((next & 0xC0u) != 0x80u) return {};
    value = (value << 6) | (next & 0x3Fu);
  }
  // Good bit patterns can still hide bad values: E0 80 80 gives 0, ED A0 80 gives 0xD800 and F4 90
  // 80 80 gives 0x110000.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, length};
}

namespace {

struct IconvCloser {
  void operator()(void* handle) const noexcept { iconv_close(static_cast<iconv_t>(handle)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle openIconv(const char* to, const char* from) {
  iconv_t handle = iconv_open(to, from);
  // iconv_open signals failure with -1, not null. Left as it is, it would look like a live handle
  // and be passed to iconv_close.
  if (handle == reinterpret_cast<iconv_t>(-1)) return IconvHandle();
  return IconvHandle(handle);
}

// Converts all of `input`; nothing on any conversion error or when the output would pass
// `maxBytes`.
std::optional<std::string> convertAll(const char* to, const char* from, std::string_view input,
                                      std::size_t maxBytes) {
  IconvHandle handle = openIconv(to, from);
  if (!handle) return std::nullopt;
  std::string output;
  char buffer[256];
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  // iconv advances in and lowers inLeft itself. E2BIG only means the 256-byte buffer filled up, so
  // the next round continues with it emptied; any other error ends the conversion. Empty input
  // skips the loop and gives an empty string.
  while (inLeft > 0) {
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t rc = iconv(static_cast<iconv_t>(handle.get()), &in, &inLeft, &out, &outLeft);
    output.append(buffer, static_cast<std::size_t>(out - buffer));
    if (output.size() > maxBytes) return std::nullopt;
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) return std::nullopt;
  }
  return output;
}

}  // namespace

bool isWellFormedUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Step step = decodeUtf8(bytes, i);
    if (step.length == 0) return false;
    i += step.length;
  }
  return true;
}

std::optional<std::u16string> utf8ToUtf16(std::string_view bytes) {
  std::u16string units;
  // Enough for any input: sequences of one to three bytes give one unit, and four bytes give two.
  units.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Step step = decodeUtf8(bytes, i);
    if (step.length == 0) return std::nullopt;
    i += step.length;
    if (step.value < 0x10000) {
      units.push_back(static_cast<char16_t>(step.value));
    } else {
      // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
      const char32_t v = step.value - 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return units;
}

CodePointAt codePointAt(std::u16string_view units, std::size_t index) {
  const char16_t first = units[index];
  // The bound is checked before the second unit is read, so a high surrogate at the very end is
  // returned alone.
  if (first >= 0xD800 && first <= 0xDBFF && index + 1 < units.size()) {
    const char16_t second = units[index + 1];
    if (second >= 0xDC00 && second <= 0xDFFF) {
      const char32_t value =
          0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) + (second - 0xDC00u);
      return {value, 2};
    }
  }
  return {first, 1};
}

std::string utf16ToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  std::size_t i = 0;
  while (i < units.size()) {
    const CodePointAt cp = codePointAt(units, i);
    i += cp.length;
    char32_t v = cp.value;
    // codePointAt has already joined the pairs, so a surrogate value here is unpaired.
    if (v >= 0xD800 && v <= 0xDFFF) v = 0xFFFD;
    if (v < 0x80) {
      out.push_back(static_cast<char>(v));
    } else if (v < 0x800) {
      // U+00E9 becomes C3 A9: 3 in the lead byte, 0x29 in the next.
      out.push_back(static_cast<char>(0xC0 | (v >> 6)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else if (v < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (v >> 12)));
      out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (v >> 18)));
      out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    }
  }
  return out;
}

std::optional<std::string> utf8ToMacRoman(std::string_view utf8, std::size_t maxBytes) {
  // Mac OS Roman has one byte per character, so longer input can only fail; checking first
  // keeps the work bounded for hostile lengths.
  if (!isWellFormedUtf8(utf8)) return std::nullopt;
  std::size_t characters = 0;
  for (const char c : utf8) {
    // Each character has exactly one byte that is not a continuation byte, which holds only
    // because the text was found well-formed above.
    if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++characters;
  }
  if (characters > maxBytes) return std::nullopt;
  return convertAll("MACINTOSH", "UTF-8", utf8, maxBytes);
}

std::optional<std::string> macRomanToUtf8(std::string_view macRoman) {
  // No character needs more than four UTF-8 bytes, so this limit cannot cut off a valid result.
  return convertAll("UTF-8", "MACINTOSH", macRoman, macRoman.size() * 4);
}

}  // namespace wm
