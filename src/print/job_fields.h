// Job details in a text watermark: a text settings key may hold fields in braces ({user},
// {title}, {job}, {printer}, {date}, {time}, {page}) that the print filters fill in with the
// job's values, so that every page says who printed it and when. The values come from users and
// are only ever drawn: control characters and Unicode direction controls are taken out, malformed
// UTF-8 becomes U+FFFD, and each value is cut to kJobValueCharacters characters, so that a title
// can neither push the user's name off the page nor reorder the line to hide it. `watermark`
// itself draws a key as written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wm {

// The most characters of one value drawn; a longer value is cut to one less and ends with "…".
inline constexpr std::size_t kJobValueCharacters = 128;

// A value as it may be drawn: C0 and C1 control characters, DEL and the direction embeddings,
// overrides and isolates (U+202A to U+202E, U+2066 to U+2069) removed, each byte of malformed
// UTF-8 read as U+FFFD, cut to kJobValueCharacters characters with an ellipsis.
std::string cleanJobValue(std::string_view value);

// The job's values, cleaned.
struct JobValues {
  std::string user;     // the filter's second argument
  std::string title;    // its third
  std::string job;      // its first: the job id
  std::string printer;  // $PRINTER: the queue's name
  std::string date;     // the moment the filter started, local time: 2026-12-15
  std::string time;     // and 14:05
};

// The values of a job from the filter's arguments, $PRINTER and the moment `now` in the local
// time zone (TZ, as CUPS sets it for filters).
JobValues jobValuesOf(const std::vector<std::string>& args,
                      const std::optional<std::string>& printer, std::time_t now);

// A key read as text with fields.
struct TextTemplate {
  struct Piece {
    std::string literal;  // drawn as it is (braces of {{ and }} already made single)
    std::string field;    // or a known field's name: user, title, job, printer, date, time, page
  };
  std::vector<Piece> pieces;
  std::vector<std::string> unknownFields;  // written as {name}, drawn as written
  bool hasFields = false;                  // any known field
  bool usesPage = false;                   // {page}: the text changes from page to page
};

// Reads `key`: {name} of a known field is that field; {{ and }} are literal braces; any other
// brace, and a {name} of an unknown field, is drawn as written.
TextTemplate readTextTemplate(std::string_view key);

// The fields a key may name, as written in one: "{user}, {title}, ..., {page}".
std::string knownFieldsWords();

// The text drawn on page `page` (from 1) of the job. Each value longer than `cap` characters is
// cut to `cap` - 1 and an ellipsis (a `cap` of 0 leaves the ellipsis alone); the page number is
// never cut.
std::string fillTextTemplate(const TextTemplate& text, const JobValues& values, std::uint64_t page,
                             std::size_t cap = kJobValueCharacters);

// The characters of the longest value that `text` holds (its page number aside).
std::size_t longestValue(const TextTemplate& text, const JobValues& values);

}  // namespace wm
