// The command line of a pass: positional arguments 1 to 4 and the mode in the last argument,
// whatever its position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wm {

enum class PassKind { text, picture };

// A picture pass draws on a page this much narrower and lower than its width and height
// arguments say.
inline constexpr std::int32_t kPictureWidthMargin = 240;
inline constexpr std::int32_t kPictureHeightMargin = 250;

// The decimal value at the start of `text` as atoi reads it (leading white space, an optional
// sign, digits up to the first other character; 0 without digits), saturating at the limits of a
// signed 32-bit integer instead of overflowing.
std::int32_t parseDecimal(std::string_view text);

// Text for modes that are positive and odd, picture for every other mode.
PassKind passKindOf(std::int32_t mode);

// "/tmp/watermark" for modes 1 and 2, "/tmp/watermark_r" for every other mode.
std::string rasterPathOf(std::int32_t mode);

struct PassRequest {
  std::int32_t mode = 0;
  PassKind kind = PassKind::picture;
  std::string rasterPath;
  std::optional<std::string> subject;  // argument 1: the text, or the picture's path
  std::int32_t widthValue = 0;         // argument 2, 0 when absent
  std::int32_t heightValue = 0;        // argument 3, 0 when absent
  bool hasWidth = false;
  bool hasHeight = false;
  std::optional<std::string> settingsPath;  // argument 4: replaces the settings file's path
  // The page of the pass: the values themselves for text; the values less the picture margins
  // for pictures (0 when the argument is absent). May be zero or negative.
  std::int32_t canvasWidth = 0;
  std::int32_t canvasHeight = 0;
};

// Decodes the argument vector (argv[0] is the program path). An empty vector reads as mode 0
// with every argument absent.
PassRequest parseArguments(int argc, const char* const* argv);

// True when the program is asked for its version: `--version` is its only argument. The calling
// software never passes that; any other argument list, `--version` among others included, is a
// pass as parseArguments reads it.
bool asksForVersion(int argc, const char* const* argv);

}  // namespace wm
