// Fuzz target: the text watermark, from a settings entry to the pixels of a small page. The input
// is split at zero bytes: the first two bytes give the page size (1..300 each), then come the text
// (at most 64 bytes) and up to nine fields of the text's entry. Each field's first byte picks its
// type (string, plist integer, plist real, boolean, or an element of no usable type); the rest is
// its value, numbers as decimal text. Invariants: the plan draws only when the text is a valid
// UTF-8 key with a drawable size, a font and a non-empty text; every page pixel lies between the
// glyph gray and white (a page with nothing drawn is white); the page renders the same twice.
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/band_renderer.h"
#include "canvas/gray_canvas.h"
#include "platform/plist/property_list.h"
#include "platform/text_encoding/text_encoding.h"
#include "settings/settings_file.h"
#include "support/whole_page.h"
#include "text/text_plan.h"

namespace {

constexpr std::size_t kMaxTextBytes = 64;
constexpr std::int32_t kMaxSide = 300;

// Installed faces (and names that are not), so that the fuzzer reaches real fonts quickly.
constexpr std::array<const char*, 8> kFontNames = {
    "DejaVu Sans",
    "DejaVu Sans Bold",
    "Liberation Serif Italic",
    "Liberation Mono",
    "Droid Sans Fallback",
    "DejaVu Serif Condensed",
    "No Such Font",
    "",
};

// Numbers are written as text so that no zero byte (the separator) is needed.
std::int64_t int64Of(std::string_view text) {
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

double realOf(std::string_view text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

wm::SettingsField fieldOf(std::string_view part, std::size_t index) {
  wm::SettingsField field;
  if (part.empty()) return field;
  const auto type = static_cast<unsigned char>(part[0]);
  const std::string_view value = part.substr(1);
  switch (type % 6) {
    case 0:
    case 1:
      field.kind = wm::SettingsField::Kind::string;
      if (index == 0 && type >= 0x80 && !value.empty()) {
        field.text = kFontNames[static_cast<unsigned char>(value[0]) % kFontNames.size()];
      } else {
        field.text = std::string(value);
      }
      break;
    case 2:
      field.kind = wm::SettingsField::Kind::integer;
      field.number = static_cast<double>(int64Of(value));
      break;
    case 3:
      field.kind = wm::SettingsField::Kind::real;
      field.number = realOf(value);
      break;
    case 4:
      field.kind = wm::SettingsField::Kind::boolean;
      field.flag = !value.empty() && value[0] != '0';
      break;
    default:
      break;  // an element of a type that does not count
  }
  return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return -1;
  const std::int32_t width = 1 + data[0] % kMaxSide;
  const std::int32_t height = 1 + data[1] % kMaxSide;
  std::vector<std::string_view> parts;
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  for (std::size_t at = 0; at <= rest.size() && parts.size() < 10;) {
    const std::size_t end = std::min(rest.find('\0', at), rest.size());
    parts.push_back(rest.substr(at, end - at));
    at = end + 1;
  }
  const std::string_view text = parts[0].substr(0, kMaxTextBytes);

  wm::SettingsFile settings;
  settings.status = {};
  settings.form = "XML";
  wm::SettingsEntry entry;
  for (std::size_t i = 1; i < parts.size(); ++i) entry.push_back(fieldOf(parts[i], i - 1));
  settings.entries[std::string(text)] = entry;

  // The plist layer's UTF-8 rule is written apart from the text layer's: they must agree.
  const bool utf8 = wm::isWellFormedUtf8(text);
  const wm::SettingsEntry* found = wm::findEntry(settings, text);
  if ((found != nullptr) != utf8) std::abort();
  if (found == nullptr) return 0;

  const wm::TextPlan plan =
      wm::planTextWatermark(static_cast<float>(width), static_cast<float>(height), text, *found);
  if (!plan.size.drawable && plan.outcome != wm::Status(wm::Error::sizeNotDrawable)) std::abort();
  if (plan.draws() && (!plan.size.drawable || !plan.font.found || plan.text.empty())) std::abort();
  if (plan.draws() && plan.entryElements != entry.size()) std::abort();

  wm::Result<wm::GrayCanvas> made = wm::createGrayCanvas(width, height);
  if (!made) std::abort();
  wm::GrayCanvas& canvas = made.value();
  wm::drawTextPlan(canvas, plan);
  for (const wm::CanvasLayer& layer : canvas.layers) {
    if (layer.firstRow < 0 || layer.endRow > height || layer.firstRow >= layer.endRow) std::abort();
  }

  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> page(pixels, 0x5a);
  if (!wm::test::renderWholePage(canvas, page.data()).ok()) std::abort();
  const std::uint8_t darkest = plan.draws() ? plan.grayByte : 255;
  for (const std::uint8_t pixel : page) {
    if (pixel < darkest) std::abort();
  }
  std::vector<std::uint8_t> again(pixels, 0xa5);
  if (!wm::test::renderWholePage(canvas, again.data()).ok() || again != page) std::abort();
  return 0;
}
