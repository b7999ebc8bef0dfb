// The CUPS filter pdftowatermark: reads a print job's PDF (the file argument, or standard input
// copied to a private file), draws the job's watermark on every page as the page is read, and
// writes the same PDF with the watermark to standard output. A job that asks for no watermark
// passes through byte for byte.
#pragma once

#include <optional>
#include <string>

#include "print/filter_job.h"

namespace wm {

// Runs the filter once and returns its status (FilterStatus). `spoolFolder` is where a job read
// from standard input is copied ($TMPDIR); without one the copy is held in memory.
int runPdfFilter(const FilterInvocation& invocation, const std::optional<std::string>& spoolFolder,
                 const FilterLog& log);

}  // namespace wm
