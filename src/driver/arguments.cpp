/*
 * Turns the argument vector into a PassRequest. The mode is read first, from the last argument,
 * because it decides the kind of pass, the raster path and whether margins come off the page size.
 */
#include "driver/arguments.h"

#include "canvas/raster_file.h"
#include "settings/decimal_text.h"

namespace wm {

std::int32_t parseDecimal(std::string_view text) { return readDecimalInteger(text); }

PassKind passKindOf(std::int32_t mode) {
  // A negative odd mode is a picture: -1 fails the first test, while 3 is text.
  return (mode > 0 && mode % 2 == 1) ? PassKind::text : PassKind::picture;
}

std::string rasterPathOf(std::int32_t mode) {
  return (mode == 1 || mode == 2) ? kRasterPath : kSecondRasterPath;
}

PassRequest parseArguments(int argc, const char* const* argv) {
  PassRequest request;
  auto argument = [argc, argv](int position) -> std::optional<std::string> {
    if (position < 0 || position >= argc || argv[position] == nullptr) return std::nullopt;
    return std::string(argv[position]);
  };
  // The last argument also keeps its positional meaning: with argc 3, argument 2 is both width and
  // mode.
  const std::optional<std::string> last = argument(argc - 1);
  request.mode = last ? parseDecimal(*last) : 0;
  request.kind = passKindOf(request.mode);
  request.rasterPath = rasterPathOf(request.mode);
  request.subject = argument(1);
  if (auto width = argument(2)) {
    request.hasWidth = true;
    request.widthValue = parseDecimal(*width);
  }
  if (auto height = argument(3)) {
    request.hasHeight = true;
    request.heightValue = parseDecimal(*height);
  }
  request.settingsPath = argument(4);

  if (request.kind == PassKind::text) {
    request.canvasWidth = request.widthValue;
    request.canvasHeight = request.heightValue;
  } else {
    request.canvasWidth =
        request.hasWidth ? saturateToInt32(std::int64_t{request.widthValue} - kPictureWidthMargin)
                         : 0;
    request.canvasHeight =
        request.hasHeight
            ? saturateToInt32(std::int64_t{request.heightValue} - kPictureHeightMargin)
            : 0;
  }
  return request;
}

bool asksForVersion(int argc, const char* const* argv) {
  return argc == 2 && argv[1] != nullptr && std::string_view(argv[1]) == "--version";
}

}  // namespace wm
