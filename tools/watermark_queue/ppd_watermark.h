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
#include "print/queue_contract.h"

namespace wm::queue {

using wm::kFilterProgram;
inline constexpr const char* kDefaultTextSettings = wm::kDefaultPrintTextSettings;
inline constexpr const char* kDefaultPictureSettings = wm::kDefaultPrintPictureSettings;
inline constexpr char kBlockBegin[] = "*% watermark-queue begin";
inline constexpr char kBlockEnd[] = "*% watermark-queue end";
inline constexpr char kOffPrefix[] = "*%watermark-queue-off ";
// The PPD attribute that makes cupsd run the backend once per document; a required queue's
// block sets it True.
inline constexpr char kSingleFileAttribute[] = "cupsSingleFile";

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
  bool enabled = false;   // the block is there
  bool damaged = false;   // a begin line without its end line, or the other way round
  bool required = false;  // *WatermarkRequired: "True" in the block
  // The PPD's (first) *cupsSingleFile is True: cupsd starts the backend once for each document
  // of a job, rather than once for the job with the later documents piped into it.
  bool singleFile = false;
  std::string pdfDrawing;  // *WatermarkPdfDrawing in the block; empty when it has none
  std::vector<std::string> filterLines;  // the block's cupsPreFilter and cupsFilter(2) lines
  std::vector<std::string> offLines;     // lines kept as comments, without the prefix
  std::string textSettings;
  std::string pictureSettings;
  std::vector<WatermarkChoice> textChoices;  // without None
  std::vector<WatermarkChoice> pictureChoices;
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
  std::string textSettings;  // absolute paths
  std::string pictureSettings;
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
// settingsPathUnfit, ppdCannotEdit (the PPD's block is damaged, a quoted value never ends, a line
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

// Why a settings path cannot be written into the PPD, or nothing when it can.
std::optional<std::string> settingsPathProblem(const std::string& path);

}  // namespace wm::queue
