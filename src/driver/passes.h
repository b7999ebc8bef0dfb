// The two kinds of pass, each from its arguments to its raster file and exit status.
#pragma once

#include <cstdint>
#include <string>

#include "canvas/gray_canvas.h"
#include "driver/arguments.h"
#include "settings/placement.h"

namespace wm {

// Side effects a pass may have outside its raster file, replaceable by tests.
struct PassSeams {
  PlacementSeams placement;
};

// The settings file a pass reads: argument 4 when given, else the default of the pass's kind.
std::string settingsPathOf(const PassRequest& request);

// The page of a pass, decided before anything is drawn. Text: the requested size as is; a page
// that is not positive ends the pass with status 0 and no file. Picture: a side of zero or less
// counts as 0 and the file is then the header alone. A page of more than 2^31 - 1 bytes ends
// either pass with status 2 and no file. Has no side effects.
struct PassPage {
  std::int32_t width = 0;   // the raster header's width and height
  std::int32_t height = 0;
  CanvasResult page;        // status ok: the white page to draw on
  bool writesFile = true;   // false: the pass ends here, without a raster file, with stopStatus
  int stopStatus = 0;
};
PassPage passPageOf(const PassRequest& request);

int runTextPass(const PassRequest& request);
int runPicturePass(const PassRequest& request, const PassSeams& seams = {});

}  // namespace wm
