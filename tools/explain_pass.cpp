/*
 * Works out what a pass would do for an argument vector and records the outcome together with
 * plain reasons. explainPass parses the arguments, finds the settings path and the page, then
 * fills either the text plan or the picture explanation. For a picture the placement comes first,
 * from the settings in mode 2 and from the hand-off file otherwise; then the picture is described,
 * and both feed the plan of where it is drawn. One PassExplanation is filled in place along the
 * way, so later steps may replace the exit status and reason set by earlier ones.
 */
#include "explain_pass.h"

#include <utility>

#include "driver/exit_status.h"
#include "picture/picture_decoding.h"
#include "platform/text_encoding/text_encoding.h"

namespace wm::tools {

namespace {

void explainPlacementFromSettings(PictureExplanation& out, const std::string& settingsPath) {
  out.settingsRead = true;
  out.settings = loadSettingsFile(settingsPath);
  out.keyIsUtf8 = isWellFormedUtf8(out.path);
  const SettingsEntry* entry = findEntry(out.settings, out.path);
  out.entryFound = entry != nullptr;
  if (entry != nullptr) out.entryElements = entry->size();
  // Similar keys are looked up only when a settings file is present and lacks the exact key;
  // otherwise the list stays empty.
  if (out.settings.present() && entry == nullptr) out.similarKeys = similarKeys(out.settings, out.path);

  // An entry can be found and still give no placement, for example with only 3 usable elements.
  // The default below then applies, while entryFound and entryElements go on describing the entry.
  if (const std::optional<ImagePlacement> found = placementFromSettings(out.settings, out.path)) {
    out.placement = *found;
    out.origin = PlacementOrigin::settingsEntry;
    out.handoffToWrite = formatHandoff(*found);
    return;
  }
  out.placement = decideFromSettings(out.settings, out.path).placement;
  out.origin = PlacementOrigin::noEntry;
  // The order of these tests matters: without a file the key was never compared, and a key that is
  // not UTF-8 explains a missing entry better than the plain "no entry" would.
  if (!out.settings.present()) {
    out.placementDetail = "the settings file is absent: " + out.settings.whyAbsent;
  } else if (!out.keyIsUtf8) {
    out.placementDetail = "the picture path is not valid UTF-8, so it is no key";
  } else if (entry == nullptr) {
    out.placementDetail = "the settings file has no entry for the picture path";
  } else {
    out.placementDetail = "the entry has fewer than 4 usable elements";
  }
}

void explainPlacementFromHandoff(PictureExplanation& out) {
  out.handoffNow = peekHandoffFile(out.handoffPath);
  if (out.handoffNow->status == HandoffStatus::ok) {
    out.placement = out.handoffNow->placement;
    out.origin = PlacementOrigin::handoffFile;
    return;
  }
  out.placement = decideFromHandoff(*out.handoffNow).placement;
  out.origin = PlacementOrigin::noHandoff;
  out.placementDetail = handoffStatusName(out.handoffNow->status);
}

bool isProfileError(Error code) {
  return code == Error::profileMalformed || code == Error::profileCannotOpen ||
         code == Error::profileCannotTransform || code == Error::profileMismatch;
}

// The picture's description, and whether every row of its pixels decodes (`decoded`).
PictureFacts pictureFacts(const std::string& path, bool* decoded) {
  const PictureDescription description = describePicture(path);
  PictureFacts facts;
  facts.format = description.format;
  facts.hasProfile = description.hasProfile;
  facts.profileDescription = description.profileDescription;
  *decoded = false;
  if (!description.status.ok()) {
    facts.problem = description.status.failure().words();
    // A profile failure still leaves the picture's size known, so info is kept for the reports.
    // After other failures the status stays at its initial notDescribed and info is not filled.
    if (!isProfileError(description.status.error())) return facts;
    facts.status = PictureFacts::Status::badProfile;
    facts.info = description.info;
    return facts;
  }
  facts.status = PictureFacts::Status::ok;
  facts.info = description.info;
  // Undecodable pixels do not change the status: the picture stays ok, with decoded false and the
  // reason in problem, so explainPicture does not turn this into a failed exit.
  const Status pixels = checkPictureDecodes(path);
  *decoded = pixels.ok();
  if (!pixels.ok()) facts.problem = pixels.failure().words();
  return facts;
}

void explainPicture(PassExplanation& pass, const std::string& handoffPath) {
  PictureExplanation& out = pass.picture.emplace();
  out.path = pass.request.subject.value_or("");
  out.handoffPath = handoffPath;
  if (pass.request.mode == 2) {
    explainPlacementFromSettings(out, pass.settingsPath);
  } else {
    explainPlacementFromHandoff(out);
  }

  out.picture = pictureFacts(out.path, &out.decoded);
  // A failed picture overrides whatever explainPass noted about the page, so with a bad page and a
  // bad picture the picture's status and reason are the ones reported.
  if (out.picture.status != PictureFacts::Status::ok) {
    pass.exitStatus = kExitPictureFailed;
    pass.writesRaster = false;
    pass.exitWhy = out.picture.status == PictureFacts::Status::badProfile
                       ? "the picture's embedded colour profile fails: " + out.picture.problem
                       : "the picture cannot be described: " + out.picture.problem;
    return;
  }
  out.plan = planPicturePlacement(pass.page.width, pass.page.height, out.picture.info,
                                  out.placement);
  // The page's own reason for ending without a file is already in exitWhy and must stay.
  if (!pass.page.writesFile) return;
  if (pass.page.page.status != CanvasStatus::ok) {
    pass.exitWhy = "the page has a side of 0, so the raster file is the 12-byte header alone";
    return;
  }
  pass.drawsSomething = out.decoded && !out.plan.drawsNothing;
}

}  // namespace

const char* pictureStatusName(PictureFacts::Status status) {
  switch (status) {
    case PictureFacts::Status::ok:
      return "ok";
    case PictureFacts::Status::notDescribed:
      return "not described";
    case PictureFacts::Status::badProfile:
      return "bad profile";
  }
  return "?";
}

// Codes 2 to 9 run clockwise from the top left corner to the middle of the left side; other codes,
// apart from the tiled one, mean the centre.
const char* anchorName(std::int32_t offsetfrom) {
  switch (offsetfrom) {
    case 2: return "top left";
    case 3: return "top centre";
    case 4: return "top right";
    case 5: return "middle right";
    case 6: return "bottom right";
    case 7: return "bottom centre";
    case 8: return "bottom left";
    case 9: return "middle left";
    case kTiledAnchor: return "tiled";
    default: return "centre";
  }
}

PassExplanation explainPass(const std::string& programPath,
                            const std::vector<std::string>& arguments,
                            const std::string& handoffPath) {
  PassExplanation pass;
  pass.arguments = arguments;
  // The pointers borrow from programPath and arguments, which outlive the parse. The program path
  // takes slot 0, as in a real argv.
  std::vector<const char*> argv;
  argv.push_back(programPath.c_str());
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  pass.request = parseArguments(static_cast<int>(argv.size()), argv.data());
  pass.settingsPath = settingsPathOf(pass.request);
  pass.page = passPageOf(pass.request);

  // Success is assumed first; the page check below and explainPicture overwrite it when they find
  // a reason to.
  pass.exitStatus = kExitDone;
  pass.exitWhy = "the pass writes its raster file (2 instead if it cannot be written whole)";
  if (!pass.page.writesFile) {
    pass.exitStatus = pass.page.stopStatus;
    pass.writesRaster = false;
    pass.exitWhy = pass.page.page.status == CanvasStatus::tooLarge
                       ? "the page is larger than 2147483647 bytes: no raster file is written"
                       : "the page is not positive: the pass ends without a raster file";
  }

  if (pass.request.kind == PassKind::text) {
    // A text pass without a page ends before it reads its settings.
    if (!pass.page.writesFile) return pass;
    pass.text = planTextWatermark(static_cast<float>(pass.request.canvasWidth),
                                  static_cast<float>(pass.request.canvasHeight),
                                  pass.request.subject.value_or(""), pass.settingsPath);
    pass.drawsSomething = pass.text->draws();
    return pass;
  }
  explainPicture(pass, handoffPath);
  return pass;
}

}  // namespace wm::tools
