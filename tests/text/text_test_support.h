// Helpers for the text watermark tests: settings entries built in memory, pages rendered whole,
// and measurements of the ink on them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "canvas/band_renderer.h"
#include "canvas/gray_canvas.h"
#include "settings/settings_file.h"
#include "support/whole_page.h"
#include "text/text_plan.h"

namespace wm::test {

inline SettingsField stringField(const std::string& text) {
  SettingsField field;
  field.kind = SettingsField::Kind::string;
  field.text = text;
  return field;
}

inline SettingsEntry textEntry(std::initializer_list<std::string> fields) {
  SettingsEntry entry;
  for (const std::string& text : fields) entry.push_back(stringField(text));
  return entry;
}

// A loaded settings file holding one entry.
inline SettingsFile settingsWith(const std::string& key, SettingsEntry entry) {
  SettingsFile file;
  file.status = {};
  file.form = "XML";
  file.entries.emplace(key, std::move(entry));
  return file;
}

// A page of width x height with `text` drawn in the style of `fields`.
struct Drawn {
  TextPlan plan;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::size_t layers = 0;
  std::vector<std::uint8_t> pixels;  // rows top first

  std::uint8_t at(std::int32_t row, std::int32_t col) const {
    return pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(col)];
  }
};

inline Drawn drawText(std::int32_t width, std::int32_t height, const std::string& text,
                      std::initializer_list<std::string> fields) {
  Drawn drawn;
  drawn.width = width;
  drawn.height = height;
  drawn.plan = planTextWatermark(static_cast<float>(width), static_cast<float>(height), text,
                                 textEntry(fields));
  GrayCanvas canvas = createGrayCanvas(width, height).value();
  drawTextPlan(canvas, drawn.plan);
  drawn.layers = canvas.layers.size();
  drawn.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  if (!test::renderWholePage(canvas, drawn.pixels.data()).ok()) drawn.pixels.clear();
  return drawn;
}

// The ink of a page: pixels darker than white, with their darkness (255 - value) as weight.
struct Ink {
  std::int64_t pixels = 0;
  double weight = 0;
  double centroidX = 0;  // page coordinates (y up), pixel centres
  double centroidY = 0;
  std::int32_t minCol = 0, maxCol = -1, minRow = 0, maxRow = -1;  // raster, inclusive
  std::uint8_t darkest = 255;
};

inline Ink inkOf(const Drawn& d) {
  Ink ink;
  ink.minCol = d.width;
  ink.minRow = d.height;
  double sx = 0;
  double sy = 0;
  for (std::int32_t r = 0; r < d.height; ++r) {
    for (std::int32_t c = 0; c < d.width; ++c) {
      const std::uint8_t v = d.at(r, c);
      if (v == 255) continue;
      const double w = 255.0 - v;
      ++ink.pixels;
      ink.weight += w;
      sx += w * (c + 0.5);
      sy += w * (d.height - r - 0.5);
      ink.minCol = std::min(ink.minCol, c);
      ink.maxCol = std::max(ink.maxCol, c);
      ink.minRow = std::min(ink.minRow, r);
      ink.maxRow = std::max(ink.maxRow, r);
      ink.darkest = std::min(ink.darkest, v);
    }
  }
  if (ink.weight > 0) {
    ink.centroidX = sx / ink.weight;
    ink.centroidY = sy / ink.weight;
  }
  return ink;
}

}  // namespace wm::test
