// Everything one pass of the renderer will do, decided from its arguments before anything is
// drawn or written: the page, the settings file and the key's entry, the text's style, faces and
// line, or the picture's placement (and where it came from), description and rectangle or tile
// grid, and how the pass ends. `watermark` plans and then runs the plan; `watermark-explain`
// prints the plan. Planning reads files (settings, fonts, the picture's header, the hand-off
// file through a seam) but changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver/arguments.h"
#include "errors/result.h"
#include "render/watermark_renderer.h"
#include "settings/placement.h"
#include "settings/settings_file.h"

namespace wm {

// How a picture pass reads the hand-off file; tests and tools replace it.
struct PlanSeams {
  std::string handoffPath;  // empty: the fixed path
  // Reads up to kHandoffBytes bytes of the hand-off file. Empty: read it at handoffPath without
  // following links.
  std::function<Result<std::string>(const std::string& path)> readHandoff;
};

// The settings file the pass reads (argument 4, or the default of its kind) and the key's entry.
struct SettingsLookup {
  bool read = false;  // picture passes of modes other than 2 never read it
  std::string path;
  SettingsFile file;
  std::string key;  // argument 1: the text, or the picture's path
  // ok: the entry was found; else why not (the file's failure, keyNotUtf8, noEntry,
  // entryTooShort), as the settings lookup decides it.
  Status why = Error::noEntry;
  std::optional<SettingsEntry> entry;
  std::vector<std::string> similarKeys;  // without an entry: keys off only by case or spaces
};

// How a picture pass comes by its placement, and what it does with the hand-off file.
struct HandoffPlan {
  PlacementDecision decision;
  std::string path;
  // Mode 2 with an entry: the bytes the pass writes to the hand-off file.
  std::optional<std::array<char, kHandoffBytes>> toWrite;
  // Other modes: what the hand-off file held; the pass deletes it.
  std::optional<HandoffReading> read;
  bool waitsFirst = false;  // other modes wait kHandoffWait before they read it
};

struct PassPlan {
  PassRequest request;
  // The raster header's width and height: the page of the pass (a picture page's side of zero
  // or less counts as 0).
  std::int32_t width = 0;
  std::int32_t height = 0;
  // The page to draw on: ok, pageNotPositive or pageTooLarge.
  Status page;
  SettingsLookup settings;
  std::optional<TextPlan> text;                 // a text pass with a page and an entry
  std::optional<PictureWatermarkPlan> picture;  // a picture pass
  std::optional<HandoffPlan> handoff;           // a picture pass

  // ok: the pass draws and writes its raster file. Otherwise it ends first, without one:
  // pageTooLarge, pageNotPositive (text passes), or the picture's description failure.
  Status stop;
  bool writesRaster() const { return stop.ok(); }
};

// The settings file a pass reads: argument 4 when given, else the default of the pass's kind.
std::string settingsPathOf(const PassRequest& request);

// Plans the pass for `request`.
PassPlan planPass(const PassRequest& request, const PlanSeams& seams = {});

}  // namespace wm
