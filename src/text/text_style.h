// The style of a text watermark as its settings entry gives it, and the exact rules that turn
// the style's numbers into what is drawn: device size, gray level and rotation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "canvas/device_units.h"
#include "settings/settings_file.h"

namespace wm {

struct TextWatermarkStyle {
  std::string fontName;      // the name the font search uses (UTF-8); empty: the default face
  std::int32_t size = 72;    // points
  double darkness = 0.25;    // fraction: 0 white, 1 black
  std::int32_t angle = 45;   // degrees, counter-clockwise
  std::int32_t hOffset = 0;  // millimetres, positive right
  std::int32_t vOffset = 0;  // millimetres, positive up
  bool bold = false;
  bool italic = false;
  bool outline = false;
};

// The fields in the order of the entry's elements.
enum class StyleField : std::size_t {
  fontName,
  size,
  darkness,
  angle,
  hOffset,
  vOffset,
  bold,
  italic,
  outline,
};
inline constexpr std::size_t kStyleFieldCount = 9;

// Plain name of a field, for tools that explain a pass.
const char* styleFieldName(StyleField field);

struct DecodedStyle {
  TextWatermarkStyle style;
  // Per field: true when the entry gave it, false when it is the default.
  std::array<bool, kStyleFieldCount> fromEntry{};
  // Element 0 as the entry holds it (UTF-8), and whether it has a Mac OS Roman form of at most
  // 255 bytes. When it has, the search uses that form read back; otherwise the name as given.
  std::string fontNameGiven;
  bool fontNameConverted = false;
  std::string fontNameMacRoman;
  // The darkness value of the entry before it is clamped to 0..100.
  std::optional<std::int32_t> darknessValue;

  bool given(StyleField field) const { return fromEntry[static_cast<std::size_t>(field)]; }
};

// Reads the nine fields of a text entry; an element that is absent or of a type that does not
// count takes that field's default.
DecodedStyle decodeTextStyle(const SettingsEntry& entry);

// The darkness fraction of a darkness value: the value clamped to 0..100, then
// sqrt(value x 100.0) / 100.0.
double darknessFraction(std::int32_t value);

// (size x 99) / 12 with the product wrapped to 32 bits and the quotient truncated toward zero:
// 8.25 device pixels per point (100 -> 825, 10 -> 82).
std::int32_t deviceSizeForPoints(std::int32_t size);

// The device size as a 16.16 value; it draws only when it is positive and fits.
struct DeviceSize {
  std::int32_t pixels = 0;
  Fixed16 fixed;
  bool drawable = false;
};
DeviceSize deviceSize(std::int32_t size);

// The gray of the glyphs: (single)(1.0 - darkness); and as a byte, round(gray x 255) within
// 0..255.
float grayLevel(double darkness);
std::uint8_t grayByte(float gray);

// The rotation of the line: the angle as a 16.16 value of degrees; when that does not fit, the
// angle modulo 360 (sign kept) is used instead.
struct LineRotation {
  Fixed16 fixed;         // always fits
  bool reduced = false;  // the angle was taken modulo 360
  double degrees = 0;    // fixed.value / 65536
};
LineRotation lineRotation(std::int32_t angle);

}  // namespace wm
