// Where a picture pass draws its picture, and how a mode-2 pass hands that placement to the later
// picture passes of other modes through the hand-off file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_file.h"

namespace wm {

struct ImagePlacement {
  std::int32_t scaleVal = 100;   // percent
  std::int32_t offsetfrom = 0;   // anchor code: 2..9 anchors, 10 tiling, anything else centre
  std::int32_t hOffset = 0;      // millimetres, positive right
  std::int32_t vOffset = 0;      // millimetres, positive up
};

inline constexpr char kHandoffPath[] = "/tmp/watermarkvalue";
inline constexpr std::size_t kHandoffBytes = 128;

// Side effects of placement resolution, replaceable by tests.
struct PlacementSeams {
  std::string handoffPath = kHandoffPath;
  std::function<void()> waitForHandoff;  // default (empty): sleep 2 seconds
};

enum class PlacementSource {
  settingsEntry,      // mode 2: the picture's entry in the settings file
  noEntry,            // mode 2: no usable entry; 100, 0, 0, 0
  handoffFile,        // other modes: read from the hand-off file
  noHandoffFile,      // other modes: no hand-off file; 100, 1, 0, 0
  incompleteHandoff,  // other modes: a hand-off file lacking a key; 100, 1, 0, 0
};

struct ResolvedPlacement {
  ImagePlacement placement;
  PlacementSource source = PlacementSource::noEntry;
  bool handoffWritten = false;  // mode 2: the hand-off file was written
  std::string detail;           // plain words: why there was no entry or no usable hand-off file
};

// What is at the hand-off path, read without following a link and without deleting anything.
enum class HandoffStatus {
  ok,           // all four keys read
  missing,      // nothing at the path
  notRegular,   // a link, folder, pipe or device: never opened
  unreadable,   // a regular file that could not be opened or read
  incomplete,   // read, but a key is missing (also an empty or partly written file)
};

struct HandoffReading {
  HandoffStatus status = HandoffStatus::missing;
  ImagePlacement placement;  // the file's values when status is ok
  std::string bytes;         // what was read: at most kHandoffBytes bytes
};

// The 128 bytes of the hand-off file for `placement`.
std::array<char, kHandoffBytes> formatHandoff(const ImagePlacement& placement);
// Reads a hand-off text (up to the first zero byte or the end); nothing when a key is missing.
std::optional<ImagePlacement> parseHandoff(std::string_view bytes);

// The placement a mode-2 pass takes from `settings` for `key`, or nothing without a usable entry.
std::optional<ImagePlacement> placementFromSettings(const SettingsFile& settings,
                                                    std::string_view key);

// The decisions alone, without side effects: a mode-2 pass's placement from its loaded settings,
// and another mode's from what it found at the hand-off path. resolvePlacement is these plus
// loading, waiting, writing and deleting.
ResolvedPlacement decideFromSettings(const SettingsFile& settings, std::string_view key);
ResolvedPlacement decideFromHandoff(const HandoffReading& reading);

// Full resolution with its side effects: mode 2 loads `imageSettingsPath` and writes the hand-off
// file when the entry exists; every other mode waits, reads the hand-off file (never through a
// link) and deletes it.
ResolvedPlacement resolvePlacement(std::int32_t mode, std::string_view key,
                                   const std::string& imageSettingsPath,
                                   const PlacementSeams& seams = {});

// Plain words for `source`, e.g. "hand-off file".
const char* placementSourceName(PlacementSource source);
const char* handoffStatusName(HandoffStatus status);

// Reads up to kHandoffBytes bytes of the hand-off file at `path` and parses them. Opens with
// O_NOFOLLOW and refuses anything but a regular file (a pipe cannot stall it). Neither waits nor
// deletes: this is the reader's first half, and what companion tools use to look at the file.
HandoffReading peekHandoffFile(const std::string& path);

}  // namespace wm
