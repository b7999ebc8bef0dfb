// PPD text as libcups reads it: physical lines with their own line endings (LF, CRLF or CR), the
// logical entries made of them ("*Keyword Option/Translation: Value", a quoted value possibly
// running over several lines), what would stop libcups reading the file where watermark-queue
// needs it read, and the translation strings' encoding. Only what watermark-queue needs to edit a
// queue's PPD without disturbing anything else in it: joining the lines gives the text back byte
// for byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/result.h"

namespace wm::queue {

// The longest physical line libcups accepts in a PPD file, in bytes, without its line ending.
inline constexpr std::size_t kPpdMaxLine = 255;
// The longest option or choice keyword libcups keeps.
inline constexpr std::size_t kPpdMaxName = 40;

// One physical line: its bytes without the line ending, and the ending ("\n", "\r\n", "\r", or ""
// for a last line without one).
struct PpdLine {
  std::string text;
  std::string ending;
  bool continuation = false;  // inside a quoted value that began on an earlier line
};

// One logical line that libcups reads as a keyword: "*Keyword Option/Translation: Value".
// Comments ("*%..."), blank lines and lines without a colon-separated value are not entries.
struct PpdEntry {
  std::size_t first = 0;    // its first physical line
  std::size_t last = 0;     // its last physical line (later than `first` for a multi-line value)
  std::string keyword;      // without the '*'
  std::string option;       // may be empty
  std::string translation;  // raw, still hex-encoded; may be empty
  std::string value;        // quotes removed when the value is quoted; may hold line feeds
  bool quoted = false;
};

// What libcups makes of a PPD's text.
struct PpdText {
  std::vector<PpdLine> lines;
  std::vector<PpdEntry> entries;  // in file order
  // A physical line where a quoted value opens that never closes: libcups reads the whole rest
  // of the file as that value.
  std::optional<std::size_t> unterminatedQuote;
  // The first physical line longer than kPpdMaxLine bytes: libcups refuses the whole file.
  std::optional<std::size_t> overlongLine;
  // A "*%APLWORKSET START" line: libcups stops reading there.
  std::optional<std::size_t> readingStops;
};

// Reads `ppd` as libcups does (line ends of any kind, SUB bytes ignored, quoted values over
// several lines).
PpdText readPpdText(std::string_view ppd);

// The lines' text and endings joined: the PPD's bytes.
std::string joinPpdLines(const std::vector<PpdLine>& lines);

// The translation strings' character set, as libcups takes it from *LanguageEncoding: ISOLatin1
// when the PPD names none, UTF-8 for any name libcups does not list.
enum class PpdEncoding { latin1, utf8, otherSingleByte };
PpdEncoding ppdEncoding(const PpdText& ppd);

// True when libcups keeps the UTF-8 text `text` whole as a choice's text in a PPD of `encoding`
// (see kPpdChoiceTextBytes: 80 bytes, but 79 in an ISOLatin1 PPD unless its last character takes
// two bytes).
bool choiceTextKeptWhole(std::string_view text, PpdEncoding encoding);

// `key` (UTF-8) written as a translation string that libcups reads back as exactly `key`:
// converted to the PPD's encoding, with every byte that could end or confuse the string written
// as a hex substring. Fails with badArguments, its words saying why, when that cannot be done:
// an empty key, a key holding a control character, a key that is not valid UTF-8 or has
// characters the encoding lacks, or a key that libcups would cut short.
Result<std::string> encodeTranslation(std::string_view key, PpdEncoding encoding);

// The UTF-8 text libcups makes of a raw translation string: hex substrings decoded, then
// converted from the PPD's encoding.
std::string decodeTranslation(std::string_view raw, PpdEncoding encoding);

// True when `s` is valid UTF-8 (no overlong forms, no surrogates).
bool validUtf8(std::string_view s);

}  // namespace wm::queue
