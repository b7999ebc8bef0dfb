/*
 * Turns an Explanation into plain text lines. explanationText writes the pass and page lines
 * first, hands over to textLines or pictureLines, and ends with the exit status. These helpers
 * append to one shared Lines object, so the order of the calls is the order of the printed lines,
 * and an early return in a helper leaves out the rest of that helper's part but not the exit line.
 * The values come ready-made from the plan; what is worked out here is mostly which lines apply
 * and how they are worded.
 */
#include "explain_text.h"

#include <utility>
#include <vector>

#include "driver/handoff_io.h"
#include "explain_faces.h"
#include "explain_words.h"

namespace wm::tools {

namespace {

// Collects the text of the whole explanation. The line end is added here, so callers pass their
// text without one; a string with its own trailing line end would give an empty line.
class Lines {
 public:
  void add(const std::string& line) {
    text_ += line;
    text_ += '\n';
  }
  // Moves the text out instead of copying it, so this is the last call on the object: what text_
  // holds afterwards is not specified.
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// The file path is appended with + and not passed through format, which cuts its result at 511
// bytes; a long path or name therefore stays whole.
std::string facePhrase(const FontFaceRef& face) {
  return quoted(face.fullName) + " (family " + quoted(face.family) + ", style " +
         quoted(face.style) + "), " + face.file + format(", face %d", face.index);
}

// Gives the value with its unit, without saying where it came from; textLines adds that. The final
// "?" is reached for a value of StyleField that has no case here, so a new field needs its own
// case to print properly.
std::string fieldValue(const TextWatermarkStyle& s, StyleField field) {
  switch (field) {
    case StyleField::fontName:
      return quoted(s.fontName);
    case StyleField::size:
      return format("%d pt", s.size);
    case StyleField::darkness:
      return format("fraction %s", number(s.darkness).c_str());
    case StyleField::angle:
      return format("%d degrees", s.angle);
    case StyleField::hOffset:
      return format("%d mm", s.hOffset);
    case StyleField::vOffset:
      return format("%d mm", s.vOffset);
    case StyleField::bold:
      return s.bold ? "on" : "off";
    case StyleField::italic:
      return s.italic ? "on" : "off";
    case StyleField::outline:
      return s.outline ? "on" : "off";
  }
  return "?";
}

// The failure words are asked for in the branch where the file is not present, as that is where
// the status carries a reason.
void settingsLines(Lines& out, const SettingsLookup& s) {
  if (s.file.present()) {
    out.add("settings file: " + s.path + ", read (" + s.file.form + " form)");
  } else {
    out.add("settings file: " + s.path + ", absent: " + s.file.status.failure().words());
  }
}

void keyLines(Lines& out, const SettingsLookup& s) {
  // With no file there is nothing to look the key up in, and settingsLines has already given the
  // reason.
  if (!s.file.present()) return;
  // Tested before the entry, so a key that is not UTF-8 is reported as such and not as a plain "no
  // entry", which would send the reader looking for a spelling mistake.
  if (s.why.error() == Error::keyNotUtf8) {
    out.add("key " + quoted(s.key) + ": not valid UTF-8, so it is no key");
    return;
  }
  if (s.entry) {
    out.add("key " + quoted(s.key) + format(": entry found (%zu elements)", s.entry->size()));
    return;
  }
  out.add("key " + quoted(s.key) + ": no entry");
  for (const std::string& k : s.similarKeys) {
    out.add("  similar key " + quoted(k) + ": differs only in letter case or white space");
  }
}

// Expects a plan whose font was found; textLines checks that first. Goes from the name asked for
// to the face that draws, then to the fallback faces and the characters that no face covers.
void fontLines(Lines& out, const TextPlan& plan) {
  out.add("font asked for: " + quoted(plan.font.requestedName));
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
  // An emphasis that is neither synthesised nor a real face gives no line, so text without bold or
  // italic gets no remark about them. The italic test below works the same way.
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
  // Starts at 1, so slot 0 is not listed as a fallback. With three faces, slots 1 and 2 get a line
  // each; with one face or none the loop does not run.
  for (std::size_t slot = 1; slot < plan.line.faces.size(); ++slot) {
    const LineFace& face = plan.line.faces[slot];
    // The slot may have no characters in the map, in which case the line names the face without
    // the bracketed text.
    const auto piece = pieces.find(static_cast<std::uint32_t>(slot));
    out.add("  fallback for characters the font lacks" +
            (piece != pieces.end() ? " (" + quoted(piece->second) + ")" : std::string()) + ": " +
            facePhrase(face.choice.face));
  }
  if (plan.line.charactersWithoutFace > 0) {
    out.add(
        format("  %zu characters are in no installed font: they are drawn as the font's "
               "missing-glyph box",
               plan.line.charactersWithoutFace));
  }
  if (plan.line.controlCharacters > 0) {
    out.add(
        format("  %zu control characters (tab, line feed, ...): not drawn, and they take no "
               "room on the line",
               plan.line.controlCharacters));
  }
}

// Needs pass.text only for the part after the early return: without a text plan the settings and
// key lines are still written, followed by the reason that nothing is drawn.
void textLines(Lines& out, const PassPlan& pass) {
  settingsLines(out, pass.settings);
  keyLines(out, pass.settings);
  if (!pass.text) {
    out.add("draws: nothing, " + textOutcome(pass) + "; the page stays white");
    return;
  }
  const TextPlan& plan = *pass.text;
  const DecodedStyle& d = plan.style;
  const TextWatermarkStyle& s = d.style;
  // Walks the style fields by number, so the StyleField values must run from 0 to kStyleFieldCount
  // - 1 without gaps for each field to get its line.
  for (std::size_t i = 0; i < kStyleFieldCount; ++i) {
    const auto field = static_cast<StyleField>(i);
    std::string value = fieldValue(s, field);
    // When the entry gave a darkness, its own number is shown beside the fraction worked out from
    // it, so the reader can match the line with the settings file.
    if (field == StyleField::darkness && d.darknessValue) {
      value = format("%d, fraction %s", *d.darknessValue, number(s.darkness).c_str());
    }
    out.add(format("  %s: ", styleFieldName(field)) + value +
            (d.given(field) ? " (entry)" : " (default: the entry does not give it)"));
  }
  if (plan.font.found) fontLines(out, plan);

  // Size, gray, line and origin.
  if (plan.size.drawable) {
    out.add(format("device size: %d pixels (%d pt x 99 / 12)", plan.size.pixels, s.size));
  } else {
    out.add(format("device size: %d pixels: not positive or too large, nothing is drawn",
                   plan.size.pixels));
  }
  out.add(format("gray: %s (byte %u, 0 black to 255 white), ", number(plan.gray).c_str(),
                 static_cast<unsigned>(plan.grayByte)) +
          (s.outline ? "outlines only, 1 pixel wide" : "filled glyphs") +
          (plan.grayByte == 255 ? ": white on the white page, nothing visible" : ""));
  // Width, turn and origin are printed when the line was laid out successfully; otherwise these
  // lines are skipped and the "draws" line below gives the outcome.
  if (plan.line.status.ok()) {
    out.add("line: tw " + number(plan.textWidth) + " pixels, reads " +
            (plan.line.rightToLeft ? "right to left" : "left to right") + ", turned " +
            number(plan.rotation.degrees) + " degrees counter-clockwise" +
            (plan.rotation.reduced ? " (the angle taken modulo 360)" : ""));
    out.add("origin: x " + number(plan.origin.x) + ", y " + number(plan.origin.y) +
            " (start of the baseline, in page pixels from the bottom-left corner, y up); the "
            "baseline's middle is at the page centre moved by the offsets");
    out.add(
        "  the baseline ends at about x " + number(plan.baselineEndX) + ", y " +
        number(plan.baselineEndY) +
        (plan.inkOnPage == InkOnPage::partly ? "; part of the line falls outside the page" : "") +
        (plan.inkOnPage == InkOnPage::none
             ? "; the line lies wholly outside the page: nothing of it is visible"
             : ""));
  }
  if (plan.draws()) {
    out.add("draws: the text");
  } else {
    out.add("draws: nothing, " + textOutcome(pass) + "; the page stays white");
  }
}

// Needs plan.handoff to hold a value, as it is read without a check. Used for both kinds of
// picture pass, whether the placement came from the settings or from the hand-off file.
void placementLine(Lines& out, const PassPlan& plan) {
  const ImagePlacement& pl = plan.handoff->decision.placement;
  std::string line = format("placement: scale %d %%, anchor %d (%s)", pl.scaleVal, pl.offsetfrom,
                            anchorName(pl.offsetfrom));
  if (pl.offsetfrom == kTiledAnchor) {
    line += format(", offsets %d and %d mm (not used when tiled)", pl.hOffset, pl.vOffset);
  } else {
    line += format(", %d mm right and %d mm up", pl.hOffset, pl.vOffset);
  }
  line += std::string("; from the ") + placementOriginName(plan.handoff->decision.source);
  // An empty reason means the placement was found as intended, so no brackets are added.
  if (const std::string why = placementWhy(plan); !why.empty()) line += " (" + why + ")";
  out.add(line);
}

// Prints the same rectangle twice: in page pixels counted upwards from the bottom, and as raster
// edges counted downwards from the top. pageHeight must be the height of the page the rectangle
// was placed on, or the rows come out shifted.
void rectLine(Lines& out, const std::string& what, const PlacedRect& r, std::int32_t pageHeight) {
  const RasterEdges e = rasterEdges(r, pageHeight);
  out.add(what + " x " + number(r.x) + ", y " + number(r.y) + ", " + number(r.width) + " x " +
          number(r.height) +
          " (page pixels from the bottom-left corner, y up); in the raster: "
          "columns " +
          number(e.left) + " to " + number(e.right) + ", rows " + number(e.top) + " to " +
          number(e.bottom) + " (edges, top row 0)");
}

// Splits on whether the settings were read. If so, the pass takes its placement from them and may
// write the hand-off file; if not, it takes the placement from that file, and handoff.read must
// hold a value.
void handoffLines(Lines& out, const PassPlan& plan) {
  const HandoffPlan& handoff = *plan.handoff;
  if (plan.settings.read) {
    settingsLines(out, plan.settings);
    keyLines(out, plan.settings);
    placementLine(out, plan);
    if (handoff.toWrite) {
      out.add("hand-off file: a real pass writes " + handoff.path + ": " +
              quoted(handoffText(std::string_view(handoff.toWrite->data(), kHandoffBytes))) +
              ", for the next picture pass of another mode");
    } else {
      out.add(
          "hand-off file: a real pass does not write it (no entry); an existing one is left "
          "as it is");
    }
    return;
  }
  out.add(
      "settings file: not read (only a mode-2 pass reads it; this mode takes its "
      "placement from the hand-off file)");
  const HandoffReading& now = *handoff.read;
  // An incomplete file was still read, so its bytes are shown with a remark; for other failures
  // the name of the problem stands in their place.
  const bool read = now.status.ok() || now.status.error() == Error::handoffIncomplete;
  std::string line = "hand-off file: " + handoff.path + " now: ";
  line += read ? quoted(handoffText(now.bytes)) + (now.status.ok() ? "" : " (lacks a key)")
               : std::string(handoffProblemName(now.status));
  out.add(line);
  out.add(
      format("  a real pass first waits %lld seconds, then reads the file and deletes it; a "
             "mode-2 pass running meanwhile may change what it reads",
             static_cast<long long>(kHandoffWait.count())));
  placementLine(out, plan);
}

void pictureLines(Lines& out, const Explanation& e) {
  const PassPlan& plan = e.plan;
  handoffLines(out, plan);
  const PictureWatermarkPlan& picture = *plan.picture;
  const PictureDescription& d = picture.description;
  // A profile failure passes this test on purpose: the format and pixel size are still printed for
  // it, and the profile's own failure follows on the same line. Other failures end the picture's
  // part here.
  if (!d.status.ok() && !isProfileFailure(d.status)) {
    out.add("picture: " + picture.path + ": cannot be described: " + d.status.failure().words());
    return;
  }
  std::string line = "picture: " + picture.path + ": " + d.format +
                     format(", %u x %u pixels, ", d.info.width, d.info.height);
  if (!d.hasProfile) {
    line += "no embedded colour profile";
  } else if (!d.status.ok()) {
    line += "embedded colour profile fails: " + d.status.failure().words();
  } else {
    line += "embedded colour profile " + quoted(d.profileDescription) + " (checked)";
  }
  out.add(line);
  // Reached with a profile failure after the picture line is out; no geometry is reported for it.
  if (!d.status.ok()) return;
  // Undecodable pixels do not end the report: the geometry still follows, and for a single picture
  // the wording changes to "would draw".
  const bool decoded = e.pixels.ok();
  if (!decoded) {
    out.add("  its pixels cannot be decoded: " + e.pixels.failure().words() +
            "; the page stays white");
  }
  if (!plan.page.ok()) return;

  const PicturePlan& geometry = picture.geometry;
  if (geometry.tiled) {
    if (geometry.drawsNothing) {
      out.add("draws: nothing, the tiles have no size; the page stays white");
      return;
    }
    const TileGrid& g = geometry.grid;
    // The row count is widened before the multiplication, so a large grid does not overflow 32
    // bits: 50000 rows of 50000 are 2500000000 tiles, above 2147483647.
    out.add("draws: tiled, tiles of " + number(g.tileWidth) + " x " + number(g.tileHeight) +
            format(" pixels, %d rows of %d (%lld tiles); one tile edge on x = ", g.rows, g.perRow,
                   static_cast<long long>(g.rows) * g.perRow) +
            number(kTileGridLeft) +
            " (20 mm from the left edge), the first row hangs from the "
            "top edge");
    rectLine(out, "  the top-left tile:", geometry.firstTile, geometry.pageHeight);
    return;
  }
  if (geometry.drawsNothing) {
    out.add("draws: nothing, the rectangle has no size; the page stays white");
    return;
  }
  rectLine(out, std::string(decoded ? "draws:" : "would draw:") + " the picture into",
           geometry.rect, geometry.pageHeight);
}

}  // namespace

// The lines for text need both a text pass and settings that were read; the lines for a picture
// need a picture plan. If neither holds, the page line and any note are followed directly by the
// exit status.
std::string explanationText(const Explanation& e) {
  Lines out;
  const PassRequest& r = e.plan.request;
  out.add(std::string("pass: ") + kindName(r.kind) + format(", mode %d; raster file ", r.mode) +
          r.rasterPath);
  std::string page = format("page: %d x %d pixels at 600 dpi", e.plan.width, e.plan.height);
  // For a picture the page size is shown as a subtraction from the arguments, so a size of 0 or
  // less can be traced to the argument that caused it.
  if (r.kind == PassKind::picture) {
    page += " (";
    page += r.hasWidth ? format("width %d - %d", r.widthValue, kPictureWidthMargin) : "no width: 0";
    page += r.hasHeight ? format(", height %d - %d", r.heightValue, kPictureHeightMargin)
                        : ", no height: 0";
    page += ")";
  }
  if (!e.plan.page.ok()) {
    page += e.plan.page.error() == Error::pageTooLarge ? ": more than 2147483647 bytes"
                                                       : ": not positive";
  }
  out.add(page);
  if (const std::string note = doubledModeNote(e); !note.empty()) out.add("note: " + note);

  if (r.kind == PassKind::text && e.plan.settings.read) textLines(out, e.plan);
  if (e.plan.picture) pictureLines(out, e);
  out.add(format("exit status: %d, ", e.exitStatus) + exitWhy(e));
  return out.take();
}

}  // namespace wm::tools
