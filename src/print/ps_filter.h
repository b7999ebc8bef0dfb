// The CUPS filter pstowatermark: the PostScript step of PostScript printers whose watermark is not
// required. It reads the PostScript that pstops writes (structured by its DSC comments: the
// setup, then each page with its %%PageBoundingBox), adds the watermark's prolog after the
// setup and, before each page's content, the drawing for that page's size (or that page, for a
// text with {page}), and writes the rest as it came. The printer draws the watermark when the
// page is shown, over the page's content. A job could undo it (PostScript is a program), so a
// queue that requires its watermark sends PostScript through PDF and the PDF step instead. A
// job that asks for no watermark passes through byte for byte.
#pragma once

#include "print/filter_job.h"

namespace wm {

// Runs the filter once and returns its status (FilterStatus).
int runPsFilter(const FilterInvocation& invocation, const FilterLog& log);

}  // namespace wm
