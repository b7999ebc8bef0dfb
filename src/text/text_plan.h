// Everything a text watermark decides before it draws, from its settings entry and the page:
// the decoded style, the faces that draw, the laid-out line, its measure, origin, rotation and
// ink. Drawing reads only this plan, and tools that explain a pass print it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/device_units.h"
#include "canvas/gray_canvas.h"
#include "errors/result.h"
#include "platform/fonts/vector_path.h"
#include "settings/settings_file.h"
#include "text/font_selection.h"
#include "text/line_geometry.h"
#include "text/line_layout.h"
#include "text/text_style.h"

namespace wm {

// How much of the line's ink the page shows.
enum class InkOnPage { whole, partly, none };

struct TextPlan {
  // ok: the text is drawn. Otherwise why nothing is: sizeNotDrawable, noFont or textEmpty.
  Status outcome = Error::noFont;

  // The page at 600 dpi, as the placement rules see it.
  float pageWidth = 0;
  float pageHeight = 0;

  // Style, and the numbers derived from it.
  std::size_t entryElements = 0;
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

  // Measure, origin and ink.
  std::int64_t before16 = 0;
  std::int64_t after16 = 0;
  float textWidth = 0;
  double theta = 0;
  LineOrigin origin;
  PathBox ink;  // the ink of the whole line on the page (y up), as drawn; empty: no ink
  InkOnPage inkOnPage = InkOnPage::whole;
  double baselineEndX = 0;  // where the baseline ends: tw from the origin, turned as drawn
  double baselineEndY = 0;

  bool draws() const { return outcome.ok(); }
};

// The faces that plans of one text style found and opened, kept for the next plan of that style
// (a print job draws a text that changes from page to page, in one style): the font is selected
// and its files opened once, not once a page.
struct TextFaces {
  bool selected = false;
  FontSelection font;
  std::int32_t size26_6 = 0;
  LineFace main;  // null face: it could not be opened
  bool drawingFaceOpened = false;
  KeptFallbacks fallbacks;
};

// Selects and opens the faces of `entry`'s style into `faces` (once: nothing when it holds them).
void selectTextFaces(const SettingsEntry& entry, TextFaces* faces);

// Plans `text` (UTF-8) as `entry` styles it on a page of width x height pixels at 600 dpi. With
// `faces`, the faces are taken from it when it holds them, and kept in it otherwise; every plan
// made with one TextFaces must come from the same entry.
TextPlan planTextWatermark(float width, float height, std::string_view text,
                           const SettingsEntry& entry, TextFaces* faces = nullptr);

// Adds the planned line to `canvas` (device pixels) at `scale`; nothing when the plan does not
// draw. At scale 1 the canvas is the plan's page.
void drawTextPlan(GrayCanvas& canvas, const TextPlan& plan, const DeviceScale& scale = {});

}  // namespace wm
