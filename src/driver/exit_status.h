// The exit statuses of a pass: what the calling software reads.
#pragma once

namespace wm {

enum ExitStatus : int {
  kExitDone = 0,           // the pass wrote its raster file (or, for text, had no page to write)
  kExitPictureFailed = 1,  // the picture cannot be described or its colour profile fails
  kExitNotWritten = 2,     // the raster file could not be written whole, or the page is too large
};

}  // namespace wm
