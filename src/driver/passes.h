// Running a planned pass: its side effects (the wait, the hand-off file), its drawing into a row
// sink, and the raster file it writes. The exit status of every outcome is decided here alone.
#pragma once

#include <functional>
#include <string>

#include "canvas/band_renderer.h"
#include "driver/arguments.h"
#include "driver/pass_plan.h"
#include "errors/result.h"

namespace wm {

// What a pass does beside drawing, replaceable by tests; the defaults are the real ones.
struct PassSeams {
  PlanSeams plan;                        // where the hand-off file is and how it is read
  std::function<void()> waitForHandoff;  // empty: sleep kHandoffWait
  std::string rasterPath;                // empty: the mode's raster file
};

// The planned page made ready to draw (a plan that writes its raster and has a page): the
// picture's pixels decoded, the text's outline built. Pixels that cannot be decoded leave the page
// white (PreparedPage::picture says why); fails with outOfMemory, also when the picture's pixels
// did not fit in memory. The pass draws from it; watermark-explain reports it.
Result<PreparedPage> preparePassPage(const PassPlan& plan);

// Draws the planned page into `sink`, top row first: nothing for a page without pixels. Fails
// with the sink's failure or outOfMemory.
Status runPass(const PassPlan& plan, const RowSink& sink);

// One whole pass: a picture pass of a mode other than 2 first waits for the mode-2 pass; then
// the plan; then the hand-off file is written (mode 2 with an entry) or deleted (other picture
// modes); then the raster file is drawn and put in place whole. Returns the exit status.
int runWatermarkPass(const PassRequest& request, const PassSeams& seams = {});

// The exit status of a pass that ended with `outcome`: 0 done (also a text pass without a page,
// which writes no file), 1 the picture cannot be described or its colour profile fails, 2 the
// raster file was not written whole (no room, no memory, a page over 2^31 - 1 bytes).
int exitStatusFor(const Status& outcome);

}  // namespace wm
