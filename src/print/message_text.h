// Message lines that carry outside text: what the print filters tell CUPS on standard error, and
// what watermark-queue tells an administrator. A job's options, title and user name, a settings
// file's keys, a PPD's values and a picture's path are never written raw: cupsd splits a filter's
// standard error into lines and reads whatever follows byte 2047 of a line as a new line, so one
// unescaped or overlong value could make a filter say "PPD: ..." and rewrite the queue's PPD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wm {

// The most bytes of one outside text that a message keeps (escapes included).
inline constexpr std::size_t kOutsideTextBytes = 200;
// The longest message line written, newline excluded: well under cupsd's own limit of 2047.
inline constexpr std::size_t kMessageLineBytes = 1024;
// What ends a text that was cut short.
inline constexpr char kCutMark[] = "...[cut]";

// `text` made fit to stand inside a message line: a backslash becomes \\, a control byte (below
// 0x20, and 0x7F) or a byte that is not part of well-formed UTF-8 becomes \xHH, and a C1 control,
// a line or paragraph separator, or a Unicode direction control (U+202A to U+202E, U+2066 to
// U+2069) becomes \u{XXXX}. A result longer than `bound` bytes is cut at a character boundary and
// ends with kCutMark, the whole within `bound` bytes.
std::string outsideText(std::string_view text, std::size_t bound = kOutsideTextBytes);

// outsideText in double quotes: "KEY".
std::string quotedText(std::string_view text, std::size_t bound = kOutsideTextBytes);

// The kinds of line a CUPS filter writes; each is written with its prefix ("ERROR: ", ...).
enum class MessageLevel { error, warning, info, debug, page };

// The prefix CUPS reads for `level`: "ERROR:", "WARNING:", "INFO:", "DEBUG:", "PAGE:".
const char* messagePrefix(MessageLevel level);

// One whole line for CUPS, newline included: the prefix, a space and `text`, in which every
// control byte, malformed byte and direction control is escaped as outsideText escapes it
// (backslashes are kept: the parts of `text` that came from outside were escaped already), cut
// with kCutMark so that the line without its newline holds at most kMessageLineBytes bytes.
std::string messageLine(MessageLevel level, std::string_view text);

// Writes messageLine(level, text) to standard error whole: the one writer of message lines in the
// filters and the backend. Without memory for the line, a fixed line says a message was lost.
void writeMessageLine(MessageLevel level, std::string_view text);

// The same line for a terminal: `text` escaped and bounded as messageLine does, after `prefix`
// (for instance "watermark-queue: "), newline included.
std::string terminalLine(std::string_view prefix, std::string_view text);

}  // namespace wm
