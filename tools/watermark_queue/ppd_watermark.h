// The watermark's edits to a queue's PPD: what kind of queue the PPD describes, adding the
// filter and the WatermarkText and WatermarkPicture options, taking them out again, and reading
// back what is there. Pure text in, text out: no file, no server.
//
// Everything added sits in one block at the end of the PPD between two comment lines; a filter
// line that would let a job reach the printer without passing through raster is kept as a
// comment with a prefix. Removing the block and the prefixes gives the PPD back byte for byte.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "print/queue_contract.h"

namespace wm::queue {

using wm::kFilterProgram;
inline constexpr const char* kDefaultTextSettings = wm::kDefaultPrintTextSettings;
inline constexpr const char* kDefaultPictureSettings = wm::kDefaultPrintPictureSettings;
inline constexpr char kBlockBegin[] = "*% watermark-queue begin";
inline constexpr char kBlockEnd[] = "*% watermark-queue end";
inline constexpr char kOffPrefix[] = "*%watermark-queue-off ";

// How jobs of a queue reach raster, as its PPD's filter lines say.
struct FilterPlan {
  // Source types of raster driver programs ("application/vnd.cups-raster 0 rastertohp"): the
  // filter runs just before each, as a pre-filter.
  std::vector<std::string> driverSources;
  // Lines through which the printer takes raster as it is ("image/pwg-raster image/pwg-raster 0
  // -"): each is turned off and comes back with the filter as its program, so the filter runs
  // last.
  std::vector<std::size_t> deviceLines;  // line indexes
  // Lines by which a job could reach the printer without raster (PDF or JPEG passed through, a
  // PostScript driver): turned off while the watermark is on.
  std::vector<std::size_t> bypassLines;
  bool usesFilter2 = false;  // CUPS reads only the cupsFilter2 lines when there are any

  bool rasterQueue() const { return !driverSources.empty() || !deviceLines.empty(); }
};

// Reads the filter lines of a PPD free of watermark edits. A PPD with neither a raster driver
// nor a printer that takes raster gives a plan whose rasterQueue() is false; `why` then says
// what the PPD has instead.
FilterPlan planFilters(const std::string& ppd, std::string* why);

// One choice of WatermarkText or WatermarkPicture.
struct WatermarkChoice {
  std::string keyword;  // "T1", "P3"
  std::string key;      // the settings key, UTF-8
};

// What a PPD holds of the watermark.
struct WatermarkState {
  bool enabled = false;  // the block is there
  bool damaged = false;  // a begin line without its end line, or the other way round
  std::vector<std::string> filterLines;  // the block's cupsPreFilter and cupsFilter(2) lines
  std::vector<std::string> offLines;     // lines turned off, without the prefix
  std::string textSettings;
  std::string pictureSettings;
  std::vector<WatermarkChoice> textChoices;  // without None
  std::vector<WatermarkChoice> pictureChoices;
  std::string textDefault = kNoWatermarkChoice;  // a keyword
  std::string pictureDefault = kNoWatermarkChoice;
};
WatermarkState readWatermarkState(const std::string& ppd);

// The PPD without the watermark: the block taken out and the turned-off lines restored.
// Nothing when the block is damaged (then nothing can be taken out safely).
std::optional<std::string> removeWatermark(const std::string& ppd);

struct EnableRequest {
  std::string textSettings;  // absolute paths
  std::string pictureSettings;
  std::vector<std::string> textKeys;  // the settings files' keys, UTF-8, in order
  std::vector<std::string> pictureKeys;
};

struct EnableResult {
  std::string ppd;                    // empty when the PPD cannot take the watermark
  std::string error;                  // why not, when `ppd` is empty
  std::vector<std::string> warnings;  // keys left out, a default that went away
  WatermarkState state;               // what the new PPD holds
};

// Adds the watermark to `ppd` (which may already have it: the block is then built afresh from
// the settings keys, keeping each key's choice keyword and the queue's default choices where
// their keys are still there).
EnableResult enableWatermark(const std::string& ppd, const EnableRequest& request);

// Why a settings path cannot be written into the PPD, or nothing when it can.
std::optional<std::string> settingsPathProblem(const std::string& path);

}  // namespace wm::queue
