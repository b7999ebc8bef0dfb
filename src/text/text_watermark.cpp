/*
 * Planning comes first and decides everything from the settings; drawing then takes only the
 * finished plan.
 */
#include "text/text_watermark.h"

#include "text/text_plan.h"

namespace wm {

void drawTextWatermark(GrayCanvas& canvas, float width, float height, std::string_view text,
                       const std::string& textSettingsPath) {
  drawTextPlan(canvas, planTextWatermark(width, height, text, textSettingsPath));
}

}  // namespace wm
