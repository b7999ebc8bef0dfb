// What the explanations say about the faces that draw a text: the one that draws most of it, and
// the characters each fallback face draws.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "text/text_plan.h"

namespace wm::tools {

// The face that draws most of the line: the laid-out line's first face when the line was laid
// out, else the face the font choice settled on.
const FaceChoice& drawingChoice(const TextPlan& plan);

// The characters each fallback face draws (UTF-8), by face slot.
std::map<std::uint32_t, std::string> charactersBySlot(const TextPlan& plan);

}  // namespace wm::tools
