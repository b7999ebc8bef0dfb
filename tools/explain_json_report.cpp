/*
 * Turns a finished explanation into one JSON tree. explanationJson records the arguments, the page
 * and the exit status, then hands over to textJson or pictureJson, which assemble their parts from
 * smaller helpers for settings, entry, style, font and handoff. The helpers only read the plan and
 * return fresh values, which the caller moves into its own object. Parts the plan has no data for
 * come out as null or are left out.
 */
#include "explain_json_report.h"

#include <string>
#include <utility>
#include <vector>

#include "explain_faces.h"
#include "explain_words.h"

namespace wm::tools {

namespace {

Json faceJson(const FontFaceRef& face) {
  Json j = Json::object();
  j.set("fullName", Json::string(face.fullName));
  j.set("family", Json::string(face.family));
  j.set("style", Json::string(face.style));
  j.set("file", Json::string(face.file));
  j.set("index", Json::integer(face.index));
  return j;
}

// Gives the rectangle twice: as placed, and as the edges rasterEdges derives from it and the page
// height.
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

Json settingsJson(const SettingsLookup& s) {
  Json j = Json::object();
  j.set("path", Json::string(s.path));
  j.set("read", Json::boolean(s.read));
  // Without a read, only path and read appear, because presence, form and reason would have no
  // reading behind them.
  if (!s.read) return j;
  j.set("present", Json::boolean(s.file.present()));
  // Exactly one of form and whyAbsent is a string and the other is null, since both hang on
  // present(); failure() is asked for only when the file is absent.
  j.set("form", s.file.present() ? Json::string(s.file.form) : Json());
  j.set("whyAbsent", s.file.present() ? Json() : Json::string(s.file.status.failure().words()));
  return j;
}

Json entryJson(const SettingsLookup& s) {
  Json j = Json::object();
  j.set("key", Json::string(s.key));
  // False only for the keyNotUtf8 failure; a lookup that failed for another reason still reports
  // true. error() is reached only when why is not ok.
  j.set("keyIsUtf8", Json::boolean(s.why.ok() || s.why.error() != Error::keyNotUtf8));
  j.set("found", Json::boolean(s.entry.has_value()));
  // An entry with no elements and a missing entry both give 0, so found is what tells them apart.
  j.set("elements", Json::integer(static_cast<std::int64_t>(s.entry ? s.entry->size() : 0)));
  Json keys = Json::array();
  for (const std::string& k : s.similarKeys) keys.push(Json::string(k));
  j.set("similarKeys", std::move(keys));
  return j;
}

Json placementJson(const ImagePlacement& p) {
  Json j = Json::object();
  j.set("scaleVal", Json::integer(p.scaleVal));
  j.set("offsetfrom", Json::integer(p.offsetfrom));
  j.set("hOffset", Json::integer(p.hOffset));
  j.set("vOffset", Json::integer(p.vOffset));
  j.set("anchor", Json::string(anchorName(p.offsetfrom)));
  return j;
}

Json styleJson(const DecodedStyle& d) {
  const TextWatermarkStyle& s = d.style;
  Json fields = Json::object();
  // Pairs a value with its source, so a reader can tell a setting the entry gave from a default
  // that happens to be equal.
  const auto field = [&](StyleField f, Json value) {
    Json one = Json::object();
    one.set("value", std::move(value));
    one.set("from", Json::string(d.given(f) ? "entry" : "default"));
    return one;
  };
  fields.set("fontName", field(StyleField::fontName, Json::string(s.fontName)));
  fields.set("size", field(StyleField::size, Json::integer(s.size)));
  // Darkness is kept aside to gain a third member: value is the integer, or null when
  // darknessValue is unset, while fraction is the style's own darkness and is written either way.
  Json darkness =
      field(StyleField::darkness, d.darknessValue ? Json::integer(*d.darknessValue) : Json());
  darkness.set("fraction", Json::number(s.darkness));
  fields.set("darkness", std::move(darkness));
  fields.set("angle", field(StyleField::angle, Json::integer(s.angle)));
  fields.set("hOffset", field(StyleField::hOffset, Json::integer(s.hOffset)));
  fields.set("vOffset", field(StyleField::vOffset, Json::integer(s.vOffset)));
  fields.set("bold", field(StyleField::bold, Json::boolean(s.bold)));
  fields.set("italic", field(StyleField::italic, Json::boolean(s.italic)));
  fields.set("outline", field(StyleField::outline, Json::boolean(s.outline)));
  return fields;
}

Json fontJson(const TextPlan& plan) {
  Json font = Json::object();
  font.set("requested", Json::string(plan.font.requestedName));
  font.set("substitute", Json::boolean(plan.font.substitute));
  font.set("named", faceJson(plan.font.named));
  // The emphasis reported below belongs to this face, which may differ from plan.font.drawing once
  // the line is laid out.
  const FaceChoice& drawing = drawingChoice(plan);
  font.set("drawing", faceJson(drawing.face));
  font.set("drawingFaceOpened", Json::boolean(plan.drawingFaceOpened));
  font.set("bold", Json::string(emphasisName(drawing.bold)));
  font.set("italic", Json::string(emphasisName(drawing.italic)));
  Json fallbacks = Json::array();
  const auto pieces = charactersBySlot(plan);
  // Slot 0 is the line's first face, not a fallback, so the loop starts at 1. With three faces the
  // array has two items; a face that no run uses still gets one, with empty characters.
  for (std::size_t slot = 1; slot < plan.line.faces.size(); ++slot) {
    Json one = faceJson(plan.line.faces[slot].choice.face);
    const auto piece = pieces.find(static_cast<std::uint32_t>(slot));
    one.set("characters", Json::string(piece != pieces.end() ? piece->second : ""));
    fallbacks.push(std::move(one));
  }
  font.set("fallbacks", std::move(fallbacks));
  font.set("charactersWithoutFace",
           Json::integer(static_cast<std::int64_t>(plan.line.charactersWithoutFace)));
  font.set("missingGlyphsDrawn", Json::boolean(plan.line.charactersWithoutFace > 0));
  font.set("controlCharacters",
           Json::integer(static_cast<std::int64_t>(plan.line.controlCharacters)));
  return font;
}

Json textJson(const PassPlan& pass) {
  Json j = Json::object();
  j.set("settings", settingsJson(pass.settings));
  j.set("entry", entryJson(pass.settings));
  j.set("outcome", Json::string(textOutcome(pass)));
  // Without a text plan the object ends here, with settings, entry and outcome alone.
  if (!pass.text) return j;
  const TextPlan& plan = *pass.text;
  j.set("style", styleJson(plan.style));
  if (plan.font.found) j.set("font", fontJson(plan));
  j.set("deviceSize", Json::integer(plan.size.pixels));
  j.set("deviceSizeDrawable", Json::boolean(plan.size.drawable));
  j.set("gray", Json::number(plan.gray));
  j.set("grayByte", Json::integer(plan.grayByte));
  j.set("rotationDegrees", Json::number(plan.rotation.degrees));
  j.set("angleReduced", Json::boolean(plan.rotation.reduced));
  // Position and extent need a laid-out line, so these members are absent, not null, when the
  // layout failed.
  if (plan.line.status.ok()) {
    j.set("textWidth", Json::number(plan.textWidth));
    j.set("rightToLeft", Json::boolean(plan.line.rightToLeft));
    j.set("theta", Json::number(plan.theta));
    Json origin = Json::object();
    origin.set("x", Json::number(plan.origin.x));
    origin.set("y", Json::number(plan.origin.y));
    j.set("origin", std::move(origin));
    Json baseline = Json::object();
    baseline.set("x", Json::number(plan.baselineEndX));
    baseline.set("y", Json::number(plan.baselineEndY));
    j.set("baselineEnd", std::move(baseline));
    // An empty ink box has no edges to report, so ink is left out; onPage is still written.
    if (!plan.ink.empty) {
      Json ink = Json::object();
      ink.set("left", Json::number(plan.ink.minX));
      ink.set("bottom", Json::number(plan.ink.minY));
      ink.set("right", Json::number(plan.ink.maxX));
      ink.set("top", Json::number(plan.ink.maxY));
      j.set("ink", std::move(ink));
    }
    j.set("onPage", Json::string(inkOnPageName(plan.inkOnPage)));
  }
  return j;
}

Json handoffJson(const PassPlan& plan) {
  // plan.handoff must be set, and h.read as well when the settings were not read, since both are
  // dereferenced here.
  const HandoffPlan& h = *plan.handoff;
  Json handoff = Json::object();
  handoff.set("path", Json::string(h.path));
  // Two shapes share path and text. With the settings read, the object tells what a real pass
  // writes; otherwise it tells how long a real pass waits and what the handoff holds now.
  if (plan.settings.read) {
    handoff.set("realPassWrites", Json::boolean(h.toWrite.has_value()));
    handoff.set("text",
                h.toWrite
                    ? Json::string(handoffText(std::string_view(h.toWrite->data(), kHandoffBytes)))
                    : Json());
    return handoff;
  }
  handoff.set("realPassWaitsSeconds", Json::integer(2));
  handoff.set("realPassDeletes", Json::boolean(true));
  handoff.set("now", Json::string(handoffProblemName(h.read->status)));
  // An incomplete handoff still has bytes to show, so it counts as read here; any other failure
  // gives null text. The now member carries the status in both cases.
  const bool read = h.read->status.ok() || h.read->status.error() == Error::handoffIncomplete;
  handoff.set("text", read ? Json::string(handoffText(h.read->bytes)) : Json());
  return handoff;
}

Json pictureJson(const Explanation& e) {
  const PassPlan& plan = e.plan;
  Json j = Json::object();
  j.set("settings", settingsJson(plan.settings));
  if (plan.settings.read) j.set("entry", entryJson(plan.settings));
  Json placement = placementJson(plan.handoff->decision.placement);
  placement.set("from", Json::string(placementOriginName(plan.handoff->decision.source)));
  const std::string why = placementWhy(plan);
  placement.set("detail", why.empty() ? Json() : Json::string(why));
  j.set("placement", std::move(placement));
  j.set("handoff", handoffJson(plan));

  const PictureWatermarkPlan& pic = *plan.picture;
  const PictureDescription& d = pic.description;
  // A profile failure still leaves width and height to report, so it counts as described; decoded
  // needs a clean description and good pixels as well.
  const bool described = d.status.ok() || isProfileFailure(d.status);
  const bool decoded = d.status.ok() && e.pixels.ok();
  std::string problem;
  // When both failed, the description's words are used and the pixel failure goes unmentioned.
  if (!d.status.ok()) {
    problem = d.status.failure().words();
  } else if (!e.pixels.ok()) {
    problem = e.pixels.failure().words();
  }
  Json picture = Json::object();
  picture.set("path", Json::string(pic.path));
  picture.set("status", Json::string(pictureStatusName(d.status)));
  picture.set("format", d.format.empty() ? Json() : Json::string(d.format));
  picture.set("width", described ? Json::integer(d.info.width) : Json());
  picture.set("height", described ? Json::integer(d.info.height) : Json());
  picture.set("hasProfile", Json::boolean(d.hasProfile));
  picture.set("profile",
              d.profileDescription.empty() ? Json() : Json::string(d.profileDescription));
  picture.set("decoded", Json::boolean(decoded));
  picture.set("problem", problem.empty() ? Json() : Json::string(problem));
  j.set("picture", std::move(picture));

  // This test is stricter than described: a profile failure reports the size above but gets no
  // drawing member.
  if (!d.status.ok()) return j;
  const PicturePlan& geometry = pic.geometry;
  Json drawing = Json::object();
  drawing.set("tiled", Json::boolean(geometry.tiled));
  drawing.set("drawsNothing", Json::boolean(geometry.drawsNothing));
  if (geometry.tiled) {
    Json grid = Json::object();
    grid.set("tileWidth", Json::number(geometry.grid.tileWidth));
    grid.set("tileHeight", Json::number(geometry.grid.tileHeight));
    grid.set("cols", Json::integer(geometry.grid.cols));
    grid.set("extra", Json::integer(geometry.grid.extra));
    grid.set("perRow", Json::integer(geometry.grid.perRow));
    grid.set("rows", Json::integer(geometry.grid.rows));
    grid.set("gridLeft", Json::number(kTileGridLeft));
    drawing.set("grid", std::move(grid));
    // With nothing drawn there is no first tile to place, so the member is null while the grid is
    // still reported.
    drawing.set("firstTile",
                geometry.drawsNothing ? Json() : rectJson(geometry.firstTile, geometry.pageHeight));
  } else {
    drawing.set("rect", rectJson(geometry.rect, geometry.pageHeight));
  }
  j.set("drawing", std::move(drawing));
  return j;
}

}  // namespace

Json explanationJson(const Explanation& e) {
  const PassPlan& plan = e.plan;
  const PassRequest& r = plan.request;
  Json j = Json::object();
  Json arguments = Json::array();
  for (const std::string& a : e.arguments) arguments.push(Json::string(a));
  j.set("arguments", std::move(arguments));
  j.set("mode", Json::integer(r.mode));
  j.set("kind", Json::string(kindName(r.kind)));
  j.set("rasterPath", Json::string(r.rasterPath));
  Json page = Json::object();
  page.set("width", Json::integer(plan.width));
  page.set("height", Json::integer(plan.height));
  page.set("status", Json::string(pageStatusName(plan.page)));
  j.set("page", std::move(page));
  const std::string note = doubledModeNote(e);
  j.set("note", note.empty() ? Json() : Json::string(note));
  j.set("writesRaster", Json::boolean(plan.writesRaster()));
  j.set("drawsSomething", Json::boolean(e.drawsSomething));
  j.set("exitStatus", Json::integer(e.exitStatus));
  j.set("exitWhy", Json::string(exitWhy(e)));
  // Both keys are written whatever the pass. Text is null for a picture pass and also for a text
  // pass whose settings were not read, while picture depends on the plan having one, which
  // pictureJson relies on.
  j.set("text", r.kind == PassKind::text && plan.settings.read ? textJson(plan) : Json());
  j.set("picture", plan.picture ? pictureJson(e) : Json());
  return j;
}

}  // namespace wm::tools
