// pstowatermark: the CUPS filter that adds the job's watermark to every page of the PostScript
// that pstops writes, on PostScript printers whose watermark is not required.
// Called by CUPS as: pstowatermark job-id user title copies options [file]
#include <csignal>

#include "print/filter_program.h"
#include "print/ps_filter.h"

int main(int argc, char** argv) {
  // A closed output is reported as a write error rather than ending the filter silently.
  std::signal(SIGPIPE, SIG_IGN);
  return wm::runPsFilter(wm::filterInvocationOf(argc, argv), wm::writeMessageLine);
}
