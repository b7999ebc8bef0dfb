/*
 * Both functions read a finished text plan: one picks the face to report, the other groups the
 * text by fallback slot.
 */
#include "explain_faces.h"

#include <string_view>

#include "platform/text_encoding/text_encoding.h"

namespace wm::tools {

const FaceChoice& drawingChoice(const TextPlan& plan) {
  if (plan.line.status.ok() && !plan.line.faces.empty()) {
    return plan.line.faces.front().choice;
  }
  return plan.font.drawing;
}

std::map<std::uint32_t, std::string> charactersBySlot(const TextPlan& plan) {
  std::map<std::uint32_t, std::string> pieces;
  for (const LineRun& run : plan.line.runs) {
    // Slot 0 is no fallback, and a start past the end would make substr throw.
    if (run.faceSlot == 0 || run.start > plan.text.size()) continue;
    const std::u16string_view piece = std::u16string_view(plan.text).substr(run.start, run.length);
    pieces[run.faceSlot] += utf16ToUtf8(piece);
  }
  return pieces;
}

}  // namespace wm::tools
