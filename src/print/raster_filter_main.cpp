// rastertowatermark: the CUPS filter that draws the job's watermark into every printed page.
// Called by CUPS as: rastertowatermark job-id user title copies options [file]
#include <csignal>

#include "print/filter_program.h"
#include "print/raster_filter.h"

int main(int argc, char** argv) {
  // A closed output is reported as a write error rather than ending the filter silently.
  std::signal(SIGPIPE, SIG_IGN);
  return wm::runRasterFilter(wm::filterInvocationOf(argc, argv), wm::writeMessageLine);
}
