#include "picture/prepared_picture.h"

#include <algorithm>
#include <new>

#include "canvas/picture_drawing.h"
#include "picture/plan_drawings.h"

namespace wm {

// The picture as its drawings read it: one source (reduced and cropped once for all of them)
// and the placements on the device canvas they were planned for.
struct PicturePixels {
  PlanDrawings drawings;
  std::shared_ptr<const PictureSource> source;
};

namespace {

// The union of the windows that the drawings read; empty when none reads anything.
SourcePlan unionPlan(std::int32_t width, std::int32_t height, const PlanDrawings& drawings) {
  SourcePlan all;
  for (const PicturePlacement& p : drawings.placements) {
    const SourcePlan plan = planSource(width, height, p.columns, p.rows, drawings.canvasWidth,
                                       drawings.canvasHeight);
    if (plan.empty()) continue;
    if (all.empty()) {
      all = plan;
      continue;
    }
    auto widen = [](SourceAxisPlan& a, const SourceAxisPlan& b) {
      a.first = std::min(a.first, b.first);
      a.end = std::max(a.end, b.end);
      a.pictureFirst = std::min(a.pictureFirst, b.pictureFirst);
      a.pictureEnd = std::max(a.pictureEnd, b.pictureEnd);
    };
    widen(all.columns, plan.columns);
    widen(all.rows, plan.rows);
  }
  return all;
}

}  // namespace

PreparedPicture preparePictureFromPixels(const GrayPicture& picture, const PicturePlan& plan,
                                         const DeviceScale& scale) {
  PreparedPicture prepared;
  try {
    auto pixels = std::make_shared<PicturePixels>();
    pixels->drawings = planDrawings(plan, scale);
    const SourcePlan sourcePlan = unionPlan(picture.width, picture.height, pixels->drawings);
    prepared.status = {};
    if (sourcePlan.empty()) return prepared;  // nothing visible: nothing to keep
    pixels->source = sourceFromPicture(picture, sourcePlan);
    if (!pixels->source) {
      prepared.status = Failure(Error::outOfMemory, "not enough memory for the picture");
      return prepared;
    }
    prepared.pixels = std::move(pixels);
  } catch (const std::bad_alloc&) {
    prepared.status = Failure(Error::outOfMemory, "not enough memory for the picture");
  }
  return prepared;
}

PreparedPicture preparePicture(const std::string& path, const PictureDescription& description,
                               const PicturePlan& plan, const DeviceScale& scale) {
  PreparedPicture prepared;
  if (!description.status.ok()) {
    prepared.status = description.status;
    return prepared;
  }
  if (plan.drawsNothing) {
    prepared.status = {};
    return prepared;
  }
  PictureImport imported = importPicture(path);
  if (imported.status != ImportStatus::ok) {
    prepared.status = Failure(Error::pictureBadData, imported.problem);
    return prepared;
  }
  if (!imported.picture) {
    prepared.status = Failure(Error::pictureBadData, imported.problem);
    return prepared;
  }
  return preparePictureFromPixels(*imported.picture, plan, scale);
}

void drawPreparedPicture(GrayCanvas& canvas, const PreparedPicture& picture,
                         const PicturePlan& plan, const DeviceScale& scale) {
  (void)plan;
  (void)scale;
  if (!picture.pixels || !picture.pixels->source) return;
  const PicturePixels& pixels = *picture.pixels;
  for (PicturePlacement placement : pixels.drawings.placements) {
    // The source holds what the planned canvas shows; a larger canvas shows no more of it.
    placement.columns.areaEnd =
        std::min(placement.columns.areaEnd, static_cast<double>(pixels.drawings.canvasWidth));
    placement.rows.areaEnd =
        std::min(placement.rows.areaEnd, static_cast<double>(pixels.drawings.canvasHeight));
    drawPictureSource(canvas, pixels.source, placement);
  }
}

}  // namespace wm
