// A picture's pixels made ready for one placement at one device resolution: decoded, converted to
// device gray, and kept no larger than what that placement draws. Made once (per print job and
// page size, for the print filter) and drawn onto any number of pages.
#pragma once

#include <memory>
#include <string>

#include "canvas/device_units.h"
#include "canvas/gray_canvas.h"
#include "errors/result.h"
#include "picture/picture_import.h"
#include "picture/picture_plan.h"

namespace wm {

// The pixels, in whatever form drawing them needs; private to the picture module.
struct PicturePixels;

struct PreparedPicture {
  // ok: `pixels` is set. Otherwise nothing is drawn and the page stays white: pictureBadData,
  // pictureUnsupported, pictureTooLarge, outOfMemory (with plain words in the detail).
  Status status = Error::pictureBadData;
  std::shared_ptr<const PicturePixels> pixels;
};

// Decodes the picture at `path`, which `description` describes (status ok), for drawing as
// `plan` says at `scale`. A plan that draws nothing gives an ok result without pixels.
PreparedPicture preparePicture(const std::string& path, const PictureDescription& description,
                               const PicturePlan& plan, const DeviceScale& scale = {});

// Adds the prepared picture to `canvas` (device pixels) as `plan` says at `scale`. Nothing when the
// picture has no pixels or the plan draws nothing.
void drawPreparedPicture(GrayCanvas& canvas, const PreparedPicture& picture,
                         const PicturePlan& plan, const DeviceScale& scale = {});

}  // namespace wm
