// The CUPS filter rastertowatermark: reads a print job's raster page by page, draws the job's
// watermark into each page as its lines stream through, and writes the same kind of raster.
#pragma once

#include "print/filter_job.h"

namespace wm {

// Runs the filter once and returns its status (FilterStatus).
int runRasterFilter(const FilterInvocation& invocation, const FilterLog& log);

}  // namespace wm
