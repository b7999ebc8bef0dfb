#include "settings/placement.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "settings/decimal_text.h"
#include "settings/handoff_file.h"

namespace wm {

namespace {

constexpr ImagePlacement kNoEntryPlacement{100, 0, 0, 0};
constexpr ImagePlacement kNoHandoffPlacement{100, 1, 0, 0};

// The value after the first occurrence of `key` in `text`, or nothing without one.
std::optional<std::int32_t> valueAfter(std::string_view text, std::string_view key) {
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  return readDecimalInteger(text.substr(at + key.size()));
}

ResolvedPlacement resolveFromSettings(std::string_view key, const std::string& settingsPath,
                                      const PlacementSeams& seams) {
  ResolvedPlacement resolved = decideFromSettings(loadSettingsFile(settingsPath), key);
  if (resolved.source != PlacementSource::settingsEntry) return resolved;
  const std::array<char, kHandoffBytes> bytes = formatHandoff(resolved.placement);
  // A hand-off file that cannot be written leaves this pass's own placement as it is.
  resolved.handoffWritten = writeHandoffFile(seams.handoffPath, bytes.data(), bytes.size());
  if (!resolved.handoffWritten) resolved.detail = "the hand-off file could not be written";
  return resolved;
}

ResolvedPlacement resolveFromHandoff(const PlacementSeams& seams) {
  if (seams.waitForHandoff) {
    seams.waitForHandoff();
  } else {
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  const ResolvedPlacement resolved = decideFromHandoff(peekHandoffFile(seams.handoffPath));
  // Whatever was there is removed: a file, or a planted link itself (never its target).
  removeHandoffFile(seams.handoffPath);
  return resolved;
}

}  // namespace

ResolvedPlacement decideFromSettings(const SettingsFile& settings, std::string_view key) {
  ResolvedPlacement resolved;
  const std::optional<ImagePlacement> found = placementFromSettings(settings, key);
  if (found) {
    resolved.placement = *found;
    resolved.source = PlacementSource::settingsEntry;
    return resolved;
  }
  resolved.placement = kNoEntryPlacement;
  resolved.source = PlacementSource::noEntry;
  if (!settings.present()) {
    resolved.detail = "settings absent: " + settings.whyAbsent;
  } else if (findEntry(settings, key) == nullptr) {
    resolved.detail = "no entry for the key";
  } else {
    resolved.detail = "the entry has fewer than 4 usable elements";
  }
  return resolved;
}

ResolvedPlacement decideFromHandoff(const HandoffReading& reading) {
  ResolvedPlacement resolved;
  if (reading.status == HandoffStatus::ok) {
    resolved.placement = reading.placement;
    resolved.source = PlacementSource::handoffFile;
    return resolved;
  }
  resolved.placement = kNoHandoffPlacement;
  resolved.source = reading.status == HandoffStatus::incomplete ? PlacementSource::incompleteHandoff
                                                                : PlacementSource::noHandoffFile;
  resolved.detail = handoffStatusName(reading.status);
  return resolved;
}

std::array<char, kHandoffBytes> formatHandoff(const ImagePlacement& placement) {
  std::array<char, kHandoffBytes> bytes{};
  // At most 83 characters and the terminator: the buffer always ends in zero bytes.
  std::snprintf(bytes.data(), bytes.size(), "scaleVal=%d offsetfrom=%d hOffset=%d vOffset=%d",
                placement.scaleVal, placement.offsetfrom, placement.hOffset, placement.vOffset);
  return bytes;
}

std::optional<ImagePlacement> parseHandoff(std::string_view bytes) {
  std::string_view text = bytes.substr(0, kHandoffBytes);
  text = text.substr(0, text.find('\0'));
  const auto scaleVal = valueAfter(text, "scaleVal=");
  const auto offsetfrom = valueAfter(text, "offsetfrom=");
  const auto hOffset = valueAfter(text, "hOffset=");
  const auto vOffset = valueAfter(text, "vOffset=");
  if (!scaleVal || !offsetfrom || !hOffset || !vOffset) return std::nullopt;
  return ImagePlacement{*scaleVal, *offsetfrom, *hOffset, *vOffset};
}

std::optional<ImagePlacement> placementFromSettings(const SettingsFile& settings,
                                                    std::string_view key) {
  const SettingsEntry* entry = findEntry(settings, key);
  if (entry == nullptr) return std::nullopt;
  const auto scaleVal = entryInteger(*entry, 0);
  const auto offsetfrom = entryInteger(*entry, 1);
  const auto hOffset = entryInteger(*entry, 2);
  const auto vOffset = entryInteger(*entry, 3);
  if (!scaleVal || !offsetfrom || !hOffset || !vOffset) return std::nullopt;
  return ImagePlacement{*scaleVal, *offsetfrom, *hOffset, *vOffset};
}

ResolvedPlacement resolvePlacement(std::int32_t mode, std::string_view key,
                                   const std::string& imageSettingsPath,
                                   const PlacementSeams& seams) {
  if (mode == 2) return resolveFromSettings(key, imageSettingsPath, seams);
  return resolveFromHandoff(seams);
}

HandoffReading peekHandoffFile(const std::string& path) {
  HandoffReading reading;
  const HandoffRead read = readHandoffFile(path, kHandoffBytes);
  switch (read.outcome) {
    case HandoffRead::Outcome::read:
      break;
    case HandoffRead::Outcome::missing:
      reading.status = HandoffStatus::missing;
      return reading;
    case HandoffRead::Outcome::notRegular:
      reading.status = HandoffStatus::notRegular;
      return reading;
    case HandoffRead::Outcome::failed:
      reading.status = HandoffStatus::unreadable;
      return reading;
  }
  reading.bytes = read.bytes;
  const std::optional<ImagePlacement> parsed = parseHandoff(reading.bytes);
  if (!parsed) {
    reading.status = HandoffStatus::incomplete;
    return reading;
  }
  reading.status = HandoffStatus::ok;
  reading.placement = *parsed;
  return reading;
}

const char* placementSourceName(PlacementSource source) {
  switch (source) {
    case PlacementSource::settingsEntry: return "settings entry";
    case PlacementSource::noEntry: return "no settings entry (default 100, 0, 0, 0)";
    case PlacementSource::handoffFile: return "hand-off file";
    case PlacementSource::noHandoffFile: return "no hand-off file (default 100, 1, 0, 0)";
    case PlacementSource::incompleteHandoff:
      return "incomplete hand-off file (default 100, 1, 0, 0)";
  }
  return "unknown";
}

const char* handoffStatusName(HandoffStatus status) {
  switch (status) {
    case HandoffStatus::ok: return "hand-off file read";
    case HandoffStatus::missing: return "no hand-off file";
    case HandoffStatus::notRegular: return "not a regular file (a link is never followed)";
    case HandoffStatus::unreadable: return "hand-off file cannot be read";
    case HandoffStatus::incomplete: return "hand-off file lacks a key";
  }
  return "unknown";
}

}  // namespace wm
