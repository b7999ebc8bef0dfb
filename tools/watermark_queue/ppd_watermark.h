// The watermark's edits to a queue's PPD: adding the watermark step and the WatermarkText and
// WatermarkPicture options, taking them out again, setting a default choice by its key, and
// reading back what is there. Pure text in, text out: no file, no server.
//
// Everything added sits in one block at the end of the PPD between two comment lines. Lines that
// must not act while the watermark is on (a way to the printer without a watermark step, and
// watermark lines outside the block, which libcups would read before the block's) are kept as
// comments with a prefix. Removing the block and the prefixes gives the PPD back byte for byte.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "errors/result.h"
#include "queue/queue_contract.h"
#include "queue/watermark_lines.h"

namespace wm::queue {

inline constexpr char kBlockBegin[] = "*% watermark-queue begin";
inline constexpr char kBlockEnd[] = "*% watermark-queue end";
inline constexpr char kOffPrefix[] = "*%watermark-queue-off ";

// The two kinds of watermark, each with its PPD option.
enum class WatermarkKind { text, picture };
const char* ppdOption(WatermarkKind kind);  // "WatermarkText", "WatermarkPicture"

// One choice of WatermarkText or WatermarkPicture.
struct WatermarkChoice {
  std::string keyword;  // "T3F2A9C1B"
  std::string key;      // the settings key, UTF-8
};

// What a PPD holds of the watermark.
struct WatermarkState {
  bool enabled = false;  // the block is there
  bool damaged = false;  // a begin line without its end line, or the other way round
  std::vector<std::string> filterLines;      // the block's cupsPreFilter and cupsFilter(2) lines
  std::vector<std::string> offLines;         // lines kept as comments, without the prefix
  std::vector<WatermarkChoice> textChoices;  // the block's, without None
  std::vector<WatermarkChoice> pictureChoices;

  // What the filters and cupsd read, as libcups reads the PPD (the first of each attribute,
  // wherever it stands); when libcups cannot read it, `unreadable` says why and these keep their
  // empty values (the filters then stop every job that comes with a watermark).
  std::optional<std::string> unreadable;
  bool required = false;  // *WatermarkRequired is True
  // *cupsSingleFile is True: cupsd starts the backend once for each document of a job, rather
  // than once for the job with the later documents piped into it.
  bool singleFile = false;
  std::string pdfDrawing;  // *WatermarkPdfDrawing; empty when there is none
  std::string textSettings;
  std::string pictureSettings;
  std::string textDefault = kNoWatermarkChoice;  // a keyword
  std::string pictureDefault = kNoWatermarkChoice;

  const std::vector<WatermarkChoice>& choices(WatermarkKind kind) const;
  const std::string& defaultKeyword(WatermarkKind kind) const;
  // The key of the option's default choice; nothing for None or a keyword no choice has.
  std::optional<std::string> defaultKey(WatermarkKind kind) const;
};
WatermarkState readWatermarkState(const std::string& ppd);

// True when the PPD holds anything of watermark-queue's: the block (whole or damaged), or a line
// kept as a comment with the prefix.
bool hasWatermarkEdits(const std::string& ppd);

// The PPD without the watermark: the block taken out and the lines kept as comments restored.
// ppdCannotEdit when the block is damaged (then nothing can be taken out safely).
Result<std::string> removeWatermark(const std::string& ppd);

struct EnableRequest {
  SettingsPath textSettings = SettingsPath::queueText();
  SettingsPath pictureSettings = SettingsPath::queuePictures();
  std::vector<std::string> textKeys;  // the settings files' keys, UTF-8, in order
  std::vector<std::string> pictureKeys;
  bool require = false;  // jobs may neither remove nor replace the queue's default watermarks
  // When a default's key is no longer a choice, make the default None instead of refusing.
  bool dropMissingDefault = false;
};

struct EnableResult {
  std::string ppd;
  std::vector<std::string> warnings;  // keys left out, lines taken out, a default dropped
  WatermarkState state;               // what the new PPD holds
};

// Adds the watermark to `ppd`, which may have it already: the block is then built afresh from
// the settings keys, each key keeping its choice keyword and each default its key. Fails with
// ppdCannotEdit (the PPD's block is damaged, a quoted value never ends, a line
// is longer than libcups reads, libcups stops reading before the end, the PPD already runs a
// watermark step of its own, a line too long to keep as a comment), ppdNoWatermarkStep (no
// document could pass a watermark step), or choiceMissing (a default whose key is no longer a
// choice, unless dropMissingDefault); the detail says which, with the line or key.
Result<EnableResult> enableWatermark(const std::string& ppd, const EnableRequest& request);

// `ppd` with the default of `kind`'s option set to the choice that holds `key`, or to None when
// `key` is nothing. watermarkNotEnabled without the block, ppdCannotEdit when it is damaged,
// choiceMissing when no choice holds the key (the detail names a near match when there is one).
Result<std::string> setWatermarkDefault(const std::string& ppd, WatermarkKind kind,
                                        const std::optional<std::string>& key);

}  // namespace wm::queue
