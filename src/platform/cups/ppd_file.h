// A queue's printer description (PPD) and a job's options, over libcups: the options as CUPS
// passes them to a filter, and the choices marked once the PPD's defaults and the job's options
// are applied the way CUPS' own filters apply them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/result.h"

namespace wm {

// One job option, name=value, as cupsParseOptions reads the options argument.
struct JobOption {
  std::string name;
  std::string value;
};

// The options argument of a filter ("a=1 b='x y' c"), parsed as CUPS parses it.
std::vector<JobOption> parseJobOptions(std::string_view text);

// The value of the last option called `name` (names compare without regard to ASCII case, as
// CUPS compares them), or nothing.
std::optional<std::string> findJobOption(const std::vector<JobOption>& options,
                                         std::string_view name);

// A choice of a PPD option: its keyword and its human-readable text (the keyword when the PPD
// gives no text; libcups keeps at most kPpdChoiceTextBytes bytes of it).
struct PpdChoice {
  std::string keyword;
  std::string text;
};

// The most bytes libcups keeps of a choice's text, in UTF-8 (its PPD_MAX_TEXT less the NUL).
// Measured with libcups 2.4: a UTF-8 PPD keeps the first 80 bytes, even when that cuts a character
// in two; an ISOLatin1 PPD stops converting once 79 bytes are written, so it keeps 79 bytes of
// ASCII but 80 when the last character takes two; the other single-byte encodings keep whole
// characters up to 80 bytes. A text this long may therefore have been cut.
inline constexpr std::size_t kPpdChoiceTextBytes = 80;

// A page size in points.
struct PpdPageSize {
  double width = 0;
  double length = 0;
};

class PpdFile {
 public:
  PpdFile();
  ~PpdFile();
  PpdFile(PpdFile&&) noexcept;
  PpdFile& operator=(PpdFile&&) noexcept;
  PpdFile(const PpdFile&) = delete;
  PpdFile& operator=(const PpdFile&) = delete;

  // Opens and parses the PPD at `path`: fileMissing, fileNotRegular, fileUnreadable (the system
  // error in the detail) or ppdMalformed (libcups' words and the line in the detail).
  static Result<PpdFile> open(const std::string& path);
  // Parses a PPD held in memory, as `open` parses a file: ppdMalformed (libcups' words and the
  // line in the detail), or fileUnreadable when no memory file can be made for libcups to read.
  static Result<PpdFile> fromText(std::string_view text);

  // Marks the PPD's default choices.
  void markDefaults();
  // Marks each of `options` that names a PPD option (a job's `-o Option=Choice`), over what is
  // marked. Only the options given are marked: nothing of the IPP attributes that CUPS would map
  // onto PPD options.
  void markOptions(const std::vector<JobOption>& options);

  // The value of the first attribute `*name: "value"`, or nothing.
  std::optional<std::string> attribute(const char* name) const;

  // The marked choice of the option `keyword`, or nothing (no such option, or nothing marked).
  std::optional<PpdChoice> markedChoice(const char* keyword) const;

  // The size of the marked page size in points, or nothing (none marked, or one of no size).
  std::optional<PpdPageSize> markedPageSize() const;

 private:
  static Result<PpdFile> readFrom(int fd);
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace wm
