/*
 * Puts job values into a watermark's text. readTextTemplate splits a key into literal and field
 * pieces, jobValuesOf prepares the cleaned values, and fillTextTemplate joins the two for a given
 * page, cutting long values to a cap. longestValue tells the length from which a cap no longer
 * changes anything. The table of fields drives parsing, lookup and the list of known names alike,
 * and lengths are counted in decoded characters, not bytes.
 */
#include "print/job_fields.h"

#include <algorithm>
#include <array>

#include "platform/text_encoding/text_encoding.h"

namespace wm {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr char kEllipsis[] = "\xE2\x80\xA6";     // U+2026

// The fields a key may name, each with the job value it stands for (none for the page number,
// which changes from page to page).
struct Field {
  std::string_view name;
  std::string JobValues::*value;
};
// A new job field needs an entry here and a value set in jobValuesOf. The null member marks page,
// whose number fillTextTemplate writes itself.
constexpr std::array<Field, 7> kFields = {{{"user", &JobValues::user},
                                           {"title", &JobValues::title},
                                           {"job", &JobValues::job},
                                           {"printer", &JobValues::printer},
                                           {"date", &JobValues::date},
                                           {"time", &JobValues::time},
                                           {"page", nullptr}}};

// Characters a value never carries: controls, and those that reorder the line around them.
bool removed(char32_t cp) {
  // In order: the C0 controls, DEL with the C1 controls, the bidirectional embeddings and
  // overrides, and the bidirectional isolates.
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

bool nameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

void addLiteral(TextTemplate& text, std::string_view literal) {
  // A piece is either literal or field. Literal text joins the last piece unless that one is a
  // field, so single characters added in a row end up in one piece.
  if (text.pieces.empty() || !text.pieces.back().field.empty()) text.pieces.emplace_back();
  text.pieces.back().literal += literal;
}

}  // namespace

std::string cleanJobValue(std::string_view value) {
  // These views point into the caller's value or the replacement constant; the text is copied only
  // when they are joined below.
  std::vector<std::string_view> characters;
  for (std::size_t i = 0; i < value.size();) {
    const Utf8Step step = decodeUtf8(value, i);
    const std::size_t length = step.length;
    const char32_t cp = step.value;
    if (length == 0) {
      // A byte that does not decode becomes one replacement character, and stepping by a single
      // byte lets decoding resume at the next one.
      characters.emplace_back(kReplacement);
      ++i;
      continue;
    }
    if (!removed(cp)) characters.push_back(value.substr(i, length));
    i += length;
  }
  // Removed characters do not count towards the limit. A longer value keeps one character less
  // than the limit, so that it meets the limit exactly once the ellipsis is added.
  const bool cut = characters.size() > kJobValueCharacters;
  if (cut) characters.resize(kJobValueCharacters - 1);
  std::string clean;
  for (const std::string_view c : characters) clean += c;
  if (cut) clean += kEllipsis;
  return clean;
}

JobValues jobValuesOf(const std::vector<std::string>& args,
                      const std::optional<std::string>& printer, std::time_t now) {
  JobValues values;
  const auto arg = [&args](std::size_t i) { return i < args.size() ? args[i] : std::string(); };
  values.job = cleanJobValue(arg(0));
  values.user = cleanJobValue(arg(1));
  values.title = cleanJobValue(arg(2));
  values.printer = cleanJobValue(printer.value_or(""));
  ::tzset();
  // localtime_r, unlike localtime, is not required to read the time zone itself, hence the tzset
  // call before it. If the conversion fails, date and time stay empty.
  std::tm local{};
  if (::localtime_r(&now, &local) != nullptr) {
    char date[32];
    char time[32];
    if (std::strftime(date, sizeof date, "%Y-%m-%d", &local) > 0) values.date = date;
    if (std::strftime(time, sizeof time, "%H:%M", &local) > 0) values.time = time;
  }
  return values;
}

TextTemplate readTextTemplate(std::string_view key) {
  TextTemplate text;
  for (std::size_t i = 0; i < key.size();) {
    const char c = key[i];
    // Doubled braces are tested before fields, so "{{user}}" gives the literal text {user} and not
    // the user's name.
    const bool doubled = i + 1 < key.size() && key[i + 1] == c;
    if ((c == '{' || c == '}') && doubled) {
      addLiteral(text, std::string_view(&key[i], 1));
      i += 2;
      continue;
    }
    if (c == '{') {
      std::size_t end = i + 1;
      while (end < key.size() && end - i <= 32 && nameCharacter(key[end])) ++end;
      // A name has 1 to 32 characters and must be closed at once. For "{}", a longer name or a
      // missing brace, only the opening brace is taken as literal and reading goes on right after
      // it.
      if (end > i + 1 && end < key.size() && key[end] == '}') {
        const std::string_view name = key.substr(i + 1, end - i - 1);
        bool known = false;
        for (const Field& field : kFields) known = known || field.name == name;
        if (known) {
          text.pieces.push_back({std::string(), std::string(name)});
          text.hasFields = true;
          text.usesPage = text.usesPage || name == "page";
        } else {
          // An unknown field is drawn as written, braces included, and recorded for the warning; a
          // name used twice is recorded twice. Names match by exact case, so {User} is unknown.
          addLiteral(text, key.substr(i, end - i + 1));
          text.unknownFields.emplace_back(name);
        }
        i = end + 1;
        continue;
      }
    }
    // Going byte by byte does not harm UTF-8: the bytes of a longer character are never braces,
    // and addLiteral puts them back together.
    addLiteral(text, key.substr(i, 1));
    ++i;
  }
  return text;
}

std::string knownFieldsWords() {
  std::string words;
  for (const Field& field : kFields) {
    words += (words.empty() ? "{" : ", {") + std::string(field.name) + "}";
  }
  return words;
}

namespace {

// The value of a field that is not the page number; nothing for the page number.
const std::string* fieldValue(const std::string& field, const JobValues& values) {
  // The pointer leads into the caller's values and lasts as long as they do. A literal piece's
  // empty field matches no name, so longestValue passes over it.
  for (const Field& f : kFields) {
    if (f.name == field) return f.value != nullptr ? &(values.*f.value) : nullptr;
  }
  return nullptr;
}

// The characters of a cleaned value (valid UTF-8).
std::size_t characters(std::string_view value) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < value.size(); ++count) {
    const std::size_t length = decodeUtf8(value, i).length;
    i += length == 0 ? 1 : length;
  }
  return count;
}

// `value` cut to `cap` characters, the last an ellipsis, when it is longer.
std::string capped(const std::string& value, std::size_t cap) {
  if (characters(value) <= cap) return value;
  std::string out;
  std::size_t kept = 0;
  // One place is kept for the ellipsis: with a cap of 5, "watermark" becomes "wate" and the
  // ellipsis. A cap of 0 or 1 leaves the ellipsis alone.
  for (std::size_t i = 0; i < value.size() && kept + 1 < cap; ++kept) {
    std::size_t length = decodeUtf8(value, i).length;
    if (length == 0) length = 1;
    out.append(value, i, length);
    i += length;
  }
  return out + kEllipsis;
}

}  // namespace

std::string fillTextTemplate(const TextTemplate& text, const JobValues& values, std::uint64_t page,
                             std::size_t cap) {
  std::string filled;
  for (const TextTemplate::Piece& piece : text.pieces) {
    if (piece.field.empty()) {
      filled += piece.literal;
    } else if (piece.field == "page") {
      // The cap applies to job values only; page numbers and literal text go in whole.
      filled += std::to_string(page);
    } else if (const std::string* value = fieldValue(piece.field, values)) {
      filled += capped(*value, cap);
    }
  }
  return filled;
}

std::size_t longestValue(const TextTemplate& text, const JobValues& values) {
  std::size_t longest = 0;
  for (const TextTemplate::Piece& piece : text.pieces) {
    if (const std::string* value = fieldValue(piece.field, values)) {
      longest = std::max(longest, characters(*value));
    }
  }
  return longest;
}

}  // namespace wm
