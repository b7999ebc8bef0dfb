// The watermark renderer: one run is one pass that draws one watermark on a white 600 dpi gray
// page and writes it to a fixed raster file. Silent: its results are its files and exit status.
#include "driver/arguments.h"
#include "driver/passes.h"

int main(int argc, char** argv) {
  const wm::PassRequest request = wm::parseArguments(argc, argv);
  return wm::runWatermarkPass(request);
}
