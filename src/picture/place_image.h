// Drawing the picture of a picture pass on the page: at its anchor, or tiled (anchor code 10).
#pragma once

#include <memory>

#include "canvas/gray_canvas.h"
#include "canvas/gray_picture.h"
#include "picture/picture_import.h"
#include "picture/picture_plan.h"
#include "settings/placement.h"

namespace wm {

// Draws `picture` (may be null: nothing drawn) as `plan` says.
void drawPicturePlan(GrayCanvas& canvas, const std::shared_ptr<const GrayPicture>& picture,
                     const ImageInfo& info, const PicturePlan& plan);

// Plans and draws `picture` as `placement` says.
void placeImageWatermark(GrayCanvas& canvas, const std::shared_ptr<const GrayPicture>& picture,
                         const ImageInfo& info, const ImagePlacement& placement);

}  // namespace wm
