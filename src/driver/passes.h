// The two kinds of pass, each from its arguments to its raster file and exit status.
#pragma once

#include "driver/arguments.h"
#include "settings/placement.h"

namespace wm {

// Side effects a pass may have outside its raster file, replaceable by tests.
struct PassSeams {
  PlacementSeams placement;
};

int runTextPass(const PassRequest& request);
int runPicturePass(const PassRequest& request, const PassSeams& seams = {});

}  // namespace wm
