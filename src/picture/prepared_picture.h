// A picture's pixels made ready for one placement at one device resolution: decoded, converted to
// device gray, and kept no larger than what that placement draws. Made once (per print job and
// page size, for the print filter) and drawn onto any number of pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "canvas/device_units.h"
#include "canvas/gray_canvas.h"
#include "canvas/gray_picture.h"
#include "canvas/picture_resampling.h"
#include "errors/result.h"
#include "picture/picture_import.h"
#include "picture/picture_plan.h"

namespace wm {

// The pixels, in whatever form drawing them needs; private to the picture module.
struct PicturePixels;

struct PreparedPicture {
  // ok: drawn as planned (`pixels` is null when nothing of the picture is visible). Otherwise
  // nothing is drawn and the page stays white: pictureBadData, pictureUnsupported,
  // pictureTooLarge, outOfMemory, or the description's own failure (plain words in the detail).
  Status status = Error::pictureBadData;
  std::shared_ptr<const PicturePixels> pixels;
};

// Decodes the picture at `path`, which `description` describes (status ok), for drawing as
// `plan` says at `scale`, keeping only the samples visible on the plan's page. A plan that draws
// nothing gives an ok result without pixels.
PreparedPicture preparePicture(const std::string& path, const PictureDescription& description,
                               const PicturePlan& plan, const DeviceScale& scale = {});

// The whole picture as a plan of its size and scale draws it at `scale`, uncropped, so that the
// pages of every size at that resolution can share one decoding (prepareFromWhole). Null (and
// ok) when the plan draws nothing or the source would take more than `budgetBytes`; otherwise
// the decoding's failure, as preparePicture's status says it.
Result<std::shared_ptr<const PictureSource>> decodeWholePicture(
    const std::string& path, const PictureDescription& description, const PicturePlan& plan,
    const DeviceScale& scale, std::size_t budgetBytes);

// The prepared picture of `plan` at `scale`, drawn from a source made by decodeWholePicture.
// Nothing when that source does not hold what this plan reads (another scale, another size).
std::optional<PreparedPicture> prepareFromWhole(std::shared_ptr<const PictureSource> whole,
                                                const PicturePlan& plan, const DeviceScale& scale);

// The same for a picture already decoded to device gray (made in memory, or by a tool).
PreparedPicture preparePictureFromPixels(const GrayPicture& picture, const PicturePlan& plan,
                                         const DeviceScale& scale = {});

// What a prepared picture holds, for tests, fuzzers and tools that check its memory: the stored
// window of the source (its samples, on each axis) and the drawings it makes.
struct PreparedFootprint {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::size_t bytes = 0;     // of the source's planes
  std::size_t drawings = 0;  // layers it adds to each canvas
};
PreparedFootprint footprintOf(const PreparedPicture& picture);

// Adds the prepared picture to `canvas` (device pixels) as the plan and scale it was prepared for
// say. Nothing when the picture has no pixels or the plan draws nothing.
// Drawing shares the prepared pixels and never changes them: one PreparedPicture may be drawn on
// any number of canvases, one at a time.
void drawPreparedPicture(GrayCanvas& canvas, const PreparedPicture& picture);

}  // namespace wm
