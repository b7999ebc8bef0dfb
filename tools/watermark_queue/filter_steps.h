// Where a document passes a watermark step on its way to the printer. The planner reads the
// filter lines cupsd uses and decides, line by line, how every document type that the queue
// accepts gets exactly one watermark step, of one kind for the whole queue:
//   - the raster step (rastertowatermark) on queues that make raster: a pre-filter before a
//     driver that reads raster, or the step put last where the printer takes raster itself;
//   - the PDF step (pdftowatermark) on queues that take documents as PDF or PostScript: a
//     pre-filter before the driver that reads PDF (for a PostScript printer: before pdftops, which
//     the queue then names as its last step), or the step put last where the printer takes PDF
//     itself;
//   - on a PostScript printer whose watermark is not required, the PostScript step
//     (pstowatermark) last on PostScript jobs' own way (pstops), so that they keep their fonts,
//     size and speed; where it is required, PostScript jobs go through PDF too.
// Lines that would let a document reach the printer without the step are turned off. Pure text
// in, decisions out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "filter_lines.h"
#include "ppd_text.h"

namespace wm::queue {

// A step that draws the watermark, and the filter program that does it.
enum class WatermarkStep { raster, pdf, postscript };
const char* stepProgram(WatermarkStep step);
// "raster step", "PDF step"
const char* stepName(WatermarkStep step);
// The step a watermark program runs (a filter line's program, perhaps a path); nothing when it
// is none of them.
std::optional<WatermarkStep> stepOfProgram(const std::string& program);

// What a queue's PPD makes of documents, which decides the step and where it goes.
enum class QueueKind {
  rasterDriver,   // a driver reads CUPS, PWG or Apple raster: the raster step as its pre-filter
  rasterPrinter,  // the printer takes raster itself (driverless): the raster step last
  pdfPrinter,     // the printer takes PDF itself (driverless, -m everywhere): the PDF step last
  pdfDriver,      // a PostScript printer, or a driver that takes PDF (or PDF and PostScript):
                  // the PDF step as the pre-filter of what reads pdftopdf's PDF
};
// Words for messages: "a raster driver", "a printer that takes PDF", ...
const char* queueKindWords(QueueKind kind);

// What the watermark does to one filter line that cupsd uses.
enum class LineAction {
  keep,       // printer commands, and drivers that get a pre-filter: left as they are
  preFilter,  // a driver that reads the step's type: the step runs just before it
  lastStep,   // the printer takes the type as it is: the line comes back with the step as program
  postscriptStep,  // a PostScript printer's PostScript, where the watermark need not be required:
                   // the line comes back with the PostScript step as program
  turnOff,         // a way to the printer without a watermark step: kept as a comment
};

struct LineDecision {
  FilterLine line;
  LineAction action = LineAction::keep;
};

// A pre-filter the plan adds: the step runs before every program that reads `source`.
struct PreFilter {
  std::string source;
  WatermarkStep step = WatermarkStep::raster;
  std::string line() const;  // `*cupsPreFilter: "SOURCE 0 PROGRAM"`
};

struct StepPlan {
  QueueKind kind = QueueKind::rasterDriver;
  WatermarkStep step = WatermarkStep::raster;
  std::vector<LineDecision> lines;  // the lines cupsd uses: cupsFilter2 when there are any
  bool usesFilter2 = false;
  std::vector<PreFilter> preFilters;
  // Lines written into the block beside the steps: the PostScript printer's last step pdftops,
  // and the printer-command line that cupsd would have added for a PostScript line turned off.
  std::vector<std::string> addedLines;
  // *WatermarkPdfDrawing for the PDF step, or empty to leave the filter's default (Multiply).
  std::string pdfDrawing;
  std::string whyNone;  // when no document could pass a watermark step: why

  bool anyStep() const;
};

// Plans the watermark steps of a PPD free of watermark edits. A PostScript printer whose
// watermark is not `required` keeps PostScript jobs on their own way (pstops) through the
// PostScript step, and sends the rest through PDF and the PDF step; where it is required, every
// document goes through PDF (a PostScript job could undo a watermark drawn into it).
StepPlan planWatermarkSteps(const PpdText& ppd, bool required = true);

}  // namespace wm::queue
