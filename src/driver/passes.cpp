#include "driver/passes.h"

#include <chrono>
#include <new>
#include <thread>

#include "canvas/raster_file.h"
#include "driver/exit_status.h"
#include "driver/handoff_io.h"

namespace wm {

namespace {

void waitForTheModeTwoPass(const PassSeams& seams) {
  if (seams.waitForHandoff) {
    seams.waitForHandoff();
  } else {
    std::this_thread::sleep_for(kHandoffWait);
  }
}

// Mode 2 with an entry hands its placement on; every other picture mode removes what it read
// (a file, or a planted link itself, never its target). Neither result changes the pass.
void deliverHandoff(const HandoffPlan& handoff) {
  if (handoff.toWrite) {
    (void)writeHandoffFile(handoff.path, handoff.toWrite->data(), handoff.toWrite->size());
  } else if (handoff.read) {
    (void)removeHandoffFile(handoff.path);
  }
}

Status writeRaster(const PassPlan& plan, const std::string& path) {
  RasterFileWriter file;
  if (Status opened = file.open(path, plan.width, plan.height); !opened) return opened;
  if (Status drawn = runPass(plan, file.sink()); !drawn) return drawn;
  return file.commit();
}

}  // namespace

Result<PreparedPage> preparePassPage(const PassPlan& plan) {
  const PictureWatermarkPlan* picture = plan.picture ? &*plan.picture : nullptr;
  const TextPlan* text = plan.text ? &*plan.text : nullptr;
  Result<PreparedPage> page = preparePage(plan.width, plan.height, DeviceScale{}, picture, text);
  if (!page) return page;
  // Pixels that cannot be decoded leave the page white; pixels that did not fit in memory end
  // the pass as any other lack of memory does.
  if (!page->picture.ok() && page->picture.error() == Error::outOfMemory) {
    return page->picture.failure();
  }
  return page;
}

Status runPass(const PassPlan& plan, const RowSink& sink) {
  if (!plan.writesRaster()) return plan.stop;
  // A picture page with a side of 0 has no rows: its file is the header alone.
  if (!plan.page.ok()) return {};
  const Result<PreparedPage> page = preparePassPage(plan);
  if (!page) return page.failure();
  return renderPreparedPage(*page, sink);
}

int runWatermarkPass(const PassRequest& request, const PassSeams& seams) {
  try {
    const bool waits = request.kind == PassKind::picture && request.mode != 2;
    if (waits) waitForTheModeTwoPass(seams);
    const PassPlan plan = planPass(request, seams.plan);
    if (plan.handoff) deliverHandoff(*plan.handoff);
    if (!plan.writesRaster()) return exitStatusFor(plan.stop);
    return exitStatusFor(
        writeRaster(plan, seams.rasterPath.empty() ? request.rasterPath : seams.rasterPath));
  } catch (const std::bad_alloc&) {
    return exitStatusFor(Error::outOfMemory);
  }
}

int exitStatusFor(const Status& outcome) {
  if (outcome.ok()) return kExitDone;
  switch (outcome.error()) {
    case Error::pageNotPositive:  // a text pass without a page: no file, as for a white one
      return kExitDone;
    case Error::fileMissing:
    case Error::fileIsLink:
    case Error::fileNotRegular:
    case Error::fileUnreadable:
    case Error::fileTooLarge:
    case Error::fileChanged:
    case Error::pictureUnknownFormat:
    case Error::pictureBadHeader:
    case Error::pictureBadSize:
    case Error::profileMalformed:
    case Error::profileCannotOpen:
    case Error::profileCannotTransform:
    case Error::profileMismatch:
      return kExitPictureFailed;
    default:  // not written whole: no room, no memory, a page too large, ...
      return kExitNotWritten;
  }
}

}  // namespace wm
