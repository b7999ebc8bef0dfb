#include "text/text_watermark.h"

namespace wm {

void drawTextWatermark(GrayCanvas&, float, float, std::string_view, const std::string&) {}

}  // namespace wm
