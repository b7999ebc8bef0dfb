#include "text/text_plan.h"

#include <memory>
#include <utility>

#include "platform/text_encoding/text_encoding.h"
#include "text/line_drawing.h"

namespace wm {

const char* textOutcomeName(TextOutcome outcome) {
  switch (outcome) {
    case TextOutcome::draws:
      return "draws";
    case TextOutcome::textNotUtf8:
      return "the text is not valid UTF-8, so it is no key";
    case TextOutcome::noSettings:
      return "the settings file is absent";
    case TextOutcome::noEntry:
      return "the settings file has no entry for the text";
    case TextOutcome::sizeNotDrawable:
      return "the device size is not positive or does not fit a 16.16 value";
    case TextOutcome::noFont:
      return "no installed font could be opened";
    case TextOutcome::emptyText:
      return "the text is empty";
  }
  return "?";
}

TextPlan planTextWatermarkWith(float width, float height, std::string_view text,
                               const SettingsFile& settings) {
  TextPlan plan;
  plan.settingsPresent = settings.present();
  plan.settingsForm = settings.form;
  plan.settingsWhyAbsent = settings.whyAbsent;
  plan.textIsUtf8 = isWellFormedUtf8(text);
  if (!plan.settingsPresent) {
    plan.outcome = TextOutcome::noSettings;
    return plan;
  }
  if (!plan.textIsUtf8) {
    plan.outcome = TextOutcome::textNotUtf8;
    return plan;
  }
  const SettingsEntry* entry = findEntry(settings, text);
  if (entry == nullptr) {
    plan.similarKeys = similarKeys(settings, text);
    plan.outcome = TextOutcome::noEntry;
    return plan;
  }
  plan.entryFound = true;
  plan.entryElements = entry->size();

  plan.style = decodeTextStyle(*entry);
  const TextWatermarkStyle& style = plan.style.style;
  plan.size = deviceSize(style.size);
  plan.gray = grayLevel(style.darkness);
  plan.grayByte = grayByte(plan.gray);
  plan.rotation = lineRotation(style.angle);
  plan.theta = originTheta(style.angle);
  plan.text = utf8ToUtf16(text).value_or(std::u16string());
  if (!plan.size.drawable) {
    plan.outcome = TextOutcome::sizeNotDrawable;
    return plan;
  }

  plan.font = selectFont(style.fontName, style.bold, style.italic);
  if (!plan.font.found) {
    plan.outcome = TextOutcome::noFont;
    return plan;
  }
  // 16.16 to 26.6: the device size is whole pixels, so this is exact.
  const std::int32_t size26_6 = plan.size.fixed.value / 1024;
  LineFace main = openLineFace(plan.font.drawing, size26_6);
  plan.drawingFaceOpened = main.face != nullptr;
  if (!main.face && !plan.font.drawing.face.sameFace(plan.font.named)) {
    main = openLineFace(fallbackChoice(plan.font.named, style.bold, style.italic), size26_6);
  }
  if (!main.face) {
    plan.outcome = TextOutcome::noFont;
    return plan;
  }
  plan.line = layOutLine(plan.text, std::move(main), style.bold, style.italic, size26_6);

  // The line's bounds: it starts at its origin and ends after its whole advance.
  plan.before16 = 0;
  plan.after16 = fixed16FromUnits26_6(plan.line.advance26_6);
  plan.textWidth = lineWidthFromBounds(plan.before16, plan.after16);
  plan.origin =
      lineOrigin(width, height, style.angle, plan.textWidth, style.hOffset, style.vOffset);
  plan.outcome = plan.text.empty() ? TextOutcome::emptyText : TextOutcome::draws;
  return plan;
}

TextPlan planTextWatermark(float width, float height, std::string_view text,
                           const std::string& settingsPath) {
  const SettingsFile settings = loadSettingsFile(settingsPath);
  TextPlan plan = planTextWatermarkWith(width, height, text, settings);
  plan.settingsPath = settingsPath;
  return plan;
}

void drawTextPlan(GrayCanvas& canvas, const TextPlan& plan) {
  if (!plan.draws()) return;
  const LinePlacement placement{plan.origin.x, plan.origin.y, plan.rotation.degrees};
  auto outline = std::make_shared<LineOutline>(buildLineOutline(
      plan.line, placement, plan.style.style.outline, canvas.width, canvas.height, plan.grayByte));
  addLineLayer(canvas, std::move(outline));
}

}  // namespace wm
