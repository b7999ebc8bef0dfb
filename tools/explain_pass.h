// What a pass of the renderer would decide for a given argument vector, gathered from the
// renderer's own decision code without any of the pass's side effects: nothing is written,
// deleted or waited for, and the raster and hand-off files are only looked at.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/arguments.h"
#include "driver/passes.h"
#include "picture/picture_import.h"
#include "picture/picture_plan.h"
#include "settings/placement.h"
#include "settings/settings_file.h"
#include "text/text_plan.h"

namespace wm::tools {

// Where the placement of a picture pass comes from.
enum class PlacementOrigin {
  settingsEntry,   // mode 2: the picture's entry
  noEntry,         // mode 2: no usable entry, the pass's default
  handoffFile,     // other modes: the hand-off file as it is now
  noHandoff,       // other modes: no usable hand-off file now, the pass's default
};

// What a pass learns of its picture: whether and how it is described, in plain words.
struct PictureFacts {
  enum class Status { ok, notDescribed, badProfile };
  Status status = Status::notDescribed;
  ImageInfo info;                  // set when described (ok or badProfile)
  std::string format;              // "" when unknown
  bool hasProfile = false;
  std::string profileDescription;
  std::string problem;  // why not described, why the profile failed, or why the pixels do not
                        // decode; "" when all went well
};

// "ok", "not described", "bad profile".
const char* pictureStatusName(PictureFacts::Status status);

struct PictureExplanation {
  std::string path;  // argument 1, also the settings key

  // Mode 2: the picture settings file and the picture's entry in it.
  bool settingsRead = false;
  SettingsFile settings;
  bool keyIsUtf8 = true;
  bool entryFound = false;
  std::size_t entryElements = 0;
  std::vector<std::string> similarKeys;

  // The placement, and why.
  ImagePlacement placement;
  PlacementOrigin origin = PlacementOrigin::noEntry;
  std::string placementDetail;  // plain words when the origin is a default
  // Mode 2 with an entry: the bytes a real pass writes to the hand-off file.
  std::optional<std::array<char, kHandoffBytes>> handoffToWrite;
  // Other modes: what is at the hand-off path now (a real pass waits 2 seconds first).
  std::optional<HandoffReading> handoffNow;
  std::string handoffPath;

  // The picture, and where it is drawn.
  PictureFacts picture;
  bool decoded = false;  // the pixels decoded completely: something to draw
  PicturePlan plan;
};

struct PassExplanation {
  std::vector<std::string> arguments;  // the pass's arguments, program path excluded
  PassRequest request;
  std::string settingsPath;            // the settings file of the pass's kind
  PassPage page;
  int exitStatus = 0;
  std::string exitWhy;                 // plain words
  bool writesRaster = true;            // false: the pass ends without a raster file
  bool drawsSomething = false;         // false: the page stays white (or there is none)
  std::optional<TextPlan> text;        // a text pass that has a page to draw on
  std::optional<PictureExplanation> picture;
};

// Explains the pass that `watermark` would run for `arguments` (argv[1] onwards); the program
// path, parsed as the mode when no argument follows it, is `programPath`. `handoffPath` is the
// hand-off file looked at (never written or deleted).
PassExplanation explainPass(const std::string& programPath,
                            const std::vector<std::string>& arguments,
                            const std::string& handoffPath = kHandoffPath);

// Plain name of an anchor code: "top left", ..., "tiled", "centre".
const char* anchorName(std::int32_t offsetfrom);

}  // namespace wm::tools
