// The text watermark: the text's entry in the text settings file says how it is drawn (font, size,
// darkness, angle, offsets, bold, italic, outline); the middle of the line's baseline lands on the
// page centre moved by the offsets.
#pragma once

#include <string>
#include <string_view>

#include "canvas/gray_canvas.h"

namespace wm {

// Looks `text` up in the settings file at `textSettingsPath` and draws it on `canvas`; leaves the
// canvas white when there is no entry. width and height are the page size in single precision.
void drawTextWatermark(GrayCanvas& canvas, float width, float height, std::string_view text,
                       const std::string& textSettingsPath);

}  // namespace wm
