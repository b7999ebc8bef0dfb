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
};

// The 128 bytes of the hand-off file for `placement`.
std::array<char, kHandoffBytes> formatHandoff(const ImagePlacement& placement);
// Reads a hand-off text (up to the first zero byte or the end); nothing when a key is missing.
std::optional<ImagePlacement> parseHandoff(std::string_view bytes);

// The placement a mode-2 pass takes from `settings` for `key`, or nothing without a usable entry.
std::optional<ImagePlacement> placementFromSettings(const SettingsFile& settings,
                                                    std::string_view key);

// Full resolution with its side effects: mode 2 loads `imageSettingsPath` and writes the hand-off
// file when the entry exists; every other mode waits, reads the hand-off file (never through a
// link) and deletes it.
ResolvedPlacement resolvePlacement(std::int32_t mode, std::string_view key,
                                   const std::string& imageSettingsPath,
                                   const PlacementSeams& seams = {});

const char* placementSourceName(PlacementSource source);

}  // namespace wm
