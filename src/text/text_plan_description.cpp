/*
 * Turns a TextPlan into a report of plain text lines and changes nothing in the plan.
 * describeTextPlan appends to one string through a local lambda, so the order of its statements is
 * the order of the report. The settings lines and the outcome are printed for every plan, while
 * the style, font and line sections depend on entryFound, font.found and a layout status of ok.
 * The helpers in the unnamed namespace each turn a single value into text.
 */
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/text_encoding/text_encoding.h"
#include "text/text_plan.h"

namespace wm {

namespace {

// The attribute lets the compiler check the arguments against the pattern. A result holds at most
// 511 bytes, so texts of open length, such as names, paths and the run's text, are joined with +
// by the callers instead of passing through %s.
__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
  char buffer[512];
  std::va_list args;
  va_start(args, pattern);
  const int n = std::vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  if (n < 0) return {};
  // vsnprintf returns the length the whole text needs, not what it stored: for 600 bytes n is 600
  // but only 511 are in the buffer, and the min stops the copy there.
  return std::string(buffer, std::min(static_cast<std::size_t>(n), sizeof buffer - 1));
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string describeFace(const FontFaceRef& face) {
  return quoted(face.fullName) + " (family " + quoted(face.family) + ", style " +
         quoted(face.style) + ", " + face.file + format(" #%d)", face.index);
}

// Unpacks the tag from its highest byte down, with shifts of 24, 16, 8 and 0: 0x4C61746E gives
// "Latn". Zero would give four zero bytes, so it gets a word of its own.
std::string scriptName(std::uint32_t tag) {
  if (tag == 0) return "common";
  std::string name(4, ' ');
  for (int i = 0; i < 4; ++i)
    name[static_cast<std::size_t>(i)] = static_cast<char>(tag >> (24 - 8 * i));
  return name;
}

const char* source(const DecodedStyle& style, StyleField field) {
  return style.given(field) ? "entry" : "default";
}

}  // namespace

std::string describeTextPlan(const TextPlan& plan) {
  std::string out;
  const auto line = [&out](const std::string& text) {
    out += text;
    out += '\n';
  };
  line("settings file: " +
       (plan.settingsPath.empty() ? std::string("(given)") : plan.settingsPath));
  if (plan.settingsPresent) {
    line("  present, " + plan.settingsForm + " form");
  } else {
    line("  absent: " + plan.settingsWhyAbsent);
  }
  line(std::string("text is valid UTF-8: ") + (plan.textIsUtf8 ? "yes" : "no"));
  line(std::string("entry found: ") + (plan.entryFound ? "yes" : "no"));
  for (const std::string& key : plan.similarKeys) line("  similar key: " + quoted(key));
  if (plan.entryFound) {
    line(format("  %zu elements", plan.entryElements));
    const DecodedStyle& d = plan.style;
    const TextWatermarkStyle& s = d.style;
    line("style:");
    // The remark on the Mac OS Roman form is added only for a name from the entry. For a default
    // name fontNameConverted is false as well, and the remark would wrongly report a name that has
    // no such form.
    line("  font name: " + quoted(s.fontName) + " (" + source(d, StyleField::fontName) + ")" +
         (d.given(StyleField::fontName)
              ? (d.fontNameConverted ? ", Mac OS Roman form used"
                                     : ", no Mac OS Roman form of 255 bytes or less: used as given")
              : ""));
    line(format("  size: %d pt (%s)", s.size, source(d, StyleField::size)));
    // The value is shown as the entry holds it, before clamping, so 150 appears beside fraction
    // 1.000000. A default darkness is a fraction with no value behind it, hence the shorter line.
    if (d.darknessValue) {
      line(format("  darkness: value %d, fraction %.6f (%s)", *d.darknessValue, s.darkness,
                  source(d, StyleField::darkness)));
    } else {
      line(format("  darkness: fraction %.6f (%s)", s.darkness, source(d, StyleField::darkness)));
    }
    line(format("  angle: %d degrees (%s)", s.angle, source(d, StyleField::angle)));
    line(format("  horizontal offset: %d mm (%s)", s.hOffset, source(d, StyleField::hOffset)));
    line(format("  vertical offset: %d mm (%s)", s.vOffset, source(d, StyleField::vOffset)));
    line(format("  bold: %s (%s)", s.bold ? "on" : "off", source(d, StyleField::bold)));
    line(format("  italic: %s (%s)", s.italic ? "on" : "off", source(d, StyleField::italic)));
    line(format("  outline: %s (%s)", s.outline ? "on" : "off", source(d, StyleField::outline)));
    // The string made by the inner format lives until the whole statement ends, so its c_str() is
    // still valid while the outer format reads it.
    line(format(
        "device size: %d px, 16.16 %s", plan.size.pixels,
        plan.size.fixed.fits ? format("%" PRId32, plan.size.fixed.value).c_str() : "does not fit"));
    line(format("gray: %.6f (byte %u)", static_cast<double>(plan.gray),
                static_cast<unsigned>(plan.grayByte)));
    line(format("rotation: %.6f degrees, 16.16 %" PRId32 "%s", plan.rotation.degrees,
                plan.rotation.fixed.value,
                plan.rotation.reduced ? " (angle taken modulo 360)" : ""));
  }
  if (plan.font.found) {
    line("font asked for: " + quoted(plan.font.requestedName) +
         (plan.font.substitute ? " (no face has that full name: substitute)" : ""));
    line("  named face: " + describeFace(plan.font.named));
    line("  drawing face: " + describeFace(plan.font.drawing.face));
    line(std::string("  bold: ") + emphasisName(plan.font.drawing.bold) +
         ", italic: " + emphasisName(plan.font.drawing.italic));
    if (!plan.drawingFaceOpened) line("  the drawing face could not be opened");
  }
  if (plan.line.status == LayoutStatus::ok) {
    // Starts at 1, so faces[0] gets no line here, and a list of one face prints nothing. The
    // number shown is the index in the list.
    for (std::size_t i = 1; i < plan.line.faces.size(); ++i) {
      const LineFace& face = plan.line.faces[i];
      line(format("fallback face %zu: ", i) + describeFace(face.choice.face) + ", bold: " +
           emphasisName(face.choice.bold) + ", italic: " + emphasisName(face.choice.italic));
    }
    line(std::string("line reads ") + (plan.line.rightToLeft ? "right to left" : "left to right"));
    for (const LineRun& run : plan.line.runs) {
      // start and length count UTF-16 units, not characters. The view copies nothing, and substr
      // throws if start lies past the end of the text, while a length that is too long is cut.
      const std::u16string_view piece =
          std::u16string_view(plan.text).substr(run.start, run.length);
      // An odd level means right to left, so 0 and 2 read left to right and 1 reads right to left.
      // The advance is in 64ths of a pixel: 1000 prints as 15.625.
      line(format("  run: face %u, script %s, %s, %zu glyphs, advance %.3f px: ", run.faceSlot,
                  scriptName(run.scriptTag).c_str(),
                  run.level % 2 ? "right to left" : "left to right", run.glyphCount,
                  static_cast<double>(run.advance26_6) / 64.0) +
           quoted(utf16ToUtf8(piece)));
    }
    if (plan.line.charactersWithoutFace > 0) {
      line(format("  %zu characters have no face", plan.line.charactersWithoutFace));
    }
    line(format("bounds: before %" PRId64 ", after %" PRId64 " (16.16); tw %.6f px", plan.before16,
                plan.after16, static_cast<double>(plan.textWidth)));
    line(format("theta: %.9f", plan.theta));
    line(format("origin: X %.6f Y %.6f (sums %.9f, %.9f)", plan.origin.x, plan.origin.y,
                plan.origin.sumX, plan.origin.sumY));
    // X and Y are tested separately, so one can print its number while the other does not fit.
    line("  16.16: X " +
         (plan.origin.fixedX.fits ? format("%" PRId32, plan.origin.fixedX.value)
                                  : std::string("does not fit")) +
         ", Y " +
         (plan.origin.fixedY.fits ? format("%" PRId32, plan.origin.fixedY.value)
                                  : std::string("does not fit")));
  }
  line(std::string("outcome: ") + textOutcomeName(plan.outcome));
  return out;
}

}  // namespace wm
