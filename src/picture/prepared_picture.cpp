#include "picture/prepared_picture.h"

#include "picture/place_image.h"

namespace wm {

struct PicturePixels {
  std::shared_ptr<const GrayPicture> picture;
  ImageInfo info;
};

PreparedPicture preparePicture(const std::string& path, const PictureDescription& description,
                               const PicturePlan& plan, const DeviceScale& scale) {
  (void)plan;
  (void)scale;
  PreparedPicture prepared;
  PictureImport imported = importPicture(path);
  if (imported.status != ImportStatus::ok) {
    prepared.status = description.status.ok() ? Status(Error::pictureBadData) : description.status;
    return prepared;
  }
  if (!imported.picture) {
    const bool memory = imported.problem.find("memory") != std::string::npos;
    prepared.status =
        Failure(memory ? Error::outOfMemory : Error::pictureBadData, imported.problem);
    return prepared;
  }
  auto pixels = std::make_shared<PicturePixels>();
  pixels->picture = std::move(imported.picture);
  pixels->info = imported.info;
  prepared.pixels = std::move(pixels);
  prepared.status = {};
  return prepared;
}

void drawPreparedPicture(GrayCanvas& canvas, const PreparedPicture& picture,
                         const PicturePlan& plan, const DeviceScale& scale) {
  (void)scale;
  if (!picture.pixels) return;
  drawPicturePlan(canvas, picture.pixels->picture, picture.pixels->info, plan);
}

}  // namespace wm
