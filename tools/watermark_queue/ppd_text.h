// PPD text as CUPS reads it: lines, main keywords, option keywords, translation strings and
// values, and the translation strings' encoding (hex substrings in the PPD's LanguageEncoding).
// Only what watermark-queue needs to edit a queue's PPD without disturbing anything else in it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wm::queue {

// The longest line CUPS accepts in a PPD file, in bytes, without its line ending.
inline constexpr std::size_t kPpdMaxLine = 255;
// The longest choice text CUPS keeps, in bytes of UTF-8: libcups cuts a choice's text after 79
// bytes, so a longer key would reach the filter cut short and find no entry.
inline constexpr std::size_t kPpdMaxText = 79;
// The longest option or choice keyword CUPS keeps.
inline constexpr std::size_t kPpdMaxName = 40;

// One physical line: its bytes without the line ending, and the ending ("\n", "\r\n" or "" for
// a last line without one).
struct PpdLine {
  std::string text;
  std::string ending;
  bool continuation = false;  // inside a quoted value that began on an earlier line
};

// Splits PPD text into lines; joining every line's text and ending gives the text back exactly.
std::vector<PpdLine> splitPpdLines(std::string_view ppd);
std::string joinPpdLines(const std::vector<PpdLine>& lines);

// The parts of a "*Keyword Option/Translation: Value" line; nothing for comments, blank lines,
// continuation lines and lines that are not of that form.
struct PpdEntry {
  std::string keyword;      // without the '*'
  std::string option;       // may be empty
  std::string translation;  // raw, still hex-encoded; may be empty
  std::string value;        // quotes removed when the whole value is one quoted string
  bool quoted = false;
};
std::optional<PpdEntry> parsePpdEntry(const PpdLine& line);

// The translation strings' character set, as CUPS takes it from *LanguageEncoding: ISOLatin1
// when the PPD names none, UTF-8 for any name CUPS does not list.
enum class PpdEncoding { latin1, utf8, otherSingleByte };
PpdEncoding ppdEncoding(const std::vector<PpdLine>& lines);

// `key` (UTF-8) written as a translation string that CUPS reads back as exactly `key`: converted
// to the PPD's encoding, with every byte that could end or confuse the string written as a hex
// substring. Nothing when that cannot be done: an empty key, a key holding a control character,
// a key that is not valid UTF-8 or has characters the encoding lacks, or a key longer than a
// choice text may be. `why`, when given, then says which.
std::optional<std::string> encodeTranslation(std::string_view key, PpdEncoding encoding,
                                             std::string* why = nullptr);

// The UTF-8 text CUPS makes of a raw translation string: hex substrings decoded, then converted
// from the PPD's encoding.
std::string decodeTranslation(std::string_view raw, PpdEncoding encoding);

// True when the UTF-8 text `s` is valid UTF-8 (no overlong forms, no surrogates).
bool validUtf8(std::string_view s);

}  // namespace wm::queue
