// One job's watermark made ready to draw: the settings files read, the entries found and the
// picture described once per job; the picture decoded once per device resolution; then for each
// device page size the plans (fonts, shaping, placement) and the prepared page, made at the first
// page of that size and kept for the pages after it. A watermark that cannot be drawn, or that
// draws no ink on a page, is a failure, never a blank page.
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
// Bytes of a picture as drawn that a job keeps decoded for its pages of every size; a larger one
// is decoded for each page size, only the part that page shows.
inline constexpr std::size_t kJobPictureBytes = 24u << 20;

class JobWatermark {
 public:
  // Reads the settings files, finds the entries the request asks for and describes the picture.
  // Fails with the reason's code (a file error, keyNotUtf8, noEntry, entryTooShort, the
  // picture's description failure) and words that name the watermark's key and the file.
  static Result<JobWatermark> load(const WatermarkRequest& request);

  // The watermark of a device page of this size and resolution: made at its first use, then
  // kept. A watermark that was asked for and draws no ink on the page is a failure that says
  // why (too large to draw, a scale that draws nothing, off the page, white), as is a text no
  // font can draw, a picture whose pixels cannot be decoded, a page too large or no memory.
  Result<PageWatermark*> forPage(std::uint32_t width, std::uint32_t height, std::uint32_t xdpi,
                                 std::uint32_t ydpi);

  // How many page watermarks were prepared so far (pages of one size make one).
  std::size_t preparedCount() const { return prepared_; }
  // How many times the picture's file was decoded for the job's pages of every size.
  std::size_t pictureDecodings() const { return decodings_; }

 private:
  struct DecodedPicture {
    DeviceScale scale;
    std::shared_ptr<const PictureSource> whole;  // null: each page size decodes its part
  };

  Result<std::unique_ptr<PageWatermark>> prepare(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t xdpi, std::uint32_t ydpi);
  Result<std::shared_ptr<const PictureSource>> pictureFor(const PictureWatermarkPlan& plan,
                                                          const DeviceScale& scale);

  WatermarkRequest request_;
  std::optional<SettingsEntry> textEntry_;
  std::optional<ImagePlacement> placement_;
  std::optional<PictureDescription> description_;
  std::vector<DecodedPicture> decoded_;                // one per device resolution
  std::vector<std::unique_ptr<PageWatermark>> cache_;  // most recently used first
  std::size_t prepared_ = 0;
  std::size_t decodings_ = 0;
};

}  // namespace wm
