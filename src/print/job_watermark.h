// One job's watermark made ready to draw: the settings files read and the entries found once per
// job, then for each device page size and resolution the plans (fonts, shaping, the picture's
// description and decoding) and the prepared page, made at the first page of that size and kept
// for the pages after it. A watermark that cannot be drawn is a failure, never a blank page.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "errors/result.h"
#include "print/watermark_request.h"
#include "print/watermark_rows.h"
#include "render/watermark_renderer.h"

namespace wm {

// The 600 dpi page that the placement rules see for a device page, and how it maps onto it.
struct PageAt600 {
  std::int32_t width = 0;
  std::int32_t height = 0;
  DeviceScale scale;  // device pixels per 600 dpi pixel: dpi / 600 on each axis
};

// Each side is the device side x 600 / dpi, rounded to the nearest pixel (a half rounds up), so
// that the watermark keeps its size and place on paper. Fails with rasterDamaged for a
// resolution of 0 and pageTooLarge for a side beyond 2^31 - 1 pixels.
Result<PageAt600> pageAt600(std::uint32_t width, std::uint32_t height, std::uint32_t xdpi,
                            std::uint32_t ydpi);

// The watermark of one device page size and resolution.
struct PageWatermark {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t xdpi = 0;
  std::uint32_t ydpi = 0;
  PageAt600 at600;
  PreparedPage page;
  std::optional<WatermarkRows> rows;  // reads `page`, which therefore never moves
};

// How many page sizes keep their prepared watermark at once.
inline constexpr std::size_t kCachedPageSizes = 2;

class JobWatermark {
 public:
  // Reads the settings files and finds the entries the job asks for. Fails with the reason's
  // code (a file error, keyNotUtf8, noEntry, entryTooShort) and a detail that names the
  // watermark's key and the settings file.
  static Result<JobWatermark> load(const WatermarkRequest& asked);

  // The watermark of a device page of this size and resolution: made at its first use, then
  // kept. Fails with the reason's code and a detail naming the key and the files: a text no
  // font can draw, a picture that cannot be described or decoded, a page too large, no memory.
  Result<PageWatermark*> forPage(std::uint32_t width, std::uint32_t height, std::uint32_t xdpi,
                                 std::uint32_t ydpi);

  // Things worth a warning, each once: a text entry that draws nothing (size not drawable).
  std::vector<std::string> takeNotes();

  // How many prepared pages were made so far (for tests: pages of one size make one).
  std::size_t preparedCount() const { return prepared_; }

 private:
  Result<std::unique_ptr<PageWatermark>> prepare(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t xdpi, std::uint32_t ydpi);

  WatermarkRequest asked_;
  std::optional<SettingsEntry> textEntry_;
  std::optional<ImagePlacement> placement_;
  std::vector<std::unique_ptr<PageWatermark>> cache_;  // most recently used first
  std::vector<std::string> notes_;
  bool notedText_ = false;
  std::size_t prepared_ = 0;
};

}  // namespace wm
