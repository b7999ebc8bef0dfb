#include "picture/prepared_picture.h"

#include <algorithm>
#include <new>

#include "canvas/picture_drawing.h"
#include "picture/picture_decoding.h"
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
    const SourcePlan plan =
        planSource(width, height, p.columns, p.rows, drawings.canvasWidth, drawings.canvasHeight);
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

// The divisor a JPEG is decoded with: the largest of 8, 4 and 2 that still leaves at least four
// decoded pixels for each drawn one on both axes (libjpeg's scaled transform then averages
// blocks of pixels, within a gray level or two of the area average of the full picture), else 1.
int jpegDivisorFor(const SourcePlan& plan) {
  if (!plan.columns.reduced() || !plan.rows.reduced()) return 1;
  for (const int d : {8, 4, 2}) {
    if (plan.columns.samples / d >= 4 * plan.columns.drawn &&
        plan.rows.samples / d >= 4 * plan.rows.drawn) {
      return d;
    }
  }
  return 1;
}

// Feeds decoded rows to the builder of the source.
class BuilderFeed : public GrayRowConsumer {
 public:
  BuilderFeed(SourceBuilder& builder, std::int32_t width, std::int32_t height)
      : builder_(builder), width_(width), height_(height) {}
  bool start(std::int32_t width, std::int32_t height, bool withAlpha, std::int32_t* first,
             std::int32_t* end) noexcept override {
    if (width != width_ || height != height_) return false;
    *first = builder_.firstColumn();
    *end = builder_.endColumn();
    return builder_.start(withAlpha);
  }
  bool row(std::int32_t y, const std::uint8_t* gray, const std::uint8_t* alpha,
           bool translucent) noexcept override {
    return builder_.addRow(y, gray, alpha, translucent);
  }

 private:
  SourceBuilder& builder_;
  std::int32_t width_;
  std::int32_t height_;
};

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
  try {
    auto pixels = std::make_shared<PicturePixels>();
    pixels->drawings = planDrawings(plan, scale);
    const std::int32_t width = static_cast<std::int32_t>(description.info.width);
    const std::int32_t height = static_cast<std::int32_t>(description.info.height);
    const SourcePlan sourcePlan = unionPlan(width, height, pixels->drawings);
    if (sourcePlan.empty()) {  // nothing visible: nothing to decode
      prepared.status = {};
      return prepared;
    }
    const Result<OpenedPicture> opened = openPicture(path);
    if (!opened) {
      prepared.status = opened.failure();
      return prepared;
    }
    if (opened->header.width != width || opened->header.height != height) {
      prepared.status =
          Failure(Error::pictureBadData, "the picture changed since it was described");
      return prepared;
    }
    DecodeOptions options;
    options.jpegDivisor = jpegDivisorFor(sourcePlan);
    const int divisor = jpegDivisorOf(options, opened->header);
    SourceBuilder builder(sourcePlan, divisor);
    BuilderFeed feed(builder, (width + divisor - 1) / divisor, (height + divisor - 1) / divisor);
    const Status decoded = decodeGrayRows(*opened, feed, options);
    if (!decoded.ok()) {
      prepared.status = decoded.error() == Error::sinkRefused
                            ? Failure(Error::outOfMemory, "not enough memory for the picture")
                            : decoded;
      return prepared;
    }
    auto source = std::make_shared<PictureSource>();
    if (!builder.finish(source.get())) {
      prepared.status = Failure(Error::pictureBadData, "the pixels were not all decoded");
      return prepared;
    }
    pixels->source = std::move(source);
    prepared.pixels = std::move(pixels);
    prepared.status = {};
  } catch (const std::bad_alloc&) {
    prepared.status = Failure(Error::outOfMemory, "not enough memory for the picture");
  }
  return prepared;
}

PreparedFootprint footprintOf(const PreparedPicture& picture) {
  PreparedFootprint footprint;
  if (!picture.pixels) return footprint;
  footprint.drawings = picture.pixels->drawings.placements.size();
  if (const auto& source = picture.pixels->source) {
    footprint.columns = source->columns;
    footprint.rows = source->rows;
    footprint.bytes = source->ink.size() + source->alpha.size();
  }
  return footprint;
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
