#include "picture/prepared_picture.h"

#include <algorithm>
#include <optional>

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
  return prepared;
}

namespace {

// Decodes the picture at `path` into the source `plan` asks for; the failure says why not.
Result<std::shared_ptr<const PictureSource>> decodeSource(const std::string& path,
                                                          const PictureDescription& description,
                                                          const SourcePlan& plan) {
  const std::int32_t width = static_cast<std::int32_t>(description.info.width);
  const std::int32_t height = static_cast<std::int32_t>(description.info.height);
  const Result<OpenedPicture> opened = openPicture(path);
  if (!opened) return opened.failure();
  if (opened->header.width != width || opened->header.height != height) {
    return Failure(Error::pictureBadData, "the picture changed since it was described");
  }
  DecodeOptions options;
  options.jpegDivisor = jpegDivisorFor(plan);
  const int divisor = jpegDivisorOf(options, opened->header);
  SourceBuilder builder(plan, divisor);
  BuilderFeed feed(builder, (width + divisor - 1) / divisor, (height + divisor - 1) / divisor);
  const Status decoded = decodeGrayRows(*opened, feed, options);
  if (!decoded.ok()) {
    if (decoded.error() == Error::sinkRefused) {
      return Failure(Error::outOfMemory, "not enough memory for the picture");
    }
    return decoded.failure();
  }
  auto source = std::make_shared<PictureSource>();
  if (!builder.finish(source.get())) {
    return Failure(Error::pictureBadData, "the pixels were not all decoded");
  }
  return std::shared_ptr<const PictureSource>(std::move(source));
}

// The plan of the whole picture as `drawings` draw it: every drawn sample on both axes. Nothing
// when there are no drawings.
std::optional<SourcePlan> wholePlan(std::int32_t width, std::int32_t height,
                                    const PlanDrawings& drawings) {
  if (drawings.placements.empty()) return std::nullopt;
  const PicturePlacement& p = drawings.placements.front();
  auto whole = [](std::int32_t samples, const AxisPlacement& axis) {
    SourceAxisPlan plan;
    plan.samples = samples;
    plan.drawn = drawnSamples(samples, axis.length, axis.wrap);
    plan.first = 0;
    plan.end = plan.drawn;
    plan.pictureFirst = 0;
    plan.pictureEnd = samples;
    return plan;
  };
  SourcePlan plan;
  plan.columns = whole(width, p.columns);
  plan.rows = whole(height, p.rows);
  return plan;
}

// True when `source` holds every sample that the drawings read, as they read them.
bool covers(const PictureSource& source, const SourcePlan& needed) {
  return source.width == needed.columns.drawn && source.height == needed.rows.drawn &&
         source.firstColumn <= needed.columns.first &&
         source.firstColumn + source.columns >= needed.columns.end &&
         source.firstRow <= needed.rows.first && source.firstRow + source.rows >= needed.rows.end;
}

}  // namespace

PreparedPicture preparePicture(const std::string& path, const PictureDescription& description,
                               const PicturePlan& plan, const DeviceScale& scale) {
  PreparedPicture prepared;
  if (!description.status.ok()) {
    prepared.status = description.status;
    return prepared;
  }
  prepared.status = {};
  if (plan.drawsNothing) return prepared;
  auto pixels = std::make_shared<PicturePixels>();
  pixels->drawings = planDrawings(plan, scale);
  const SourcePlan sourcePlan =
      unionPlan(static_cast<std::int32_t>(description.info.width),
                static_cast<std::int32_t>(description.info.height), pixels->drawings);
  if (sourcePlan.empty()) return prepared;  // nothing visible: nothing to decode
  Result<std::shared_ptr<const PictureSource>> source = decodeSource(path, description, sourcePlan);
  if (!source) {
    prepared.status = source.failure();
    return prepared;
  }
  pixels->source = std::move(source).value();
  prepared.pixels = std::move(pixels);
  return prepared;
}

Result<std::shared_ptr<const PictureSource>> decodeWholePicture(
    const std::string& path, const PictureDescription& description, const PicturePlan& plan,
    const DeviceScale& scale, std::size_t budgetBytes) {
  if (!description.status.ok()) return description.status.failure();
  if (plan.drawsNothing) return std::shared_ptr<const PictureSource>();
  const std::optional<SourcePlan> whole =
      wholePlan(static_cast<std::int32_t>(description.info.width),
                static_cast<std::int32_t>(description.info.height), planDrawings(plan, scale));
  if (!whole) return std::shared_ptr<const PictureSource>();
  // Gray and alpha planes, at most.
  const std::uint64_t bytes = 2u * static_cast<std::uint64_t>(whole->columns.drawn) *
                              static_cast<std::uint64_t>(whole->rows.drawn);
  if (bytes > budgetBytes) return std::shared_ptr<const PictureSource>();
  return decodeSource(path, description, *whole);
}

std::optional<PreparedPicture> prepareFromWhole(std::shared_ptr<const PictureSource> whole,
                                                const PicturePlan& plan, const DeviceScale& scale) {
  PreparedPicture prepared;
  prepared.status = {};
  if (plan.drawsNothing) return prepared;
  auto pixels = std::make_shared<PicturePixels>();
  pixels->drawings = planDrawings(plan, scale);
  const SourcePlan needed =
      unionPlan(static_cast<std::int32_t>(plan.info.width),
                static_cast<std::int32_t>(plan.info.height), pixels->drawings);
  if (needed.empty()) return prepared;  // nothing visible
  if (!whole || !covers(*whole, needed)) return std::nullopt;
  pixels->source = std::move(whole);
  prepared.pixels = std::move(pixels);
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

void drawPreparedPicture(GrayCanvas& canvas, const PreparedPicture& picture) {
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
