/*
 * Splits a PPD into physical lines, groups them into logical entries, and converts choice texts to
 * and from the PPD's encoding. readPpdText works in two passes: the first cuts the text at its
 * line endings, the second follows quotes across lines and gives each finished logical line to
 * parseEntry. Entries refer to lines by index, so a caller can change a line's text and have
 * joinPpdLines write everything else back as it was. encodeTranslation and decodeTranslation are a
 * pair, and both need the encoding that ppdEncoding finds in the parsed text.
 */
#include "ppd_text.h"

#include <cstdint>

#include "platform/cups/ppd_file.h"

namespace wm::queue {

namespace {

// Reads one UTF-8 sequence at `i`; nothing when it is not a valid one.
std::optional<std::uint32_t> nextCodePoint(std::string_view s, std::size_t& i) {
  // The unsigned type matters: a plain char may be negative, and the comparisons and shifts below
  // would then go wrong.
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  std::size_t length = 0;
  std::uint32_t cp = 0;
  // `minimum` is the smallest code point that needs this many bytes. The bytes C0 80 decode to 0,
  // which is below 0x80, so they are refused as overlong.
  std::uint32_t minimum = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1Fu, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0Fu, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07u, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (i + length > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const std::uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  // `i` moves only on success, so after a failure it still points at the bad sequence. E2 82 AC
  // gives 0x20AC and moves it by 3.
  i += length;
  return cp;
}

// Expects a code point already known to be valid. 0xE9 becomes C3 A9: its top bits (3) go into the
// first byte and its low six (0x29) into the second.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes written as themselves in a translation string; every other byte becomes hex.
bool plainTranslationByte(std::uint8_t b) {
  if (b < 0x20 || b > 0x7E) return false;
  switch (b) {
    case '/':   // separates keyword and translation for some readers
    case ':':   // ends the translation
    case '<':   // opens a hex substring
    case '>':   // closes one
    case '"':   // quotes, for readers that look for them
    case '\\':  // not the same character in every single-byte encoding
    case '~':
      return false;
    default:
      return true;
  }
}

// libcups' notion of white space between the parts of an entry.
bool isPpdSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The entry libcups reads from one logical line (SUB bytes already dropped, the physical lines
// joined with line feeds), or nothing.
std::optional<PpdEntry> parseEntry(const std::string& t) {
  // Anything that is not a keyword line is dropped here, comments included, so a line turned into
  // a comment disappears from the entries.
  if (t.size() < 2 || t[0] != '*' || t[1] == '%' || t == "*End") return std::nullopt;
  std::size_t i = 1;
  PpdEntry entry;
  while (i < t.size() && t[i] != ':' && !isPpdSpace(t[i])) entry.keyword += t[i++];
  if (entry.keyword.empty() || entry.keyword == "End") return std::nullopt;
  if (i < t.size() && isPpdSpace(t[i])) {
    while (i < t.size() && isPpdSpace(t[i])) ++i;
    while (i < t.size() && !isPpdSpace(t[i]) && t[i] != ':' && t[i] != '/') entry.option += t[i++];
    while (i < t.size() && isPpdSpace(t[i])) ++i;
    // The translation runs to the colon, so it may hold spaces and further slashes; a colon inside
    // it has to be written in hex.
    if (i < t.size() && t[i] == '/') {
      ++i;
      while (i < t.size() && t[i] != '\n' && t[i] != ':') entry.translation += t[i++];
    }
  }
  while (i < t.size() && isPpdSpace(t[i])) ++i;
  if (i >= t.size() || t[i] != ':') return std::nullopt;
  ++i;
  std::size_t b = i;
  std::size_t e = t.size();
  while (b < e && isPpdSpace(t[b])) ++b;
  while (e > b && isPpdSpace(t[e - 1])) --e;
  // As libcups does: a value ending in a quote loses that quote and its first character.
  if (e > b && t[e - 1] == '"') {
    entry.quoted = true;
    // A value of "abc" in quotes has 5 bytes, of which the middle 3 are kept. A lone quote has no
    // second byte to take off, so it gives an empty value.
    entry.value = e - b >= 2 ? t.substr(b + 1, e - b - 2) : std::string();
  } else {
    entry.value = t.substr(b, e - b);
  }
  return entry;
}

}  // namespace

// Does not fail: whatever would stop libcups is noted in the result, and the caller decides what
// to do about it.
PpdText readPpdText(std::string_view ppd) {
  PpdText out;
  for (std::size_t start = 0; start < ppd.size();) {
    const std::size_t end = ppd.find_first_of("\r\n", start);
    PpdLine line;
    if (end == std::string_view::npos) {
      line.text = std::string(ppd.substr(start));
      start = ppd.size();
    } else {
      line.text = std::string(ppd.substr(start, end - start));
      // CR and LF together are one ending. Taken as two, they would add an empty line after every
      // line and shift the line numbers.
      const bool crlf = ppd[end] == '\r' && end + 1 < ppd.size() && ppd[end + 1] == '\n';
      line.ending = crlf ? "\r\n" : std::string(1, ppd[end]);
      start = end + line.ending.size();
    }
    out.lines.push_back(std::move(line));
  }

  // A quote toggles the quoted state once the logical line has shown its colon (a continuation
  // line is inside the value from its first byte); comments hold no values; SUB bytes are
  // dropped; a line's length counts the bytes kept.
  bool inQuote = false;
  bool colon = false;
  std::string logical;
  std::size_t first = 0;
  // Closes a logical line that began at `first`. The line numbers are added here because
  // parseEntry sees just the joined text.
  const auto finish = [&](std::size_t last) {
    if (logical == "*%APLWORKSET START" && !out.readingStops) out.readingStops = first;
    if (auto entry = parseEntry(logical)) {
      entry->first = first;
      entry->last = last;
      out.entries.push_back(std::move(*entry));
    }
  };
  for (std::size_t i = 0; i < out.lines.size(); ++i) {
    PpdLine& line = out.lines[i];
    if (inQuote) {
      line.continuation = true;
      // Continuation lines are joined with a line feed whatever their real ending was; that ending
      // stays in the PpdLine, so nothing is lost when the lines are written back.
      logical += '\n';
    } else {
      logical.clear();
      colon = false;
      first = i;
    }
    std::size_t kept = 0;
    for (char c : line.text) {
      if (c == '\x1A') continue;
      logical += c;
      ++kept;
      // `colon` stays false throughout a comment, so a stray quote in one cannot swallow the lines
      // after it. A quote in a translation, before the colon, does not count either.
      if (c == ':' && logical.compare(0, 2, "*%") != 0) colon = true;
      if (c == '"' && colon) inQuote = !inQuote;
    }
    if (kept > kPpdMaxLine && !out.overlongLine) out.overlongLine = i;
    if (!inQuote) finish(i);
  }
  // The text ended inside a quote. The open entry is still recorded, running to the last line, so
  // its keyword is not lost.
  if (inQuote) {
    out.unterminatedQuote = first;
    finish(out.lines.size() - 1);
  }
  return out;
}

std::string joinPpdLines(const std::vector<PpdLine>& lines) {
  std::string out;
  for (const PpdLine& line : lines) {
    out += line.text;
    out += line.ending;
  }
  return out;
}

// Searches from the end and stops at the first match. A PPD without the keyword counts as
// ISOLatin1, while one with a name not listed below counts as UTF-8.
PpdEncoding ppdEncoding(const PpdText& ppd) {
  // Each *LanguageEncoding applies to the lines after it: the last one is the block's.
  for (auto it = ppd.entries.rbegin(); it != ppd.entries.rend(); ++it) {
    if (it->keyword != "LanguageEncoding") continue;
    const std::string& name = it->value;
    const auto is = [&](const char* other) {
      const std::string_view o(other);
      if (name.size() != o.size()) return false;
      for (std::size_t k = 0; k < o.size(); ++k) {
        // Setting bit 0x20 turns an ASCII capital into its small letter and leaves digits and '-'
        // as they are, so "isolatin1" matches too.
        const char a = static_cast<char>(name[k] | 0x20);
        const char b = static_cast<char>(o[k] | 0x20);
        if (a != b) return false;
      }
      return true;
    };
    if (is("ISOLatin1")) return PpdEncoding::latin1;
    if (is("ISOLatin2") || is("ISOLatin5") || is("JIS83-RKSJ") || is("MacStandard") ||
        is("WindowsANSI")) {
      return PpdEncoding::otherSingleByte;
    }
    return PpdEncoding::utf8;
  }
  return PpdEncoding::latin1;
}

bool choiceTextKeptWhole(std::string_view text, PpdEncoding encoding) {
  if (text.size() > kPpdChoiceTextBytes) return false;
  if (encoding != PpdEncoding::latin1 || text.empty()) return true;
  // libcups' ISOLatin1 conversion writes a character only while fewer than 79 bytes are out.
  std::size_t lastStart = text.size() - 1;
  while (lastStart > 0 && (static_cast<unsigned char>(text[lastStart]) & 0xC0) == 0x80) --lastStart;
  // What counts is where the last character starts. With 80 bytes of ASCII it starts at 79 and is
  // lost; with a two-byte character at the end it starts at 78 and is kept whole.
  return lastStart < kPpdChoiceTextBytes - 1;
}

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (!nextCodePoint(s, i)) return false;
  }
  return true;
}

// Works in two stages: the key is first converted to bytes of the PPD's encoding, refusing what
// has no such byte, and then bytes that are not plain are put in hex. With ISOLatin1, "a:é"
// becomes the bytes 61 3A E9 and then a<3AE9>.
Result<std::string> encodeTranslation(std::string_view key, PpdEncoding encoding) {
  const auto refuse = [](const char* reason) { return Failure(Error::badArguments, reason); };
  if (key.empty()) return refuse("an empty choice text would read as the choice's keyword");
  if (!choiceTextKeptWhole(key, encoding)) {
    return refuse(
        "libcups would cut it short: it keeps 80 bytes of a choice's text in UTF-8 (79 in an "
        "ISOLatin1 PPD when the last character is ASCII)");
  }
  const char* lacking = encoding == PpdEncoding::latin1
                            ? "it has characters that the PPD's LanguageEncoding (ISOLatin1) lacks"
                            : "it has characters other than ASCII, which the PPD's "
                              "LanguageEncoding does not share with UTF-8";
  std::string bytes;
  for (std::size_t i = 0; i < key.size();) {
    const auto cp = nextCodePoint(key, i);
    if (!cp) return refuse("it is not valid UTF-8");
    // Covers the control characters up to 0x1F, DEL, and the second control range 0x80 to 0x9F,
    // which UTF-8 writes in two bytes.
    if (*cp < 0x20 || *cp == 0x7F || (*cp >= 0x80 && *cp < 0xA0)) {
      return refuse("it holds a control character (a line ending, a tab)");
    }
    if (*cp < 0x80) {
      bytes += static_cast<char>(*cp);
    } else if (encoding == PpdEncoding::utf8) {
      appendUtf8(bytes, *cp);
    } else if (encoding == PpdEncoding::latin1 && *cp <= 0xFF) {
      // ISOLatin1 numbers its characters as Unicode does, so a code point up to 0xFF is its own
      // byte.
      bytes += static_cast<char>(*cp);
    } else {
      return refuse(lacking);
    }
  }
  // Hex would not help with these two: it preserves the byte, but the byte itself may stand for
  // another character in such an encoding.
  if (encoding == PpdEncoding::otherSingleByte &&
      (key.find('\\') != std::string_view::npos || key.find('~') != std::string_view::npos)) {
    return refuse(lacking);
  }
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  bool inHex = false;
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (plainTranslationByte(b)) {
      // Neighbouring bytes share one pair of brackets, which opens at the first byte needing hex
      // and closes before the next plain one, or after the loop.
      if (inHex) out += '>';
      inHex = false;
      out += c;
    } else {
      if (!inHex) out += '<';
      inHex = true;
      out += digits[b >> 4];
      out += digits[b & 0x0F];
    }
  }
  if (inHex) out += '>';
  return out;
}

// Lenient where encodeTranslation is strict: a hex substring that is never closed runs to the end
// of the string, and a digit left without a partner is dropped.
std::string decodeTranslation(std::string_view raw, PpdEncoding encoding) {
  std::string bytes;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '<') {
      bytes += raw[i];
      continue;
    }
    std::size_t j = i + 1;
    int high = -1;
    for (; j < raw.size() && raw[j] != '>'; ++j) {
      const int v = hexValue(raw[j]);
      // Characters that are not hex digits are skipped without breaking up a pair, so <4 1> still
      // gives "A".
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        bytes += static_cast<char>(high * 16 + v);
        high = -1;
      }
    }
    // Leaves `i` on the closing bracket, which the loop's own step then passes over.
    i = j;
  }
  if (encoding == PpdEncoding::utf8) return bytes;
  std::string out;
  // Each byte is taken as the code point of the same number, as ISOLatin1 defines it. For the
  // other single-byte encodings this holds for ASCII, and encodeTranslation writes nothing else
  // for those.
  for (char c : bytes) appendUtf8(out, static_cast<std::uint8_t>(c));
  return out;
}

}  // namespace wm::queue
