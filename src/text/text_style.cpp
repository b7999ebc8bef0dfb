/*
 * Decodes a settings entry into a text style and converts the style's numbers into device values.
 * decodeTextStyle starts from the defaults and replaces a field only when the entry yields a value
 * for it, marking the field in the same step. A StyleField value is the index both into the
 * entry's elements and into fromEntry, so the order of the enum must match the entry.
 */
#include "text/text_style.h"

#include <algorithm>
#include <cmath>

#include "platform/text_encoding/text_encoding.h"

namespace wm {

namespace {

// The font name's buffer holds 255 bytes and a terminating zero.
constexpr std::size_t kFontNameBytes = 255;

// The name goes to Mac OS Roman and back, and the result read back becomes the style's name. If
// either conversion fails, the name as given, up to its first zero, is used. fontNameGiven keeps
// the whole string in both cases.
void decodeFontName(const SettingsEntry& entry, DecodedStyle& decoded) {
  const std::optional<std::string> given = entryString(entry, 0);
  if (!given) return;
  decoded.fromEntry[static_cast<std::size_t>(StyleField::fontName)] = true;
  decoded.fontNameGiven = *given;
  // The name is a C string: it ends at its first zero.
  const std::string_view name(given->c_str());
  if (const auto macRoman = utf8ToMacRoman(name, kFontNameBytes)) {
    if (const auto back = macRomanToUtf8(*macRoman)) {
      decoded.fontNameConverted = true;
      decoded.fontNameMacRoman = *macRoman;
      decoded.style.fontName = *back;
      return;
    }
  }
  decoded.style.fontName = std::string(name);
}

}  // namespace

// The switch has no default label, so a compiler can warn when a new field has no name here.
const char* styleFieldName(StyleField field) {
  switch (field) {
    case StyleField::fontName:
      return "font name";
    case StyleField::size:
      return "size";
    case StyleField::darkness:
      return "darkness";
    case StyleField::angle:
      return "angle";
    case StyleField::hOffset:
      return "horizontal offset";
    case StyleField::vOffset:
      return "vertical offset";
    case StyleField::bold:
      return "bold";
    case StyleField::italic:
      return "italic";
    case StyleField::outline:
      return "outline";
  }
  return "?";
}

DecodedStyle decodeTextStyle(const SettingsEntry& entry) {
  DecodedStyle decoded;
  TextWatermarkStyle& style = decoded.style;
  const auto mark = [&decoded](StyleField field) {
    decoded.fromEntry[static_cast<std::size_t>(field)] = true;
  };
  const auto integer = [&](StyleField field, std::int32_t& target) {
    if (const auto value = entryInteger(entry, static_cast<std::size_t>(field))) {
      target = *value;
      mark(field);
    }
  };
  const auto flag = [&](StyleField field, bool& target) {
    if (const auto value = entryFlag(entry, static_cast<std::size_t>(field))) {
      target = *value;
      mark(field);
    }
  };

  decodeFontName(entry, decoded);
  integer(StyleField::size, style.size);
  // Darkness does not go through the integer helper because the style stores a fraction, while the
  // raw value is kept for the report.
  if (const auto value = entryInteger(entry, static_cast<std::size_t>(StyleField::darkness))) {
    decoded.darknessValue = *value;
    style.darkness = darknessFraction(*value);
    mark(StyleField::darkness);
  }
  integer(StyleField::angle, style.angle);
  integer(StyleField::hOffset, style.hOffset);
  integer(StyleField::vOffset, style.vOffset);
  flag(StyleField::bold, style.bold);
  flag(StyleField::italic, style.italic);
  flag(StyleField::outline, style.outline);
  return decoded;
}

// The square root darkens low values: 25 gives sqrt(2500) / 100 = 0.5, and 50 gives about 0.707.
double darknessFraction(std::int32_t value) {
  const std::int32_t clamped = std::clamp<std::int32_t>(value, 0, 100);
  return std::sqrt(static_cast<double>(clamped) * 100.0) / 100.0;
}

// Multiplying as unsigned makes the wrap well defined, where a signed overflow would not be. A
// size of 21691755 wraps to -2147483551 and gives -178956962, which deviceSize then marks as not
// drawable.
std::int32_t deviceSizeForPoints(std::int32_t size) {
  const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(size) * 99u);
  return product / 12;
}

DeviceSize deviceSize(std::int32_t size) {
  DeviceSize result;
  result.pixels = deviceSizeForPoints(size);
  result.fixed = toFixed16(static_cast<float>(result.pixels));
  result.drawable = result.pixels > 0 && result.fixed.fits;
  return result;
}

float grayLevel(double darkness) { return static_cast<float>(1.0 - darkness); }

// Clamping comes first, so the cast cannot leave the byte's range. Halves round up: 0.5 gives
// 127.5 and then 128.
std::uint8_t grayByte(float gray) {
  const float scaled = std::clamp(gray, 0.0f, 1.0f) * 255.0f;
  return static_cast<std::uint8_t>(std::lround(scaled));
}

// 40000 is too large for 16.16, so 40 is used, and -40000 becomes -40. The degrees are read back
// from the fixed value, so the two agree.
LineRotation lineRotation(std::int32_t angle) {
  LineRotation rotation;
  rotation.fixed = toFixed16(static_cast<float>(angle));
  if (!rotation.fixed.fits) {
    rotation.reduced = true;
    rotation.fixed = toFixed16(static_cast<float>(angle % 360));
  }
  rotation.degrees = static_cast<double>(rotation.fixed.value) / 65536.0;
  return rotation;
}

}  // namespace wm
