#include "driver/arguments.h"

#include <algorithm>
#include <limits>

#include "canvas/raster_file.h"

namespace wm {

namespace {

bool isAtoiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::int32_t parseDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isAtoiSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate as a negative number up to just past the int32 range, then saturate.
  std::int64_t value = 0;
  constexpr std::int64_t kBeyond = std::int64_t{1} << 32;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value < kBeyond) value = value * 10 + (text[i] - '0');
  }
  return saturate(negative ? -value : value);
}

PassKind passKindOf(std::int32_t mode) {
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
        request.hasWidth ? saturate(std::int64_t{request.widthValue} - 240) : 0;
    request.canvasHeight =
        request.hasHeight ? saturate(std::int64_t{request.heightValue} - 250) : 0;
  }
  return request;
}

}  // namespace wm
