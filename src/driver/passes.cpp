#include "driver/passes.h"

#include <algorithm>

#include "canvas/gray_canvas.h"
#include "canvas/raster_file.h"
#include "driver/exit_status.h"
#include "picture/picture_import.h"
#include "picture/place_image.h"
#include "settings/settings_file.h"
#include "text/text_watermark.h"

namespace wm {

int runTextPass(const PassRequest& request) {
  const std::string settingsPath = request.settingsPath.value_or(kDefaultTextSettingsPath);
  CanvasResult page = createGrayCanvas(request.canvasWidth, request.canvasHeight);
  if (page.status == CanvasStatus::notPositive) return kExitDone;  // no page, no file
  if (page.status == CanvasStatus::tooLarge) return kExitNotWritten;

  drawTextWatermark(page.canvas, static_cast<float>(request.canvasWidth),
                    static_cast<float>(request.canvasHeight), request.subject.value_or(""),
                    settingsPath);

  const int written = writeRasterFile(&page.canvas, request.canvasWidth, request.canvasHeight,
                                      request.rasterPath);
  return written == 1 ? kExitDone : kExitNotWritten;
}

int runPicturePass(const PassRequest& request, const PassSeams& seams) {
  const std::string picturePath = request.subject.value_or("");
  const std::string settingsPath = request.settingsPath.value_or(kDefaultImageSettingsPath);

  const ResolvedPlacement placement =
      resolvePlacement(request.mode, picturePath, settingsPath, seams.placement);

  const PictureImport picture = importPicture(picturePath);
  if (picture.status != ImportStatus::ok) return kExitPictureFailed;

  const std::int32_t width = std::max(request.canvasWidth, 0);
  const std::int32_t height = std::max(request.canvasHeight, 0);
  CanvasResult page = createGrayCanvas(width, height);
  if (page.status == CanvasStatus::tooLarge) return kExitNotWritten;

  const GrayCanvas* canvas = nullptr;
  if (page.status == CanvasStatus::ok) {
    placeImageWatermark(page.canvas, picture.picture, picture.info, placement.placement);
    canvas = &page.canvas;
  }
  // Without a page (a side of zero or less) the file is the header alone.
  const int written = writeRasterFile(canvas, width, height, request.rasterPath);
  return written == 1 ? kExitDone : kExitNotWritten;
}

}  // namespace wm
