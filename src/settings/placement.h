// Where a picture pass draws its picture: the placement a mode-2 pass takes from the picture
// settings file, and the hand-off text through which it tells the later picture passes of other
// modes. Only decisions live here; reading, writing and deleting the hand-off file, and waiting
// for it, are the pass's own business.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors/result.h"
#include "settings/settings_file.h"

namespace wm {

struct ImagePlacement {
  std::int32_t scaleVal = 100;  // percent
  std::int32_t offsetfrom = 0;  // anchor code: 2..9 anchors, 10 tiling, anything else centre
  std::int32_t hOffset = 0;     // millimetres, positive right
  std::int32_t vOffset = 0;     // millimetres, positive up
};

// The hand-off file holds exactly this many bytes: the text and zero bytes after it.
inline constexpr std::size_t kHandoffBytes = 128;

enum class PlacementSource {
  settingsEntry,      // mode 2: the picture's entry in the settings file
  noEntry,            // mode 2: no usable entry; 100, 0, 0, 0
  handoffFile,        // other modes: read from the hand-off file
  noHandoffFile,      // other modes: no usable hand-off file; 100, 1, 0, 0
  incompleteHandoff,  // other modes: a hand-off file lacking a key; 100, 1, 0, 0
};

// Plain words for `source`, e.g. "hand-off file".
const char* placementSourceName(PlacementSource source);

struct PlacementDecision {
  ImagePlacement placement;
  PlacementSource source = PlacementSource::noEntry;
  // Why the placement is a default: the settings file's failure, keyNotUtf8, noEntry or
  // entryTooShort (mode 2); the hand-off file's failure or handoffIncomplete (other modes).
  Status why;
};

// What a picture pass found at the hand-off path.
struct HandoffReading {
  // ok: all four keys read. Otherwise the file's failure (fileMissing, fileIsLink,
  // fileNotRegular, fileUnreadable) or handoffIncomplete (also an empty or partly written file).
  Status status = Error::fileMissing;
  ImagePlacement placement;  // the file's values when ok
  std::string bytes;         // what was read: at most kHandoffBytes bytes
};

// The 128 bytes of the hand-off file for `placement`.
std::array<char, kHandoffBytes> formatHandoff(const ImagePlacement& placement);
// Reads a hand-off text (up to the first zero byte or kHandoffBytes); nothing when a key is
// missing.
std::optional<ImagePlacement> parseHandoff(std::string_view bytes);
// The reading of a hand-off file from what reading it gave: its first bytes, or a failure.
HandoffReading readingOfHandoff(const Result<std::string>& fileBytes);

// The placement a picture entry holds (one that lookUpEntry found usable).
ImagePlacement placementOfEntry(const SettingsEntry& entry);

// A mode-2 pass's placement, from its loaded settings.
PlacementDecision decideFromSettings(const SettingsFile& settings, std::string_view key);
// Another mode's placement, from what it found at the hand-off path.
PlacementDecision decideFromHandoff(const HandoffReading& reading);

}  // namespace wm
