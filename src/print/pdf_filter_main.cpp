// pdftowatermark: the CUPS filter that draws the job's watermark on every page of a PDF job.
// Called by CUPS as: pdftowatermark job-id user title copies options [file]
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "print/filter_program.h"
#include "print/pdf_filter.h"

int main(int argc, char** argv) {
  // A closed output is reported as a write error rather than ending the filter silently.
  std::signal(SIGPIPE, SIG_IGN);
  // CUPS names each job's private temporary folder in TMPDIR.
  const char* tmpdir = std::getenv("TMPDIR");
  const std::optional<std::string> spoolFolder =
      tmpdir != nullptr && *tmpdir != '\0' ? std::optional<std::string>(tmpdir) : std::nullopt;
  return wm::runPdfFilter(wm::filterInvocationOf(argc, argv), spoolFolder, wm::writeMessageLine);
}
