// The watermark renderer: one run is one pass that draws one watermark on a white 600 dpi gray
// page and writes it to a fixed raster file. Silent: its results are its files and exit status.
// The one exception is `watermark --version`, which prints the version and runs no pass.
#include <cstdio>

#include "driver/arguments.h"
#include "driver/passes.h"
#include "watermark_version.h"

int main(int argc, char** argv) {
  if (wm::asksForVersion(argc, argv)) {
    // Status 2, as for a raster file that cannot be written, when the line cannot be.
    return std::printf("watermark %s\n", wm::kVersion) > 0 && std::fflush(stdout) == 0 ? 0 : 2;
  }
  const wm::PassRequest request = wm::parseArguments(argc, argv);
  return wm::runWatermarkPass(request);
}
