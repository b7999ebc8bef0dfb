// Fuzz target: the hand-off text a picture pass reads back. Any bytes must parse without harm; the
// values read must follow the integer rule (checked against a plain reference here), only the
// first 128 bytes may count, and every placement written by formatHandoff must read back as itself.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "settings/placement.h"

namespace {

// The integer rule written out the slow, obvious way: atoi's syntax, saturating at int32.
std::int32_t referenceValue(std::string_view text) {
  std::size_t i = 0;
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (i < text.size() && space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 2147483648LL) value = 2147483648LL;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) value = 2147483647LL;
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> referenceField(std::string_view text, std::string_view key) {
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  return referenceValue(text.substr(at + key.size()));
}

bool same(const wm::ImagePlacement& a, const wm::ImagePlacement& b) {
  return a.scaleVal == b.scaleVal && a.offsetfrom == b.offsetfrom && a.hOffset == b.hOffset &&
         a.vOffset == b.vOffset;
}

// formatHandoff's 128 bytes must read back as `placement`, and end in zero bytes.
void checkRoundTrip(const wm::ImagePlacement& placement) {
  const auto bytes = formatHandoff(placement);
  if (bytes.back() != '\0') std::abort();
  const std::optional<wm::ImagePlacement> back =
      wm::parseHandoff(std::string_view(bytes.data(), bytes.size()));
  if (!back || !same(*back, placement)) std::abort();
}

std::int32_t int32At(const std::uint8_t* data, std::size_t size, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    value = (value << 8) | (at + k < size ? data[at + k] : 0u);
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<wm::ImagePlacement> parsed = wm::parseHandoff(bytes);

  // Only the first 128 bytes, up to the first zero byte, are the text.
  std::string_view text = bytes.substr(0, wm::kHandoffBytes);
  text = text.substr(0, text.find('\0'));
  const std::optional<wm::ImagePlacement> fromText = wm::parseHandoff(text);
  if (parsed.has_value() != fromText.has_value()) std::abort();
  if (parsed && !same(*parsed, *fromText)) std::abort();

  const auto scaleVal = referenceField(text, "scaleVal=");
  const auto offsetfrom = referenceField(text, "offsetfrom=");
  const auto hOffset = referenceField(text, "hOffset=");
  const auto vOffset = referenceField(text, "vOffset=");
  const bool complete = scaleVal && offsetfrom && hOffset && vOffset;
  if (parsed.has_value() != complete) std::abort();
  if (parsed && !same(*parsed, wm::ImagePlacement{*scaleVal, *offsetfrom, *hOffset, *vOffset})) {
    std::abort();
  }

  if (parsed) checkRoundTrip(*parsed);
  // Placements from the raw bytes reach the extremes (INT32_MIN, the 83-character text) too.
  checkRoundTrip(wm::ImagePlacement{int32At(data, size, 0), int32At(data, size, 4),
                                    int32At(data, size, 8), int32At(data, size, 12)});
  return 0;
}
