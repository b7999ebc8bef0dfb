/*
 * Joins the picture, text and canvas code into three steps: plan, prepare, render. A picture plan
 * holds a description and its geometry; preparePage turns it and the text plan into layers on one
 * canvas, and the render functions pass that canvas's rows to the sink. Rendering takes the page
 * as const, so one prepared page serves many calls. Decoding, preparing and rendering each catch
 * std::bad_alloc and return outOfMemory instead.
 */
#include "render/watermark_renderer.h"

#include <new>
#include <optional>
#include <utility>

namespace wm {

PictureWatermarkPlan planPictureWatermark(std::int32_t pageWidth, std::int32_t pageHeight,
                                          const std::string& path,
                                          const ImagePlacement& placement) {
  // Describing the file is the part that depends on the path's contents; the placing is shared
  // with callers that kept a description from an earlier page size.
  return placePictureWatermark(pageWidth, pageHeight, path, describePicture(path), placement);
}

PictureWatermarkPlan placePictureWatermark(std::int32_t pageWidth, std::int32_t pageHeight,
                                           const std::string& path,
                                           const PictureDescription& description,
                                           const ImagePlacement& placement) {
  PictureWatermarkPlan plan;
  plan.path = path;
  plan.description = description;
  if (plan.description.status.ok()) {
    plan.geometry = planPicturePlacement(pageWidth, pageHeight, plan.description.info, placement);
  } else {
    // A failed description has no picture size to plan with, so the planner is skipped. The page
    // size and placement are still recorded, and drawsNothing marks the plan as having nothing to
    // draw.
    plan.geometry.placement = placement;
    plan.geometry.pageWidth = pageWidth;
    plan.geometry.pageHeight = pageHeight;
    plan.geometry.drawsNothing = true;
  }
  return plan;
}

Result<std::shared_ptr<const PictureSource>> decodePictureForPages(
    const PictureWatermarkPlan& picture, const DeviceScale& scale, std::size_t budgetBytes) {
  try {
    return decodeWholePicture(picture.path, picture.description, picture.geometry, scale,
                              budgetBytes);
  } catch (const std::bad_alloc&) {
    return Failure(Error::outOfMemory, "not enough memory for the picture");
  }
}

Result<PreparedPage> preparePage(std::int32_t deviceWidth, std::int32_t deviceHeight,
                                 const DeviceScale& scale, const PictureWatermarkPlan* picture,
                                 const TextPlan* text,
                                 std::shared_ptr<const PictureSource> decoded) {
  try {
    Result<GrayCanvas> canvas = createDeviceCanvas(deviceWidth, deviceHeight);
    if (!canvas) return canvas.failure();
    PreparedPage page;
    page.canvas = std::move(canvas).value();
    if (picture != nullptr && picture->description.status.ok()) {
      std::optional<PreparedPicture> pixels;
      // The shared pixels are tried first. When prepareFromWhole returns nothing, pixels stays
      // empty and the block below prepares the picture from its path.
      if (decoded) pixels = prepareFromWhole(std::move(decoded), picture->geometry, scale);
      if (!pixels) {
        pixels = preparePicture(picture->path, picture->description, picture->geometry, scale);
      }
      // The status is stored in the page, not returned, so a picture that cannot be decoded does
      // not stop the text from being added below.
      page.picture = pixels->status;
      drawPreparedPicture(page.canvas, *pixels);
      // The picture is the first thing drawn on the new canvas, so any layer present now is its
      // own.
      page.pictureDrawn = !page.canvas.layers.empty();
    }
    if (text != nullptr) {
      // The picture may have left layers already, so the text is judged by growth: with one
      // picture layer, before is 1 and textDrawn needs at least 2. Drawing the text second also
      // keeps it over the picture.
      const std::size_t before = page.canvas.layers.size();
      drawTextPlan(page.canvas, *text, scale);
      page.textDrawn = page.canvas.layers.size() > before;
    }
    return page;
  } catch (const std::bad_alloc&) {
    return Failure(Error::outOfMemory, "not enough memory to prepare the page");
  }
}

Status renderPreparedRows(const PreparedPage& page, std::int32_t firstRow, std::int32_t endRow,
                          const RowSink& sink) {
  try {
    // The sink runs inside this try, so a std::bad_alloc that it throws also comes back as
    // outOfMemory. Rows handed over before a failure are not taken back.
    return renderRows(page.canvas, firstRow, endRow, sink);
  } catch (const std::bad_alloc&) {
    return Error::outOfMemory;
  }
}

Status renderPreparedPage(const PreparedPage& page, const RowSink& sink) {
  return renderPreparedRows(page, 0, page.canvas.height, sink);
}

}  // namespace wm
