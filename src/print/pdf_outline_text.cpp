/*
 * Finds the job's text entry once, keeps a copy of it, and turns that copy into a path for each
 * page size asked for. OutlineText::of ends in one of three ways: a failure, an empty optional
 * when there is nothing to outline, or an object holding the settings path and the entry. The
 * method on works from those two fields and does no lookup of its own, so it can be called again
 * for other sizes and texts.
 */
#include "print/pdf_outline_text.h"

#include "print/message_text.h"
#include "text/line_drawing.h"
#include "text/text_plan.h"
#include "text/text_style.h"

namespace wm {

Result<std::optional<OutlineText>> OutlineText::of(const WatermarkRequest& request) {
  if (!request.text) return std::optional<OutlineText>();
  const SettingsFile file = loadSettingsFile(request.textSettings);
  const SettingsEntry* entry = file.present() ? findEntry(file, request.text->key) : nullptr;
  // A missing settings file and a missing key both leave the pointer null and end in this one
  // failure.
  if (entry == nullptr) {
    return Failure(Error::noEntry,
                   "the entry of the watermark text " + quotedText(request.text->key) + " in " +
                       outsideText(request.textSettings) + " is gone since the job started");
  }
  if (!decodeTextStyle(*entry).style.outline) return std::optional<OutlineText>();
  OutlineText text;
  text.settings_ = request.textSettings;
  text.entry_ = *entry;
  return std::optional<OutlineText>(std::move(text));
}

Result<OutlineText::Placed> OutlineText::on(std::int32_t width, std::int32_t height,
                                            const std::string& text) const {
  const TextPlan plan =
      planTextWatermark(static_cast<float>(width), static_cast<float>(height), text, entry_);
  // Checked before the plan's origin, rotation and line are used; the plan's own error code is
  // passed on.
  if (!plan.draws()) {
    return Failure(plan.outcome.error(), "the watermark text " + quotedText(text) + " (entry in " +
                                             outsideText(settings_) +
                                             ") draws nothing: " + plan.outcome.failure().words());
  }
  const LinePlacement placement{plan.origin.x, plan.origin.y, plan.rotation.degrees};
  const LinePage page{static_cast<double>(width), static_cast<double>(height), width, height, {}};
  // Stroked as the renderer strokes them: the ring one pixel wide around each contour.
  LineOutline outline = buildLineOutline(plan.line, placement, true, page, plan.grayByte);
  // A text that could be planned may still leave no glyph on the page, and an empty path must not
  // count as success.
  if (outline.glyphs.empty()) {
    return Failure(Error::sizeNotDrawable, "the watermark text " + quotedText(text) +
                                               " puts no ink on a page of " +
                                               std::to_string(width) + " x " +
                                               std::to_string(height) + " pixels at 600 dpi");
  }
  Placed placed;
  placed.path = std::move(outline.path);
  placed.gray = plan.grayByte;
  return placed;
}

}  // namespace wm
