// Everything one text pass decides before it draws: the settings file and entry, the decoded
// style, the faces that draw, the laid-out line, its measure, origin and rotation. The pass draws
// from this plan; tools that explain a pass read it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/device_units.h"
#include "canvas/gray_canvas.h"
#include "settings/settings_file.h"
#include "text/font_selection.h"
#include "text/line_geometry.h"
#include "text/line_layout.h"
#include "text/text_style.h"

namespace wm {

// Why a pass draws nothing (or `draws`).
enum class TextOutcome {
  draws,
  textNotUtf8,      // the text is not valid UTF-8: it is no key
  noSettings,       // the settings file is absent
  noEntry,          // the file has no entry for the text
  sizeNotDrawable,  // device size not positive, or its 16.16 value does not fit
  noFont,           // no installed face could be opened
  emptyText,        // the entry exists but the text is empty
};

const char* textOutcomeName(TextOutcome outcome);

struct TextPlan {
  TextOutcome outcome = TextOutcome::noSettings;

  // Settings.
  std::string settingsPath;
  bool settingsPresent = false;
  std::string settingsForm;
  std::string settingsWhyAbsent;
  bool textIsUtf8 = false;
  bool entryFound = false;
  std::size_t entryElements = 0;
  std::vector<std::string> similarKeys;  // keys that differ only in case or white space

  // Style, and the numbers derived from it.
  DecodedStyle style;
  DeviceSize size;
  float gray = 0;
  std::uint8_t grayByte = 255;
  LineRotation rotation;

  // Faces and line.
  FontSelection font;
  bool drawingFaceOpened = false;  // false: the named face drew instead, bold/italic made up
  LineLayout line;                 // faces[0] is the face that draws; later ones fill gaps
  std::u16string text;

  // Measure and origin.
  std::int64_t before16 = 0;
  std::int64_t after16 = 0;
  float textWidth = 0;
  double theta = 0;
  LineOrigin origin;

  bool draws() const { return outcome == TextOutcome::draws; }
};

// Plans the pass for `text` on a width x height page from the settings file at `settingsPath`.
TextPlan planTextWatermark(float width, float height, std::string_view text,
                           const std::string& settingsPath);

// The same from settings already loaded (tests, tools).
TextPlan planTextWatermarkWith(float width, float height, std::string_view text,
                               const SettingsFile& settings);

// Draws a plan on `canvas`; nothing when the plan does not draw.
void drawTextPlan(GrayCanvas& canvas, const TextPlan& plan);

// The plan in plain lines of text, for tools that explain a pass.
std::string describeTextPlan(const TextPlan& plan);

}  // namespace wm
