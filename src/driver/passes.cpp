#include "driver/passes.h"

#include <algorithm>

#include "canvas/gray_canvas.h"
#include "canvas/raster_file.h"
#include "driver/exit_status.h"
#include "picture/picture_import.h"
#include "picture/picture_plan.h"
#include "picture/prepared_picture.h"
#include "settings/settings_file.h"
#include "text/text_watermark.h"

namespace wm {

std::string settingsPathOf(const PassRequest& request) {
  if (request.settingsPath) return *request.settingsPath;
  return request.kind == PassKind::text ? kDefaultTextSettingsPath : kDefaultImageSettingsPath;
}

PassPage passPageOf(const PassRequest& request) {
  PassPage page;
  const bool text = request.kind == PassKind::text;
  page.width = text ? request.canvasWidth : std::max(request.canvasWidth, 0);
  page.height = text ? request.canvasHeight : std::max(request.canvasHeight, 0);
  page.page = createGrayCanvas(page.width, page.height);
  if (page.page.status == CanvasStatus::tooLarge) {
    page.writesFile = false;
    page.stopStatus = kExitNotWritten;
  } else if (page.page.status == CanvasStatus::notPositive && text) {
    page.writesFile = false;  // no page, no file
    page.stopStatus = kExitDone;
  }
  return page;
}

int runTextPass(const PassRequest& request) {
  PassPage page = passPageOf(request);
  if (!page.writesFile) return page.stopStatus;

  drawTextWatermark(page.page.canvas, static_cast<float>(request.canvasWidth),
                    static_cast<float>(request.canvasHeight), request.subject.value_or(""),
                    settingsPathOf(request));

  const int written = writeRasterFile(&page.page.canvas, page.width, page.height,
                                      request.rasterPath);
  return written == 1 ? kExitDone : kExitNotWritten;
}

int runPicturePass(const PassRequest& request, const PassSeams& seams) {
  const std::string picturePath = request.subject.value_or("");

  const ResolvedPlacement placement =
      resolvePlacement(request.mode, picturePath, settingsPathOf(request), seams.placement);

  const PictureDescription picture = describePicture(picturePath);
  if (!picture.status.ok()) return kExitPictureFailed;

  PassPage page = passPageOf(request);
  if (!page.writesFile) return page.stopStatus;

  const GrayCanvas* canvas = nullptr;
  if (page.page.status == CanvasStatus::ok) {
    const PicturePlan plan =
        planPicturePlacement(page.width, page.height, picture.info, placement.placement);
    // Pixels that cannot be decoded leave the page white.
    const PreparedPicture prepared = preparePicture(picturePath, picture, plan);
    drawPreparedPicture(page.page.canvas, prepared, plan);
    canvas = &page.page.canvas;
  }
  // Without a page (a side of zero or less) the file is the header alone.
  const int written = writeRasterFile(canvas, page.width, page.height, request.rasterPath);
  return written == 1 ? kExitDone : kExitNotWritten;
}

}  // namespace wm
