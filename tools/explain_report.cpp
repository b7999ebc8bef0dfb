/*
 * Turns a finished PassExplanation into a report, as plain lines for people or as one JSON object
 * for programs. explanationText and explanationJson are the two entry points; they hand the text
 * or picture part to textLines and pictureLines, or to textJson and pictureJson. Both outputs take
 * the drawing face, the fallback characters, the raster edges and the baseline's end from the same
 * helpers, so a change there shows in both. The explanation is only read, and optional parts are
 * reported only as far as the pass got, which is why flags and statuses are tested before the
 * fields that depend on them.
 */
#include "explain_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <map>
#include <numbers>
#include <string_view>

#include "platform/text_encoding/text_encoding.h"

namespace wm::tools {

namespace {

// The attribute lets the compiler check the arguments against the pattern. The result is cut at
// 511 characters, so paths, names and other text of unknown length are joined with + by the
// callers instead of being passed through here.
__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
  char buffer[512];
  std::va_list args;
  va_start(args, pattern);
  const int n = std::vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  if (n < 0) return {};
  // vsnprintf returns the length the whole text would have had, which can exceed the buffer; the
  // smaller of that and 511 is what the buffer really holds before its terminator.
  return std::string(buffer, std::min(static_cast<std::size_t>(n), sizeof buffer - 1));
}

// A length or position for people: at most three decimals, no trailing zeros.
std::string number(double value) {
  // 12.5 is printed as "12.500" and stripped to "12.5"; 100 becomes "100.000", then "100.", then
  // "100". The zeros of 100 itself survive because the loop stops at the point.
  std::string text = format("%.3f", value);
  // Values without a point, such as "inf", must skip the stripping, since only the point is sure
  // to stop the loop.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // A small negative value such as -0.0004 prints as "-0.000" and would otherwise be left as "-0".
  if (text == "-0") text = "0";
  return text;
}

// Quoted for people; control characters and bytes that are not UTF-8 shown as escapes.
std::string quoted(std::string_view text) { return jsonQuoted(text); }

// The hand-off bytes are a fixed-size block, so the text ends at the first zero byte; without one,
// find gives npos and the whole block is taken.
std::string handoffText(std::string_view bytes) {
  return std::string(bytes.substr(0, bytes.find('\0')));
}

std::string kindName(PassKind kind) { return kind == PassKind::text ? "text" : "picture"; }

const char* pageStatusName(CanvasStatus status) {
  switch (status) {
    case CanvasStatus::ok: return "ok";
    case CanvasStatus::notPositive: return "not positive";
    case CanvasStatus::tooLarge: return "too large";
  }
  return "?";
}

const char* originName(PlacementOrigin origin) {
  switch (origin) {
    case PlacementOrigin::settingsEntry: return "settings entry";
    case PlacementOrigin::noEntry: return "default: no settings entry";
    case PlacementOrigin::handoffFile: return "hand-off file";
    case PlacementOrigin::noHandoff: return "default: no usable hand-off file";
  }
  return "?";
}

// The file path is joined on by itself rather than formatted, so a long path is not cut; only the
// face index goes through format.
std::string facePhrase(const FontFaceRef& face) {
  return quoted(face.fullName) + " (family " + quoted(face.family) + ", style " +
         quoted(face.style) + "), " + face.file + format(", face %d", face.index);
}

// The face that draws most of the line: the laid-out line's first face when the line was laid
// out, else the face the font choice settled on.
const FaceChoice& drawingChoice(const TextPlan& plan) {
  // The reference returned points into the plan, so it is valid only as long as the plan is. Slot
  // 0 of the laid-out line is the main face; the slots after it are the fallbacks.
  if (plan.line.status == LayoutStatus::ok && !plan.line.faces.empty()) {
    return plan.line.faces.front().choice;
  }
  return plan.font.drawing;
}

// The characters each fallback face draws, by face slot.
std::map<std::uint32_t, std::string> charactersBySlot(const TextPlan& plan) {
  std::map<std::uint32_t, std::string> pieces;
  for (const LineRun& run : plan.line.runs) {
    // Slot 0 is the main face, not a fallback. A start beyond the text is skipped because substr
    // would throw; a start equal to the size gives an empty piece, and a length past the end is
    // clamped.
    if (run.faceSlot == 0 || run.start > plan.text.size()) continue;
    const std::u16string_view piece = std::u16string_view(plan.text).substr(run.start, run.length);
    // One fallback face may draw several separate runs; their characters are joined in run order
    // under the same slot.
    pieces[run.faceSlot] += utf16ToUtf8(piece);
  }
  return pieces;
}

// Gives the value with its unit, without saying where it came from. textLines adds the origin, and
// for darkness puts the entry's own number in front of the fraction.
std::string fieldValue(const TextWatermarkStyle& s, StyleField field) {
  switch (field) {
    case StyleField::fontName: return quoted(s.fontName);
    case StyleField::size: return format("%d pt", s.size);
    case StyleField::darkness: return format("fraction %s", number(s.darkness).c_str());
    case StyleField::angle: return format("%d degrees", s.angle);
    case StyleField::hOffset: return format("%d mm", s.hOffset);
    case StyleField::vOffset: return format("%d mm", s.vOffset);
    case StyleField::bold: return s.bold ? "on" : "off";
    case StyleField::italic: return s.italic ? "on" : "off";
    case StyleField::outline: return s.outline ? "on" : "off";
  }
  return "?";
}

// A rectangle's edges in the raster: columns from the left, rows from the top row down.
struct RasterEdges {
  double left, right, top, bottom;
};
// Plans measure y upwards from the bottom of the page, the raster counts rows downwards, so the
// vertical edges are flipped. On a page 1000 high, a rectangle with y 100 and height 200 has its
// top edge at 1000 - 300 = 700 and its bottom edge at 1000 - 100 = 900; x needs no change.
RasterEdges rasterEdges(const PlacedRect& r, std::int32_t pageHeight) {
  const double x = static_cast<double>(r.x);
  const double y = static_cast<double>(r.y);
  const double h = static_cast<double>(pageHeight);
  return {x, x + static_cast<double>(r.width), h - (y + static_cast<double>(r.height)), h - y};
}

// Where the baseline of the laid-out line ends, turned as the drawing turns it, and how much of
// the line the page shows, judged from the band that glyphs of ordinary fonts stay within: from
// 0.3 device sizes below the baseline to 1.2 above it.
enum class OnPage { whole, partly, none };
struct BaselineEnd {
  double x = 0;
  double y = 0;
  OnPage onPage = OnPage::whole;
};
// Turns the line's direction by the plan's angle and walks the text width along it from the
// origin. With origin 200, 50, a width of 100 and 90 degrees, the end is at 200, 150. The result
// means something only for a line that was laid out, so both callers check the layout status
// first.
BaselineEnd baselineEnd(const TextPlan& plan, std::int32_t width, std::int32_t height) {
  const double radians = plan.rotation.degrees * std::numbers::pi / 180.0;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  const double length = static_cast<double>(plan.textWidth);
  BaselineEnd end{plan.origin.x + length * c, plan.origin.y + length * s, OnPage::whole};

  const double size = static_cast<double>(plan.size.pixels);
  // The box starts from the baseline's end, which lies on the edge of the band, so it does not
  // widen the result.
  double left = end.x, right = end.x, bottom = end.y, top = end.y;
  // Visits the four corners of the band: both ends of the line, each below and above the baseline.
  // In the example above, a size of 100 gives offsets of -30 and 120, so x spans 80 to 230 and y
  // spans 50 to 150.
  for (const double along : {0.0, length}) {
    for (const double up : {-0.3 * size, 1.2 * size}) {
      const double x = plan.origin.x + along * c - up * s;
      const double y = plan.origin.y + along * s + up * c;
      left = std::min(left, x);
      right = std::max(right, x);
      bottom = std::min(bottom, y);
      top = std::max(top, y);
    }
  }
  const double w = static_cast<double>(width);
  const double h = static_cast<double>(height);
  // The upright box around the turned corners is compared with the page, so a slanted line is
  // judged by its extent, not by its exact outline. The test for none must come first, since a box
  // wholly outside also satisfies the test for partly.
  if (right < 0 || left > w || top < 0 || bottom > h) {
    end.onPage = OnPage::none;
  } else if (left < 0 || right > w || bottom < 0 || top > h) {
    end.onPage = OnPage::partly;
  }
  return end;
}

const char* onPageName(OnPage onPage) {
  switch (onPage) {
    case OnPage::whole: return "whole";
    case OnPage::partly: return "partly";
    case OnPage::none: return "none";
  }
  return "?";
}

// ---- plain lines ----

class Lines {
 public:
  void add(const std::string& line) {
    text_ += line;
    text_ += '\n';
  }
  // Moves the text out, so it is called once, after the last add.
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

void settingsLines(Lines& out, const std::string& path, const SettingsFile& file) {
  if (file.present()) {
    out.add("settings file: " + path + ", read (" + file.form + " form)");
  } else {
    out.add("settings file: " + path + ", absent: " + file.whyAbsent);
  }
}

// Reports the first thing that settles the matter: no settings file, a key that cannot be one, a
// found entry, or a missing entry with its near misses. An absent file adds nothing, because the
// settings line has already said so.
void keyLines(Lines& out, const std::string& key, bool keyIsUtf8, bool settingsPresent,
              bool entryFound, std::size_t elements, const std::vector<std::string>& similar) {
  if (!settingsPresent) return;
  if (!keyIsUtf8) {
    out.add("key " + quoted(key) + ": not valid UTF-8, so it is no key");
    return;
  }
  if (entryFound) {
    out.add("key " + quoted(key) + format(": entry found (%zu elements)", elements));
    return;
  }
  out.add("key " + quoted(key) + ": no entry");
  for (const std::string& k : similar) {
    out.add("  similar key " + quoted(k) + ": differs only in letter case or white space");
  }
}

void textLines(Lines& out, const PassExplanation& pass, const TextPlan& plan) {
  // Settings and entry.
  if (plan.settingsPresent) {
    out.add("settings file: " + plan.settingsPath + ", read (" + plan.settingsForm + " form)");
  } else {
    out.add("settings file: " + plan.settingsPath + ", absent: " + plan.settingsWhyAbsent);
  }
  keyLines(out, pass.request.subject.value_or(""), plan.textIsUtf8, plan.settingsPresent,
           plan.entryFound, plan.entryElements, plan.similarKeys);
  // Without an entry there is no style to show, and the font, size and line that follow from it
  // would be meaningless, so the report ends here with the outcome as the reason.
  if (!plan.entryFound) {
    out.add(std::string("draws: nothing, ") + textOutcomeName(plan.outcome) +
            "; the page stays white");
    return;
  }
  const DecodedStyle& d = plan.style;
  const TextWatermarkStyle& s = d.style;
  // The loop casts the index to StyleField, so it relies on the fields being numbered from 0
  // without gaps up to kStyleFieldCount; a new field also needs a case in fieldValue.
  for (std::size_t i = 0; i < kStyleFieldCount; ++i) {
    const auto field = static_cast<StyleField>(i);
    std::string value = fieldValue(s, field);
    // The entry's own darkness number is shown beside the fraction when there is one; otherwise
    // only the fraction from fieldValue appears.
    if (field == StyleField::darkness && d.darknessValue) {
      value = format("%d, fraction %s", *d.darknessValue, number(s.darkness).c_str());
    }
    out.add(format("  %s: ", styleFieldName(field)) + value +
            (d.given(field) ? " (entry)" : " (default: the entry does not give it)"));
  }

  // Font.
  if (plan.font.found) {
    out.add("font asked for: " + quoted(plan.font.requestedName));
    // An empty requested name also counts as a substitute, so the two cases are told apart here to
    // avoid claiming that a named font was missing.
    if (plan.font.substitute) {
      out.add(plan.font.requestedName.empty()
                  ? "  no name given: the font configuration's default face is used"
                  : "  substitute: no installed face has that full name, so the font "
                    "configuration's best match draws instead");
    }
    const FaceChoice& drawing = drawingChoice(plan);
    out.add("  drawn with " + facePhrase(drawing.face));
    if (!plan.drawingFaceOpened) {
      out.add("  the chosen face could not be opened: the named face draws instead");
    }
    // Only the two ways of getting bold produce a line; when neither applies, nothing is said.
    // Italic below works the same way.
    if (drawing.bold == Emphasis::synthesised) {
      out.add("  bold: synthesised (emboldened outlines): the family has no bold face");
    } else if (drawing.bold == Emphasis::realFace) {
      out.add("  bold: the family's own bold face");
    }
    if (drawing.italic == Emphasis::synthesised) {
      out.add("  italic: synthesised (slanted outlines): the family has no italic face");
    } else if (drawing.italic == Emphasis::realFace) {
      out.add("  italic: the family's own italic face");
    }
    const auto pieces = charactersBySlot(plan);
    // Starts at 1 because slot 0 is the main face, already named in the "drawn with" line.
    for (std::size_t slot = 1; slot < plan.line.faces.size(); ++slot) {
      const LineFace& face = plan.line.faces[slot];
      const auto piece = pieces.find(static_cast<std::uint32_t>(slot));
      // A fallback face without a run in the map is still listed, just without its characters in
      // brackets.
      out.add("  fallback for characters the font lacks" +
              (piece != pieces.end() ? " (" + quoted(piece->second) + ")" : std::string()) +
              ": " + facePhrase(face.choice.face));
    }
    if (plan.line.charactersWithoutFace > 0) {
      out.add(format("  %zu characters are in no installed font: they are not drawn",
                     plan.line.charactersWithoutFace));
    }
  }

  // Size, gray, line and origin.
  if (plan.size.drawable) {
    out.add(format("device size: %d pixels (%d pt x 99 / 12)", plan.size.pixels, s.size));
  } else {
    out.add(format("device size: %d pixels: not positive or too large, nothing is drawn",
                   plan.size.pixels));
  }
  // Byte 255 is the white of the page itself, so the line warns that the text would be invisible
  // even though the pass goes through the motions of drawing it.
  out.add(format("gray: %s (byte %u, 0 black to 255 white), ", number(plan.gray).c_str(),
                 static_cast<unsigned>(plan.grayByte)) +
          (s.outline ? "outlines only, 1 pixel wide" : "filled glyphs") +
          (plan.grayByte == 255 ? ": white on the white page, nothing visible" : ""));
  // Width, direction, origin and baseline end come from the layout, so they are printed only when
  // it succeeded.
  if (plan.line.status == LayoutStatus::ok) {
    out.add("line: tw " + number(plan.textWidth) + " pixels, reads " +
            (plan.line.rightToLeft ? "right to left" : "left to right") + ", turned " +
            number(plan.rotation.degrees) + " degrees counter-clockwise" +
            (plan.rotation.reduced ? " (the angle taken modulo 360)" : ""));
    out.add("origin: x " + number(plan.origin.x) + ", y " + number(plan.origin.y) +
            " (start of the baseline, in page pixels from the bottom-left corner, y up); the "
            "baseline's middle is at the page centre moved by the offsets");
    const BaselineEnd end = baselineEnd(plan, pass.page.width, pass.page.height);
    out.add("  the baseline ends at about x " + number(end.x) + ", y " + number(end.y) +
            (end.onPage == OnPage::partly ? "; part of the line falls outside the page" : "") +
            (end.onPage == OnPage::none
                 ? "; the line lies wholly outside the page: nothing of it is visible"
                 : ""));
  }
  // Asks the plan as a whole rather than the single parts above, so the closing line gives one
  // verdict, with the outcome naming the reason when nothing is drawn.
  if (plan.draws()) {
    out.add("draws: the text");
  } else {
    out.add(std::string("draws: nothing, ") + textOutcomeName(plan.outcome) +
            "; the page stays white");
  }
}

void placementLine(Lines& out, const PictureExplanation& p) {
  const ImagePlacement& pl = p.placement;
  std::string line = format("placement: scale %d %%, anchor %d (%s)", pl.scaleVal, pl.offsetfrom,
                            anchorName(pl.offsetfrom));
  // The offsets of a tiled placement are still shown, because they are part of the entry or
  // hand-off file, but marked as having no effect.
  if (pl.offsetfrom == kTiledAnchor) {
    line += format(", offsets %d and %d mm (not used when tiled)", pl.hOffset, pl.vOffset);
  } else {
    line += format(", %d mm right and %d mm up", pl.hOffset, pl.vOffset);
  }
  line += std::string("; from the ") + originName(p.origin);
  // The detail is set only when the placement is a default, so a placement really read from a
  // source ends with the source's name.
  if (!p.placementDetail.empty()) line += " (" + p.placementDetail + ")";
  out.add(line);
}

// Gives the same rectangle twice, in page coordinates with y up and as raster edges with rows
// counted from the top, so that it can be compared with the plan as well as with the image.
void rectLine(Lines& out, const std::string& what, const PlacedRect& r, std::int32_t pageHeight) {
  const RasterEdges e = rasterEdges(r, pageHeight);
  out.add(what + " x " + number(r.x) + ", y " + number(r.y) + ", " + number(r.width) + " x " +
          number(r.height) + " (page pixels from the bottom-left corner, y up); in the raster: "
          "columns " + number(e.left) + " to " + number(e.right) + ", rows " + number(e.top) +
          " to " + number(e.bottom) + " (edges, top row 0)");
}

void pictureLines(Lines& out, const PassExplanation& pass, const PictureExplanation& p) {
  // settingsRead marks a mode-2 pass. It also decides which optional is filled: handoffToWrite can
  // be set only in this branch, handoffNow only in the other.
  if (p.settingsRead) {
    settingsLines(out, pass.settingsPath, p.settings);
    keyLines(out, p.path, p.keyIsUtf8, p.settings.present(), p.entryFound, p.entryElements,
             p.similarKeys);
    placementLine(out, p);
    if (p.handoffToWrite) {
      out.add("hand-off file: a real pass writes " + p.handoffPath + ": " +
              quoted(handoffText(std::string_view(p.handoffToWrite->data(), kHandoffBytes))) +
              ", for the next picture pass of another mode");
    } else {
      out.add("hand-off file: a real pass does not write it (no entry); an existing one is left "
              "as it is");
    }
  } else {
    out.add("settings file: not read (only a mode-2 pass reads it; this mode takes its "
            "placement from the hand-off file)");
    // Dereferenced without a test because explainPass fills handoffNow for each picture pass that
    // does not read the settings; an explanation built in another way must do the same.
    const HandoffReading& now = *p.handoffNow;
    std::string line = "hand-off file: " + p.handoffPath + " now: ";
    // An incomplete file still has text worth showing, so its bytes are printed with a remark; for
    // the remaining statuses the name of the status stands in for the content.
    line += now.status == HandoffStatus::ok || now.status == HandoffStatus::incomplete
                ? quoted(handoffText(now.bytes)) +
                      (now.status == HandoffStatus::incomplete ? " (lacks a key)" : "")
                : std::string(handoffStatusName(now.status));
    out.add(line);
    out.add("  a real pass first waits 2 seconds, then reads the file and deletes it; a mode-2 "
            "pass running meanwhile may change what it reads");
    placementLine(out, p);
  }

  const PictureFacts& pic = p.picture;
  // An undescribed picture has no size, profile or plan to report, so its problem ends this part.
  if (pic.status == PictureFacts::Status::notDescribed) {
    out.add("picture: " + p.path + ": cannot be described: " + pic.problem);
    return;
  }
  std::string line = "picture: " + p.path + ": " + pic.format +
                     format(", %u x %u pixels, ", pic.info.width, pic.info.height);
  if (!pic.hasProfile) {
    line += "no embedded colour profile";
  } else if (pic.status == PictureFacts::Status::badProfile) {
    line += "embedded colour profile fails: " + pic.problem;
  } else {
    line += "embedded colour profile " + quoted(pic.profileDescription) + " (checked)";
  }
  out.add(line);
  if (pic.status != PictureFacts::Status::ok) return;
  // The placement is still reported after this, worded as "would draw" for a single picture, so
  // that the settings can be checked even when the pixels fail.
  if (!p.decoded) {
    out.add("  its pixels cannot be decoded: " + pic.problem + "; the page stays white");
  }
  // Without a usable page there is nowhere to draw, and the page line and exit reason already tell
  // why.
  if (pass.page.page.status != CanvasStatus::ok) return;

  const PicturePlan& plan = p.plan;
  if (plan.tiled) {
    if (plan.drawsNothing) {
      out.add("draws: nothing, the tiles have no size; the page stays white");
      return;
    }
    const TileGrid& g = plan.grid;
    // The product is computed in 64 bits: 50000 rows of 50000 tiles would be 2500000000, more than
    // a 32-bit int holds.
    out.add("draws: tiled, tiles of " + number(g.tileWidth) + " x " + number(g.tileHeight) +
            format(" pixels, %d rows of %d (%lld tiles); one tile edge on x = ", g.rows, g.perRow,
                   static_cast<long long>(g.rows) * g.perRow) +
            number(kTileGridLeft) + " (20 mm from the left edge), the first row hangs from the "
            "top edge");
    rectLine(out, "  the top-left tile:", plan.firstTile, plan.pageHeight);
    return;
  }
  if (plan.drawsNothing) {
    out.add("draws: nothing, the rectangle has no size; the page stays white");
    return;
  }
  rectLine(out, std::string(p.decoded ? "draws:" : "would draw:") + " the picture into",
           plan.rect, plan.pageHeight);
}

// ---- JSON ----

Json faceJson(const FontFaceRef& face) {
  Json j = Json::object();
  j.set("fullName", Json::string(face.fullName));
  j.set("family", Json::string(face.family));
  j.set("style", Json::string(face.style));
  j.set("file", Json::string(face.file));
  j.set("index", Json::integer(face.index));
  return j;
}

// Carries both coordinate systems, like rectLine: the plan's own x, y and size at the top level,
// and the flipped edges from rasterEdges in a nested object.
Json rectJson(const PlacedRect& r, std::int32_t pageHeight) {
  Json j = Json::object();
  j.set("x", Json::number(r.x));
  j.set("y", Json::number(r.y));
  j.set("width", Json::number(r.width));
  j.set("height", Json::number(r.height));
  Json raster = Json::object();
  const RasterEdges e = rasterEdges(r, pageHeight);
  raster.set("left", Json::number(e.left));
  raster.set("right", Json::number(e.right));
  raster.set("top", Json::number(e.top));
  raster.set("bottom", Json::number(e.bottom));
  j.set("raster", std::move(raster));
  return j;
}

// The keys are the same whether or not the file was there: form and whyAbsent exclude each other,
// and the one that does not apply gets an empty Json value, so a reader need not test for missing
// keys.
Json settingsJson(const std::string& path, const SettingsFile& file) {
  Json j = Json::object();
  j.set("path", Json::string(path));
  j.set("read", Json::boolean(true));
  j.set("present", Json::boolean(file.present()));
  j.set("form", file.present() ? Json::string(file.form) : Json());
  j.set("whyAbsent", file.present() ? Json() : Json::string(file.whyAbsent));
  return j;
}

// Shared by text and picture passes. similarKeys is written as an array even when it has no items.
Json entryJson(const std::string& key, bool keyIsUtf8, bool found, std::size_t elements,
               const std::vector<std::string>& similar) {
  Json j = Json::object();
  j.set("key", Json::string(key));
  j.set("keyIsUtf8", Json::boolean(keyIsUtf8));
  j.set("found", Json::boolean(found));
  j.set("elements", Json::integer(static_cast<std::int64_t>(elements)));
  Json keys = Json::array();
  for (const std::string& k : similar) keys.push(Json::string(k));
  j.set("similarKeys", std::move(keys));
  return j;
}

// Holds only the placement's own numbers and the anchor's name; pictureJson adds where they came
// from.
Json placementJson(const ImagePlacement& p) {
  Json j = Json::object();
  j.set("scaleVal", Json::integer(p.scaleVal));
  j.set("offsetfrom", Json::integer(p.offsetfrom));
  j.set("hOffset", Json::integer(p.hOffset));
  j.set("vOffset", Json::integer(p.vOffset));
  j.set("anchor", Json::string(anchorName(p.offsetfrom)));
  return j;
}

Json textJson(const PassExplanation& pass, const TextPlan& plan) {
  Json j = Json::object();
  // Built on the spot instead of through settingsJson because a TextPlan keeps these facts as
  // separate fields, not as a SettingsFile. The keys must stay the same as in settingsJson, so
  // that text and picture passes can be read alike.
  j.set("settings", [&] {
    Json s = Json::object();
    s.set("path", Json::string(plan.settingsPath));
    s.set("read", Json::boolean(true));
    s.set("present", Json::boolean(plan.settingsPresent));
    s.set("form", plan.settingsPresent ? Json::string(plan.settingsForm) : Json());
    s.set("whyAbsent", plan.settingsPresent ? Json() : Json::string(plan.settingsWhyAbsent));
    return s;
  }());
  j.set("entry", entryJson(pass.request.subject.value_or(""), plan.textIsUtf8, plan.entryFound,
                           plan.entryElements, plan.similarKeys));
  j.set("outcome", Json::string(plan.draws() ? "draws" : textOutcomeName(plan.outcome)));
  // The object ends here when there is no entry, as the plain lines do; keys such as style and
  // gray are then left out altogether.
  if (!plan.entryFound) return j;

  const DecodedStyle& d = plan.style;
  const TextWatermarkStyle& s = d.style;
  Json fields = Json::object();
  // Wraps a value with its origin, "entry" or "default", so each style field has the same shape.
  const auto field = [&](StyleField f, Json value) {
    Json one = Json::object();
    one.set("value", std::move(value));
    one.set("from", Json::string(d.given(f) ? "entry" : "default"));
    return one;
  };
  fields.set("fontName", field(StyleField::fontName, Json::string(s.fontName)));
  fields.set("size", field(StyleField::size, Json::integer(s.size)));
  // Here value is the entry's own number, or empty when the entry gave none usable, while the
  // fraction added below is present in both cases. A reader who wants the darkness really applied
  // should take the fraction.
  Json darkness = field(StyleField::darkness, d.darknessValue ? Json::integer(*d.darknessValue)
                                                              : Json());
  darkness.set("fraction", Json::number(s.darkness));
  fields.set("darkness", std::move(darkness));
  fields.set("angle", field(StyleField::angle, Json::integer(s.angle)));
  fields.set("hOffset", field(StyleField::hOffset, Json::integer(s.hOffset)));
  fields.set("vOffset", field(StyleField::vOffset, Json::integer(s.vOffset)));
  fields.set("bold", field(StyleField::bold, Json::boolean(s.bold)));
  fields.set("italic", field(StyleField::italic, Json::boolean(s.italic)));
  fields.set("outline", field(StyleField::outline, Json::boolean(s.outline)));
  j.set("style", std::move(fields));

  if (plan.font.found) {
    Json font = Json::object();
    font.set("requested", Json::string(plan.font.requestedName));
    font.set("substitute", Json::boolean(plan.font.substitute));
    font.set("named", faceJson(plan.font.named));
    const FaceChoice& drawing = drawingChoice(plan);
    font.set("drawing", faceJson(drawing.face));
    font.set("drawingFaceOpened", Json::boolean(plan.drawingFaceOpened));
    font.set("bold", Json::string(emphasisName(drawing.bold)));
    font.set("italic", Json::string(emphasisName(drawing.italic)));
    Json fallbacks = Json::array();
    const auto pieces = charactersBySlot(plan);
    // Follows the same slots as textLines, from 1 on. A face that no run uses gets an empty
    // string, so the key is there for each fallback.
    for (std::size_t slot = 1; slot < plan.line.faces.size(); ++slot) {
      Json one = faceJson(plan.line.faces[slot].choice.face);
      const auto piece = pieces.find(static_cast<std::uint32_t>(slot));
      one.set("characters", Json::string(piece != pieces.end() ? piece->second : ""));
      fallbacks.push(std::move(one));
    }
    font.set("fallbacks", std::move(fallbacks));
    font.set("charactersWithoutFace",
             Json::integer(static_cast<std::int64_t>(plan.line.charactersWithoutFace)));
    j.set("font", std::move(font));
  }
  // Size, gray and rotation are written whenever there is an entry, even if the line could not be
  // laid out; deviceSizeDrawable tells whether the size can be used.
  j.set("deviceSize", Json::integer(plan.size.pixels));
  j.set("deviceSizeDrawable", Json::boolean(plan.size.drawable));
  j.set("gray", Json::number(plan.gray));
  j.set("grayByte", Json::integer(plan.grayByte));
  j.set("rotationDegrees", Json::number(plan.rotation.degrees));
  j.set("angleReduced", Json::boolean(plan.rotation.reduced));
  // These keys exist only after a successful layout, so their absence means that no line was laid
  // out, not that the values are zero.
  if (plan.line.status == LayoutStatus::ok) {
    j.set("textWidth", Json::number(plan.textWidth));
    j.set("rightToLeft", Json::boolean(plan.line.rightToLeft));
    j.set("theta", Json::number(plan.theta));
    Json origin = Json::object();
    origin.set("x", Json::number(plan.origin.x));
    origin.set("y", Json::number(plan.origin.y));
    j.set("origin", std::move(origin));
    const BaselineEnd end = baselineEnd(plan, pass.page.width, pass.page.height);
    Json baseline = Json::object();
    baseline.set("x", Json::number(end.x));
    baseline.set("y", Json::number(end.y));
    j.set("baselineEnd", std::move(baseline));
    j.set("onPage", Json::string(onPageName(end.onPage)));
  }
  return j;
}

Json pictureJson(const PassExplanation& pass, const PictureExplanation& p) {
  Json j = Json::object();
  if (p.settingsRead) {
    j.set("settings", settingsJson(pass.settingsPath, p.settings));
    j.set("entry",
          entryJson(p.path, p.keyIsUtf8, p.entryFound, p.entryElements, p.similarKeys));
  } else {
    // The path is given even though the file was not read, and read is false; present, form and
    // entry are left out because nothing is known about them.
    Json s = Json::object();
    s.set("path", Json::string(pass.settingsPath));
    s.set("read", Json::boolean(false));
    j.set("settings", std::move(s));
  }
  Json placement = placementJson(p.placement);
  placement.set("from", Json::string(originName(p.origin)));
  // Empty for a placement taken from an entry or a hand-off file, and a plain reason for a
  // default.
  placement.set("detail", p.placementDetail.empty() ? Json() : Json::string(p.placementDetail));
  j.set("placement", std::move(placement));

  Json handoff = Json::object();
  handoff.set("path", Json::string(p.handoffPath));
  // The keys depend on the mode: a mode-2 pass writes the hand-off file, so it tells what would be
  // written, while other modes consume it, so they tell what is there now. Readers should look at
  // settings.read before choosing which keys to expect.
  if (p.settingsRead) {
    handoff.set("realPassWrites", Json::boolean(p.handoffToWrite.has_value()));
    handoff.set("text", p.handoffToWrite ? Json::string(handoffText(std::string_view(
                                               p.handoffToWrite->data(), kHandoffBytes)))
                                         : Json());
  } else {
    handoff.set("realPassWaitsSeconds", Json::integer(2));
    handoff.set("realPassDeletes", Json::boolean(true));
    handoff.set("now", Json::string(handoffStatusName(p.handoffNow->status)));
    // Matches the plain lines: an incomplete file counts as read, so its text is shown along with
    // its status, and other statuses leave the text empty.
    const bool read = p.handoffNow->status == HandoffStatus::ok ||
                      p.handoffNow->status == HandoffStatus::incomplete;
    handoff.set("text", read ? Json::string(handoffText(p.handoffNow->bytes)) : Json());
  }
  j.set("handoff", std::move(handoff));

  const PictureFacts& pic = p.picture;
  Json picture = Json::object();
  picture.set("path", Json::string(p.path));
  picture.set("status", Json::string(pictureStatusName(pic.status)));
  picture.set("format", pic.format.empty() ? Json() : Json::string(pic.format));
  // A bad profile counts as described, since the size was found before the profile failed to pass;
  // only notDescribed leaves width and height empty.
  const bool described = pic.status != PictureFacts::Status::notDescribed;
  picture.set("width", described ? Json::integer(pic.info.width) : Json());
  picture.set("height", described ? Json::integer(pic.info.height) : Json());
  picture.set("hasProfile", Json::boolean(pic.hasProfile));
  picture.set("profile", pic.profileDescription.empty() ? Json()
                                                         : Json::string(pic.profileDescription));
  picture.set("decoded", Json::boolean(p.decoded));
  picture.set("problem", pic.problem.empty() ? Json() : Json::string(pic.problem));
  j.set("picture", std::move(picture));

  // No drawing was planned for a picture that failed, so the drawing key is left out. The page's
  // own status is not tested here; it stands under page in the outer object.
  if (pic.status != PictureFacts::Status::ok) return j;
  const PicturePlan& plan = p.plan;
  Json drawing = Json::object();
  drawing.set("tiled", Json::boolean(plan.tiled));
  drawing.set("drawsNothing", Json::boolean(plan.drawsNothing));
  // The grid is written even when the tiles have no size, but the first tile is then empty. An
  // untiled plan has its rectangle written in either case, and drawsNothing tells whether it
  // counts.
  if (plan.tiled) {
    Json grid = Json::object();
    grid.set("tileWidth", Json::number(plan.grid.tileWidth));
    grid.set("tileHeight", Json::number(plan.grid.tileHeight));
    grid.set("cols", Json::integer(plan.grid.cols));
    grid.set("extra", Json::integer(plan.grid.extra));
    grid.set("perRow", Json::integer(plan.grid.perRow));
    grid.set("rows", Json::integer(plan.grid.rows));
    grid.set("gridLeft", Json::number(kTileGridLeft));
    drawing.set("grid", std::move(grid));
    drawing.set("firstTile", plan.drawsNothing ? Json() : rectJson(plan.firstTile, plan.pageHeight));
  } else {
    drawing.set("rect", rectJson(plan.rect, plan.pageHeight));
  }
  j.set("drawing", std::move(drawing));
  return j;
}

// With fewer than five arguments the last one, the mode, is also read as the argument of its
// position: the text or picture, the width, the height or the settings file's path; with none the
// program path is the mode. Empty when every argument has one role.
std::string doubledModeNote(const PassExplanation& pass) {
  const std::size_t count = pass.arguments.size();
  // These two returns leave a count of 1 to 4, exactly the usable indexes of kRole; the empty
  // first item keeps index and count equal. The arguments 'DRAFT' and '1200', for example, make
  // 1200 both the mode and the width.
  if (count == 0) return "with no arguments the program path is read as the mode";
  if (count > 4) return {};
  static constexpr const char* kRole[] = {"", "the text or picture path", "the width",
                                          "the height", "the settings file's path"};
  return "with " + std::to_string(count) + " argument" + (count == 1 ? "" : "s") +
         " the mode " + quoted(pass.arguments.back()) + " is also read as " + kRole[count] +
         "; give all five (TEXT-OR-PICTURE WIDTH HEIGHT SETTINGS MODE) to set each one";
}

}  // namespace

// Adds the lines from the general to the particular: pass, page, note, then the text or picture
// part, with the exit status as the last line. The raster path is joined on outside format because
// its length is not limited.
std::string explanationText(const PassExplanation& pass) {
  Lines out;
  const PassRequest& r = pass.request;
  out.add("pass: " + kindName(r.kind) + format(", mode %d; raster file ", r.mode) + r.rasterPath);
  std::string page = format("page: %d x %d pixels at 600 dpi", pass.page.width, pass.page.height);
  // Only a picture pass shows how its page size follows from the arguments: a width of 5000 is
  // printed as "width 5000 - 240". A missing argument is named as such, to tell it from a 0 that
  // was given.
  if (r.kind == PassKind::picture) {
    page += " (";
    page += r.hasWidth ? format("width %d - 240", r.widthValue) : "no width: 0";
    page += r.hasHeight ? format(", height %d - 250", r.heightValue) : ", no height: 0";
    page += ")";
  }
  if (pass.page.page.status == CanvasStatus::notPositive) page += ": not positive";
  if (pass.page.page.status == CanvasStatus::tooLarge) page += ": more than 2147483647 bytes";
  out.add(page);
  if (const std::string note = doubledModeNote(pass); !note.empty()) out.add("note: " + note);

  // At most one of the two is set. A text pass without a page has neither, so its report goes
  // straight on to the exit status, whose reason explains the gap.
  if (pass.text) textLines(out, pass, *pass.text);
  if (pass.picture) pictureLines(out, pass, *pass.picture);
  out.add(format("exit status: %d, ", pass.exitStatus) + pass.exitWhy);
  return out.take();
}

// Writes the facts common to both kinds of pass at the top level and nests the rest under text or
// picture. Both of those keys are present in any report, the one that does not apply with an empty
// value, and kind says which to expect.
Json explanationJson(const PassExplanation& pass) {
  const PassRequest& r = pass.request;
  Json j = Json::object();
  Json arguments = Json::array();
  for (const std::string& a : pass.arguments) arguments.push(Json::string(a));
  j.set("arguments", std::move(arguments));
  j.set("mode", Json::integer(r.mode));
  j.set("kind", Json::string(kindName(r.kind)));
  j.set("rasterPath", Json::string(r.rasterPath));
  Json page = Json::object();
  page.set("width", Json::integer(pass.page.width));
  page.set("height", Json::integer(pass.page.height));
  page.set("status", Json::string(pageStatusName(pass.page.page.status)));
  j.set("page", std::move(page));
  const std::string note = doubledModeNote(pass);
  j.set("note", note.empty() ? Json() : Json::string(note));
  j.set("writesRaster", Json::boolean(pass.writesRaster));
  j.set("drawsSomething", Json::boolean(pass.drawsSomething));
  j.set("exitStatus", Json::integer(pass.exitStatus));
  j.set("exitWhy", Json::string(pass.exitWhy));
  j.set("text", pass.text ? textJson(pass, *pass.text) : Json());
  j.set("picture", pass.picture ? pictureJson(pass, *pass.picture) : Json());
  return j;
}

}  // namespace wm::tools
