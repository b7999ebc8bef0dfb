/*
 * Decides a picture's placement from a settings entry or from hand-off bytes, and formats the
 * hand-off text. parseHandoff reads back what formatHandoff writes; readingOfHandoff adds a status
 * to it, and decideFromHandoff turns that status into a placement and its source. Both deciding
 * functions fall back to a fixed default and keep the reason in why.
 */
#include "settings/placement.h"

#include <cstdio>

#include "platform/text_encoding/text_encoding.h"
#include "settings/decimal_text.h"

namespace wm {

namespace {

// The two defaults differ in offsetfrom, 0 here and 1 without a hand-off, so they cannot be
// merged.
constexpr ImagePlacement kNoEntryPlacement{100, 0, 0, 0};
constexpr ImagePlacement kNoHandoffPlacement{100, 1, 0, 0};

// The value after the first occurrence of `key` in `text`, or nothing without one.
std::optional<std::int32_t> valueAfter(std::string_view text, std::string_view key) {
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  // A key with no digits after it still yields a value: "scaleVal=abc" gives 0, not nothing.
  return readDecimalInteger(text.substr(at + key.size()));
}

}  // namespace

const char* placementSourceName(PlacementSource source) {
  switch (source) {
    case PlacementSource::settingsEntry:
      return "settings entry";
    case PlacementSource::noEntry:
      return "no settings entry (default 100, 0, 0, 0)";
    case PlacementSource::handoffFile:
      return "hand-off file";
    case PlacementSource::noHandoffFile:
      return "no hand-off file (default 100, 1, 0, 0)";
    case PlacementSource::incompleteHandoff:
      return "incomplete hand-off file (default 100, 1, 0, 0)";
  }
  // Reached for a value that no case above handles.
  return "unknown";
}

std::array<char, kHandoffBytes> formatHandoff(const ImagePlacement& placement) {
  // The braces zero the whole array, so the bytes after the text are defined too. The labels and
  // spaces take 39 characters and four numbers of up to 11 take 44, which makes the 83 below.
  std::array<char, kHandoffBytes> bytes{};
  // At most 83 characters and the terminator: the buffer always ends in zero bytes.
  std::snprintf(bytes.data(), bytes.size(), "scaleVal=%d offsetfrom=%d hOffset=%d vOffset=%d",
                placement.scaleVal, placement.offsetfrom, placement.hOffset, placement.vOffset);
  return bytes;
}

std::optional<ImagePlacement> parseHandoff(std::string_view bytes) {
  // Cut to the fixed size first, then at the first zero byte, so keys beyond either are not seen.
  // Without a zero byte find returns npos and the text stays whole.
  std::string_view text = bytes.substr(0, kHandoffBytes);
  text = text.substr(0, text.find('\0'));
  const auto scaleVal = valueAfter(text, "scaleVal=");
  const auto offsetfrom = valueAfter(text, "offsetfrom=");
  const auto hOffset = valueAfter(text, "hOffset=");
  const auto vOffset = valueAfter(text, "vOffset=");
  // All four keys are needed, but each is searched from the start, so their order does not matter.
  if (!scaleVal || !offsetfrom || !hOffset || !vOffset) return std::nullopt;
  return ImagePlacement{*scaleVal, *offsetfrom, *hOffset, *vOffset};
}

HandoffReading readingOfHandoff(const Result<std::string>& fileBytes) {
  HandoffReading reading;
  if (!fileBytes) {
    reading.status = fileBytes.failure();
    return reading;
  }
  // Stored before parsing, so an incomplete reading still carries the bytes that were found.
  reading.bytes = fileBytes->substr(0, kHandoffBytes);
  const std::optional<ImagePlacement> parsed = parseHandoff(reading.bytes);
  if (!parsed) {
    reading.status = Error::handoffIncomplete;
    return reading;
  }
  // decideFromHandoff goes by this status alone, so it is set to ok only once the placement has
  // parsed.
  reading.status = {};
  reading.placement = *parsed;
  return reading;
}

PlacementDecision decideFromSettings(const SettingsFile& settings, std::string_view key) {
  PlacementDecision decision;
  const EntryLookup lookup = lookUpEntry(settings, key, EntryKind::picture);
  if (!lookup.found()) {
    decision.placement = kNoEntryPlacement;
    decision.source = PlacementSource::noEntry;
    decision.why = lookup.why;
    return decision;
  }
  decision.placement = placementOfEntry(*lookup.entry);
  decision.source = PlacementSource::settingsEntry;
  return decision;
}

ImagePlacement placementOfEntry(const SettingsEntry& entry) {
  // A field without an integer becomes 0, not the no-entry default: an entry that lacks its first
  // integer gets scaleVal 0, not 100.
  return ImagePlacement{entryInteger(entry, 0).value_or(0), entryInteger(entry, 1).value_or(0),
                        entryInteger(entry, 2).value_or(0), entryInteger(entry, 3).value_or(0)};
}

PlacementDecision decideFromHandoff(const HandoffReading& reading) {
  PlacementDecision decision;
  if (reading.status.ok()) {
    decision.placement = reading.placement;
    decision.source = PlacementSource::handoffFile;
    return decision;
  }
  decision.placement = kNoHandoffPlacement;
  // Any failure other than handoffIncomplete, an unreadable file included, is reported as no
  // hand-off file; why keeps the actual error.
  decision.source = reading.status.error() == Error::handoffIncomplete
                        ? PlacementSource::incompleteHandoff
                        : PlacementSource::noHandoffFile;
  decision.why = reading.status;
  return decision;
}

}  // namespace wm
