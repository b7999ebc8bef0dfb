// Checks a raster file that a tool wrote: its size and header, its mean gray, and how far its
// pixels are from the renderer's page of the same job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace bench {

struct RasterCheck {
  bool wellFormed = false;  // exactly 12 + width x height bytes, header width, height, width
  double meanGray = 0;      // over all pixels (255 for a white page)
  std::optional<double> meanAbsDifference;  // against the reference page, when it is well formed
  std::optional<double> shareOff16;         // share of pixels more than 16 levels apart
  std::string problem;                      // why not well formed
};

// `referencePath` may be empty: then no comparison is made.
RasterCheck checkRaster(const std::string& path, std::int32_t width, std::int32_t height,
                        const std::string& referencePath);

}  // namespace bench
