// The drawings that carry out a picture plan on a device raster: the anchored rectangle, or the
// tile grid as one repeating pattern per run of tiles at exact steps (a grid whose 32-bit
// products do not wrap is a single pattern). Positions are those of the 600 dpi page times the
// device scale, so the picture is resampled once, straight into the device's pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas/device_units.h"
#include "canvas/picture_drawing.h"
#include "picture/picture_plan.h"

namespace wm {

struct PlanDrawings {
  std::vector<PicturePlacement> placements;  // raster positions on the device canvas
  std::int32_t canvasWidth = 0;              // the device canvas they were planned for
  std::int32_t canvasHeight = 0;
};

// The device canvas of a page of pageWidth x pageHeight at 600 dpi.
std::int32_t deviceLength(std::int32_t length600, double scale);

// The drawings of `plan` at `scale`; none when the plan draws nothing or nothing is visible.
// Their number is bounded (a few per axis) whatever the tile size.
PlanDrawings planDrawings(const PicturePlan& plan, const DeviceScale& scale);

}  // namespace wm
