// The filter lines of a PPD as cupsd reads them, and where a document passes a watermark step on
// its way to the printer. The planner decides, line by line, how each document type that the
// queue's PPD accepts gets exactly one watermark step: a pre-filter before a driver that reads
// raster, the step put last where the printer takes raster as it is, or the line turned off where
// a document would reach the printer without a step. Pure text in, decisions out.
//
// Only the raster step exists today; the PDF step (PDF to PDF, for PostScript printers, drivers
// that take PDF or PostScript and printers that take PDF) is meant to be one more WatermarkStep
// that lines of those kinds are given instead of being turned off.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ppd_text.h"

namespace wm::queue {

// A step that draws the watermark, and the filter program that does it.
enum class WatermarkStep { raster };
const char* stepProgram(WatermarkStep step);

// True when `program` (a filter line's program, perhaps a path) runs one of the watermark steps.
bool isWatermarkProgram(const std::string& program);

// One filter line, its value split as cupsd splits it.
struct FilterLine {
  std::size_t entry = 0;    // index into PpdText::entries
  std::string keyword;      // "cupsFilter", "cupsFilter2" or "cupsPreFilter"
  bool readable = false;    // false when cupsd cannot split the value (the rest is then empty)
  std::string source;       // "image/pwg-raster"
  std::string destination;  // cupsFilter2 only
  long cost = 0;
  std::string maxsize;  // "maxsize(N)" as written, cupsFilter2 only; may be empty
  std::string program;  // "-" passes the document on as it is

  // The line written afresh with another program: `*cupsFilter2: "SRC DST COST PROGRAM"`.
  std::string withProgram(const std::string& other) const;
};

// The filter lines of `ppd` with keyword cupsFilter, cupsFilter2 or cupsPreFilter, in file order.
std::vector<FilterLine> filterLines(const PpdText& ppd);

// What the watermark does to one filter line that cupsd uses.
enum class LineAction {
  keep,       // printer commands, and drivers that get a pre-filter: left as they are
  preFilter,  // a driver that reads raster: the step runs just before it
  lastStep,   // the printer takes the type as it is: the line comes back with the step as program
  turnOff,    // a way to the printer without a watermark step: kept as a comment
};

struct LineDecision {
  FilterLine line;
  LineAction action = LineAction::keep;
  WatermarkStep step = WatermarkStep::raster;  // for preFilter and lastStep
};

struct StepPlan {
  std::vector<LineDecision> lines;  // the lines cupsd uses: cupsFilter2 when there are any
  bool usesFilter2 = false;
  std::string whyNone;  // when no line gets a step: what the PPD has instead

  bool anyStep() const;
  // The distinct raster types read by drivers that get a pre-filter, in file order.
  std::vector<std::string> preFilterSources() const;
};

// Plans the watermark steps of a PPD free of watermark edits.
StepPlan planWatermarkSteps(const PpdText& ppd);

// The first filter line through which a document can reach the printer of `ppd` (as it is, with
// any watermark edits) without passing a watermark step, as it reads in the PPD, or nothing when
// every way passes one. Printer commands are not documents and count as passing.
std::optional<std::string> unwatermarkedRoute(const PpdText& ppd);

// True for CUPS' raster types (CUPS, PWG and Apple raster).
bool isRasterType(const std::string& type);

// The type of printer command files (cleaning, self-test), which are not documents.
inline constexpr char kCommandType[] = "application/vnd.cups-command";

}  // namespace wm::queue
