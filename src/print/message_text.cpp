/*
 * Turns text into bounded, escaped lines and writes them to standard error. One loop,
 * escapeAndBound, does all the escaping and cutting: outsideText runs it with backslashes doubled,
 * terminalLine without, in the room its prefix leaves. messageLine is terminalLine with a CUPS
 * prefix, and writeMessageLine sends that line out through writeWhole. Text from outside is meant
 * to pass outsideText first and the line's own pass second; its escapes are plain ASCII and
 * backslashes are kept there, so they are not escaped twice.
 */
#include "print/message_text.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/text_encoding/text_encoding.h"

namespace wm {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Characters written as \u{XXXX}: C1 controls, line and paragraph separators, and the direction
// embeddings, overrides and isolates that could reorder what a reader of the log sees.
bool escapedCharacter(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void appendByteEscape(std::string& out, std::uint8_t b) {
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

void appendCharacterEscape(std::string& out, char32_t cp) {
  out += "\\u{";
  bool started = false;
  for (int shift = 20; shift >= 0; shift -= 4) {
    const auto digit = static_cast<unsigned>((cp >> shift) & 0xFu);
    if (digit != 0 || started || shift <= 12) {
      out += kHex[digit];
      started = true;
    }
  }
  out += '}';
}

// Escapes `text` and cuts it to `bound` bytes at a character boundary, marked as cut.
std::string escapeAndBound(std::string_view text, std::size_t bound, bool escapeBackslash) {
  std::string out;
  out.reserve(text.size() < bound ? text.size() : bound);
  const std::size_t mark = std::strlen(kCutMark);
  // Room for text when the 8-byte mark follows: a bound of 200 keeps 192. With a bound below 8
  // nothing is kept and the mark itself is shortened.
  const std::size_t keep = bound > mark ? bound - mark : 0;
  std::size_t kept = 0;  // out's length at the last boundary within `keep`
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decodeUtf8(text, i);
    const std::size_t length = step.length;
    const char32_t cp = step.value;
    // Length 0 is a malformed byte: it alone is escaped and decoding resumes at the next one, so
    // the loop still advances.
    if (length == 0) {
      appendByteEscape(out, static_cast<std::uint8_t>(text[i]));
      ++i;
    } else if (cp < 0x20 || cp == 0x7F) {
      appendByteEscape(out, static_cast<std::uint8_t>(cp));
      ++i;
    } else if (cp == '\\' && escapeBackslash) {
      out += "\\\\";
      ++i;
    } else if (escapedCharacter(cp)) {
      appendCharacterEscape(out, cp);
      i += length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
    // Measured after a whole character or escape, so a cut never leaves half of \x1B behind.
    if (out.size() <= keep) kept = out.size();
    if (out.size() > bound) break;
  }
  if (out.size() <= bound) return out;
  out.resize(kept);
  out += std::string_view(kCutMark).substr(0, bound - kept);
  return out;
}

}  // namespace

std::string outsideText(std::string_view text, std::size_t bound) {
  return escapeAndBound(text, bound, true);
}

// The bound covers the text between the quotes, so the result can reach bound + 2 bytes.
std::string quotedText(std::string_view text, std::size_t bound) {
  std::string quoted = "\"";
  quoted += outsideText(text, bound);
  quoted += '"';
  return quoted;
}

const char* messagePrefix(MessageLevel level) {
  switch (level) {
    case MessageLevel::error:
      return "ERROR:";
    case MessageLevel::warning:
      return "WARNING:";
    case MessageLevel::info:
      return "INFO:";
    case MessageLevel::debug:
      return "DEBUG:";
    case MessageLevel::page:
      return "PAGE:";
  }
  return "DEBUG:";
}

std::string messageLine(MessageLevel level, std::string_view text) {
  return terminalLine(std::string(messagePrefix(level)) + " ", text);
}

std::string terminalLine(std::string_view prefix, std::string_view text) {
  const std::size_t room =
      kMessageLineBytes > prefix.size() ? kMessageLineBytes - prefix.size() : 0;
  std::string line(prefix);
  line += escapeAndBound(text, room, false);
  line += '\n';
  return line;
}

namespace {

void writeWhole(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
    // A signal only interrupts the write, so it is tried again; a short write goes on from `done`.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // nowhere left to say it
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace

void writeMessageLine(MessageLevel level, std::string_view text) {
  try {
    writeWhole(messageLine(level, text));
  } catch (const std::bad_alloc&) {
    // These are literals, so reporting the loss needs no memory.
    writeWhole(level == MessageLevel::error ? "ERROR: Out of memory (a message was lost)\n"
                                            : "DEBUG: Out of memory (a message was lost)\n");
  }
}

}  // namespace wm
