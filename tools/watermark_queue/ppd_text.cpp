#include "ppd_text.h"

#include <cstdint>

namespace wm::queue {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string trim(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Reads one UTF-8 sequence at `i`; nothing when it is not a valid one.
std::optional<std::uint32_t> nextCodePoint(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  std::size_t length = 0;
  std::uint32_t cp = 0;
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
  if (i + length > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const std::uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += length;
  return cp;
}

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

}  // namespace

std::vector<PpdLine> splitPpdLines(std::string_view ppd) {
  std::vector<PpdLine> lines;
  bool inQuote = false;
  std::size_t start = 0;
  while (start < ppd.size()) {
    std::size_t end = ppd.find('\n', start);
    PpdLine line;
    if (end == std::string_view::npos) {
      line.text = std::string(ppd.substr(start));
      start = ppd.size();
    } else {
      line.text = std::string(ppd.substr(start, end - start));
      line.ending = "\n";
      if (!line.text.empty() && line.text.back() == '\r') {
        line.text.pop_back();
        line.ending = "\r\n";
      }
      start = end + 1;
    }
    line.continuation = inQuote;
    // As CUPS does: a quote toggles the quoted state once the line has shown its colon (a
    // continuation line is inside the value from its first byte); comments hold no values.
    bool colon = inQuote;
    if (inQuote || line.text.rfind("*%", 0) != 0) {
      for (char c : line.text) {
        if (c == ':') colon = true;
        if (c == '"' && colon) inQuote = !inQuote;
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string joinPpdLines(const std::vector<PpdLine>& lines) {
  std::string out;
  for (const PpdLine& line : lines) {
    out += line.text;
    out += line.ending;
  }
  return out;
}

std::optional<PpdEntry> parsePpdEntry(const PpdLine& line) {
  const std::string& t = line.text;
  if (line.continuation || t.size() < 2 || t[0] != '*' || t[1] == '%') return std::nullopt;
  std::size_t i = 1;
  PpdEntry entry;
  while (i < t.size() && t[i] != ':' && !isSpace(t[i])) entry.keyword += t[i++];
  if (entry.keyword.empty()) return std::nullopt;
  while (i < t.size() && isSpace(t[i])) ++i;
  if (i < t.size() && t[i] != ':') {
    while (i < t.size() && t[i] != ':' && t[i] != '/' && !isSpace(t[i])) entry.option += t[i++];
    while (i < t.size() && isSpace(t[i])) ++i;
    if (i < t.size() && t[i] == '/') {
      ++i;
      while (i < t.size() && t[i] != ':') entry.translation += t[i++];
    }
  }
  if (i >= t.size() || t[i] != ':') return std::nullopt;
  std::string value = trim(std::string_view(t).substr(i + 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"' &&
      value.find('"', 1) == value.size() - 1) {
    entry.value = value.substr(1, value.size() - 2);
    entry.quoted = true;
  } else {
    entry.value = value;
  }
  return entry;
}

PpdEncoding ppdEncoding(const std::vector<PpdLine>& lines) {
  for (const PpdLine& line : lines) {
    const auto entry = parsePpdEntry(line);
    if (!entry || entry->keyword != "LanguageEncoding") continue;
    const std::string& name = entry->value;
    const auto is = [&](const char* other) {
      const std::string_view o(other);
      if (name.size() != o.size()) return false;
      for (std::size_t k = 0; k < o.size(); ++k) {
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

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (!nextCodePoint(s, i)) return false;
  }
  return true;
}

std::optional<std::string> encodeTranslation(std::string_view key, PpdEncoding encoding,
                                             std::string* why) {
  const auto refuse = [&](const char* reason) -> std::optional<std::string> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (key.empty()) return refuse("an empty choice text would read as the choice's keyword");
  if (key.size() > kPpdMaxText)
    return refuse("it is longer than CUPS keeps of a choice text (79 bytes)");
  const char* lacking = encoding == PpdEncoding::latin1
                            ? "it has characters that the PPD's LanguageEncoding (ISOLatin1) lacks"
                            : "it has characters other than ASCII, which the PPD's "
                              "LanguageEncoding does not share with UTF-8";
  std::string bytes;
  for (std::size_t i = 0; i < key.size();) {
    const auto cp = nextCodePoint(key, i);
    if (!cp) return refuse("it is not valid UTF-8");
    if (*cp < 0x20 || *cp == 0x7F || (*cp >= 0x80 && *cp < 0xA0)) {
      return refuse("it holds a control character (a line ending, a tab)");
    }
    if (*cp < 0x80) {
      bytes += static_cast<char>(*cp);
    } else if (encoding == PpdEncoding::utf8) {
      appendUtf8(bytes, *cp);
    } else if (encoding == PpdEncoding::latin1 && *cp <= 0xFF) {
      bytes += static_cast<char>(*cp);
    } else {
      return refuse(lacking);
    }
  }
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
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        bytes += static_cast<char>(high * 16 + v);
        high = -1;
      }
    }
    i = j;
  }
  if (encoding == PpdEncoding::utf8) return bytes;
  std::string out;
  for (char c : bytes) appendUtf8(out, static_cast<std::uint8_t>(c));
  return out;
}

}  // namespace wm::queue
