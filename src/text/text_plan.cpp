/*
 * Decides how a text watermark lands on a page, then turns the finished plan into a canvas layer.
 * Planning decodes the style, obtains the faces, lays out the line, and carries its advance
 * through width and origin to the ink box and baseline end. Each stage feeds the next, and an
 * undrawable size or missing face ends planning early with the outcome set. Drawing checks that
 * outcome first and rebuilds the same placement from the plan.
 */
#include "text/text_plan.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

#include "platform/text_encoding/text_encoding.h"
#include "text/line_drawing.h"

namespace wm {

namespace {

InkOnPage inkOnPage(const PathBox& ink, double width, double height) {
  if (ink.empty) return InkOnPage::whole;
  // Ink that only touches an edge counts as off the page: at width 100, minX 100 gives none, while
  // minX 99 with maxX 101 gives partly.
  if (ink.maxX <= 0 || ink.minX >= width || ink.maxY <= 0 || ink.minY >= height) {
    return InkOnPage::none;
  }
  if (ink.minX < 0 || ink.maxX > width || ink.minY < 0 || ink.maxY > height) {
    return InkOnPage::partly;
  }
  return InkOnPage::whole;
}

}  // namespace

void selectTextFaces(const SettingsEntry& entry, TextFaces* faces) {
  if (faces->selected) return;
  const TextWatermarkStyle style = decodeTextStyle(entry).style;
  const DeviceSize size = deviceSize(style.size);
  // Set before the early returns, so an undrawable size or a font that was not found is remembered
  // too, and later calls do not search again.
  faces->selected = true;
  if (!size.drawable) return;
  // 16.16 to 26.6: the device size is whole pixels, so this is exact.
  faces->size26_6 = size.fixed.value / 1024;
  faces->font = selectFont(style.fontName, style.bold, style.italic);
  if (!faces->font.found) return;
  faces->main = openLineFace(faces->font.drawing, faces->size26_6);
  faces->drawingFaceOpened = faces->main.face != nullptr;
  // A second try is worthwhile only when the named face differs from the one that failed.
  // drawingFaceOpened keeps the result of the first try.
  if (!faces->main.face && !faces->font.drawing.face.sameFace(faces->font.named)) {
    faces->main =
        openLineFace(fallbackChoice(faces->font.named, style.bold, style.italic), faces->size26_6);
  }
}

TextPlan planTextWatermark(float width, float height, std::string_view text,
                           const SettingsEntry& entry, TextFaces* faces) {
  TextPlan plan;
  plan.pageWidth = width;
  plan.pageHeight = height;
  plan.entryElements = entry.size();

  plan.style = decodeTextStyle(entry);
  const TextWatermarkStyle& style = plan.style.style;
  plan.size = deviceSize(style.size);
  plan.gray = grayLevel(style.darkness);
  plan.grayByte = grayByte(plan.gray);
  plan.rotation = lineRotation(style.angle);
  plan.theta = originTheta(style.angle);
  plan.text = utf8ToUtf16(text).value_or(std::u16string());
  if (!plan.size.drawable) {
    plan.outcome = Error::sizeNotDrawable;
    return plan;
  }

  const std::int32_t size26_6 = plan.size.fixed.value / 1024;
  // Serves this plan alone when the caller passes no faces; plan.line shares ownership of the
  // faces it uses, so they outlive it.
  TextFaces local;
  TextFaces& found = faces != nullptr ? *faces : local;
  selectTextFaces(entry, &found);
  plan.font = found.font;
  plan.drawingFaceOpened = found.drawingFaceOpened;
  if (!plan.font.found || !found.main.face) {
    plan.outcome = Error::noFont;
    return plan;
  }
  plan.line =
      layOutLine(plan.text, found.main, style.bold, style.italic, size26_6, &found.fallbacks);

  // The line's bounds: it starts at its origin and ends after its whole advance.
  plan.before16 = 0;
  // An advance of 6400 (100 pixels) becomes 6553600 here, and textWidth 100.
  plan.after16 = fixed16FromUnits26_6(plan.line.advance26_6);
  plan.textWidth = lineWidthFromBounds(plan.before16, plan.after16);
  plan.origin =
      lineOrigin(width, height, style.angle, plan.textWidth, style.hOffset, style.vOffset);
  const LinePlacement placement{plan.origin.x, plan.origin.y, plan.rotation.degrees};
  plan.ink = lineInk(plan.line, placement, style.outline);
  plan.inkOnPage = inkOnPage(plan.ink, static_cast<double>(width), static_cast<double>(height));
  // Uses full pi, unlike theta, because the line is drawn turned by rotation.degrees.
  const double radians = plan.rotation.degrees * std::numbers::pi / 180.0;
  plan.baselineEndX = plan.origin.x + static_cast<double>(plan.textWidth) * std::cos(radians);
  plan.baselineEndY = plan.origin.y + static_cast<double>(plan.textWidth) * std::sin(radians);
  // Text that failed to convert is empty by now, so it also ends as textEmpty, with its origin
  // still filled in.
  plan.outcome = plan.text.empty() ? Status(Error::textEmpty) : Status();
  return plan;
}

void drawTextPlan(GrayCanvas& canvas, const TextPlan& plan, const DeviceScale& scale) {
  if (!plan.draws()) return;
  const LinePlacement placement{plan.origin.x, plan.origin.y, plan.rotation.degrees};
  const LinePage page{static_cast<double>(plan.pageWidth), static_cast<double>(plan.pageHeight),
                      canvas.width, canvas.height, scale};
  auto outline = std::make_shared<LineOutline>(
      buildLineOutline(plan.line, placement, plan.style.style.outline, page, plan.grayByte));
  addLineLayer(canvas, std::move(outline));
}

}  // namespace wm
