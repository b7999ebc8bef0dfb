// The rendering library: plans a watermark (a line of text, a picture, or both) for a page and
// renders the page into a caller's row sink, band by band, top row first. It touches no fixed
// path, writes no file and never waits: the renderer's passes, its companion tools and the print
// filters all draw through it. Every function reports failure as a value; running out of memory
// is outOfMemory, never an exception.
//
// Use: plan (planTextWatermark for an entry of the text settings, planPictureWatermark for a
// placement), then preparePage once per device page size, then renderPreparedPage or
// renderPreparedRows as many times as there are pages. A print job that draws one picture on
// pages of several sizes decodes it once (decodePictureForPages) and hands the pixels to each
// preparePage.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "canvas/band_renderer.h"
#include "canvas/device_units.h"
#include "canvas/gray_canvas.h"
#include "errors/result.h"
#include "picture/picture_import.h"
#include "picture/picture_plan.h"
#include "picture/prepared_picture.h"
#include "settings/placement.h"
#include "settings/settings_file.h"
#include "text/text_plan.h"

namespace wm {

// A picture watermark planned for a page at 600 dpi.
struct PictureWatermarkPlan {
  std::string path;
  PictureDescription description;  // status not ok: the picture cannot be drawn at all
  PicturePlan geometry;            // the rectangle or the grid of tiles on the page
};

// Describes the picture at `path` and places it on a pageWidth x pageHeight page (600 dpi).
PictureWatermarkPlan planPictureWatermark(std::int32_t pageWidth, std::int32_t pageHeight,
                                          const std::string& path, const ImagePlacement& placement);

// The same for a picture already described: places it on a page of another size without reading
// the file again.
PictureWatermarkPlan placePictureWatermark(std::int32_t pageWidth, std::int32_t pageHeight,
                                           const std::string& path,
                                           const PictureDescription& description,
                                           const ImagePlacement& placement);

// The planned picture's pixels decoded once for the pages of every size at `scale` that draw it
// at the same size (as the plan's placement does): null when the picture draws nothing, or when
// the whole picture as drawn would take more than `budgetBytes` (each page size then decodes the
// part it shows). Fails as the decoding fails (the description's failure, pictureBadData, ...).
Result<std::shared_ptr<const PictureSource>> decodePictureForPages(
    const PictureWatermarkPlan& picture, const DeviceScale& scale, std::size_t budgetBytes);

// The pixels of a device page: the watermark's drawing at the device's resolution over white.
// Made once for a page size and rendered any number of times.
struct PreparedPage {
  GrayCanvas canvas;
  // What became of the picture's pixels (ok also when there is no picture): a picture whose
  // pixels cannot be decoded leaves the page white, and this says why.
  Status picture;
  // Whether the picture and the text each added a drawing to the page (false: none asked, or it
  // falls wholly off the page).
  bool pictureDrawn = false;
  bool textDrawn = false;
};

// Prepares a deviceWidth x deviceHeight page that shows the planned picture (when given) under
// the planned text (when given), each placed on its 600 dpi page and scaled by `scale`. The
// picture's pixels come from `decoded` (decodePictureForPages at this scale) when it holds what
// the page shows, else from the file. A page of any size is prepared (nothing holds it whole).
// Fails with pageNotPositive or outOfMemory.
Result<PreparedPage> preparePage(std::int32_t deviceWidth, std::int32_t deviceHeight,
                                 const DeviceScale& scale, const PictureWatermarkPlan* picture,
                                 const TextPlan* text,
                                 std::shared_ptr<const PictureSource> decoded = nullptr);

// Renders every row of the prepared page into `sink`, top row first; or only the rows
// [firstRow, endRow). The sink's failure comes back unchanged.
Status renderPreparedPage(const PreparedPage& page, const RowSink& sink);
Status renderPreparedRows(const PreparedPage& page, std::int32_t firstRow, std::int32_t endRow,
                          const RowSink& sink);

}  // namespace wm
