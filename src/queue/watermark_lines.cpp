/*
 * Gives PPD values their meaning as functions of the strings passed in, with no file opened and no
 * state kept. The None, boolean, drawing and default-choice readings all compare through
 * sameChoiceKeyword, so they agree on letter case. SettingsPath::of runs settingsPathProblem
 * before it builds the object, so a caller's path is checked on the way in.
 */
#include "queue/watermark_lines.h"

#include <algorithm>

#include "print/message_text.h"

namespace wm {

namespace {

// libcups reads at most this many bytes of a PPD line.
constexpr std::size_t kPpdLineBytes = 255;

// Works on ASCII letters alone, so the result does not change with the process's locale.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool sameChoiceKeyword(std::string_view a, std::string_view b) {
  // The sizes must be compared first: std::equal is given no end for b and would read past a
  // shorter one.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiLower(x) == asciiLower(y);
         });
}

bool isNoWatermarkChoice(std::string_view keyword) {
  return sameChoiceKeyword(keyword, kNoWatermarkChoice);
}

bool ppdTrue(const std::optional<std::string>& value) {
  return value && sameChoiceKeyword(*value, "True");
}

PdfDrawingReading readPdfDrawing(const std::optional<std::string>& value) {
  // A missing value counts as understood; only a value that is present and matches neither name
  // clears the flag.
  if (!value || sameChoiceKeyword(*value, kPdfDrawingMultiply)) return {};
  if (sameChoiceKeyword(*value, kPdfDrawingStencil)) return {PdfDrawing::stencil, true};
  return {PdfDrawing::multiply, false};
}

bool defaultIsAChoice(std::string_view named, const std::vector<std::string>& keywords) {
  // None passes even when the list of keywords lacks it.
  return isNoWatermarkChoice(named) ||
         std::any_of(keywords.begin(), keywords.end(),
                     [&](const std::string& keyword) { return sameChoiceKeyword(keyword, named); });
}

std::string defaultNotAChoiceWords(std::string_view option, std::string_view named) {
  return "the queue's default " + std::string(option) + " " + quotedText(named) +
         " is none of its choices";
}

std::optional<std::string> settingsPathProblem(std::string_view path) {
  if (path.empty() || path[0] != '/') return "it must be an absolute path (starting with /)";
  for (char c : path) {
    // Where char is signed, a byte such as 0xC3 would be negative; unsigned, it is 195 and fails
    // the upper bound.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E || c == '"' || c == '<' || c == '>') {
      return "a PPD can only hold a path of printable ASCII characters other than \", < and >";
    }
  }
  // The 3 stands for the colon, the space and the opening quote. The picture attribute's name is
  // the longer of the two (24 bytes), so a path that passes fits either line: 29 bytes go around
  // it, leaving 226 for the path.
  const std::size_t line = 1 + std::string_view(kPictureSettingsAttribute).size() + 3 +
                           path.size() + 1;  // *Name: "path"
  if (line > kPpdLineBytes) return "it is too long for a PPD line (255 bytes)";
  return std::nullopt;
}

Result<SettingsPath> SettingsPath::of(std::string path) {
  if (auto problem = settingsPathProblem(path)) {
    return Failure(Error::settingsPathUnfit, "settings path " + quotedText(path) + ": " + *problem);
  }
  // Moved only here, since the failure above still quotes the path.
  return SettingsPath(std::move(path));
}

}  // namespace wm
