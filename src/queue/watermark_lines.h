// What the watermark lines of a queue's PPD mean: the one reading of each value, used by the
// filters (which read the PPD through libcups), the backend and watermark-queue alike, so that a
// change to what a value means is made here and nowhere else. Each reading is libcups' own where
// libcups decides (choice keywords and booleans compare without regard to ASCII case).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/result.h"
#include "queue/queue_contract.h"

namespace wm {

// Whether two choice keywords name the same choice, as libcups finds a choice by its keyword.
bool sameChoiceKeyword(std::string_view a, std::string_view b);

// Whether a choice of WatermarkText or WatermarkPicture is None: no watermark of that kind.
bool isNoWatermarkChoice(std::string_view keyword);

// A PPD boolean as libcups and cupsd read one (*WatermarkRequired, *cupsSingleFile): "True" in
// any letter case; a missing attribute or any other value is false.
bool ppdTrue(const std::optional<std::string>& value);

// *WatermarkPdfDrawing: how the PDF step draws. A value that is neither name (in any letter case)
// is read as Multiply, and `understood` is false so that the reader can say so.
enum class PdfDrawing { multiply, stencil };
struct PdfDrawingReading {
  PdfDrawing drawing = PdfDrawing::multiply;
  bool understood = true;
};
PdfDrawingReading readPdfDrawing(const std::optional<std::string>& value);

// Whether the queue's default choice `named` (the value of *DefaultWatermarkText or
// *DefaultWatermarkPicture) is None or one of `keywords`. A default that names no choice
// (lpadmin -o WatermarkText=T2 writes any keyword) leaves the queue's watermark unknown: the
// filters stop such a job, watermark-queue warns.
bool defaultIsAChoice(std::string_view named, const std::vector<std::string>& keywords);

// The words for such a default: "the queue's default WatermarkText "T2" is none of its choices".
std::string defaultNotAChoiceWords(std::string_view option, std::string_view named);

// Why `path` cannot stand as the value of *WatermarkTextSettings or *WatermarkPictureSettings
// (not absolute, characters a quoted PPD value cannot hold, a line longer than libcups reads),
// or nothing when it can.
std::optional<std::string> settingsPathProblem(std::string_view path);

// A path that those attributes can hold: made only by `of`, which checks it (settingsPathUnfit,
// with the path and the problem in the detail), so that nothing unchecked is written into a PPD.
class SettingsPath {
 public:
  static Result<SettingsPath> of(std::string path);
  // The files a queue uses when its PPD names none.
  static SettingsPath queueText() { return SettingsPath(kQueueTextSettingsPath); }
  static SettingsPath queuePictures() { return SettingsPath(kQueuePictureSettingsPath); }
  const std::string& str() const { return path_; }
  friend bool operator==(const SettingsPath&, const SettingsPath&) = default;

 private:
  explicit SettingsPath(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace wm
