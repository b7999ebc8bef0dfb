#include "filter_steps.h"

#include <algorithm>
#include <set>

#include "queue/queue_contract.h"

namespace wm::queue {

namespace {

// The program that turns pdftopdf's PDF into PostScript: a PostScript printer's last step once
// its documents go through PDF.
constexpr char kPdfToPostScript[] = "pdftops";

// Whether a and b are the same word, ASCII letters compared without regard to case (as cupsd
// compares a PPD's keywords).
bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// What the used lines hold, by family and by whether a program reads the type or the printer
// takes it as it is.
struct LineSurvey {
  bool rasterDriver = false;
  bool rasterPrinter = false;
  bool pdfDriver = false;
  bool pdfPrinter = false;
  bool postscriptDriver = false;
  bool postscriptPrinter = false;
  bool commandLine = false;
  bool anyLine = false;
  std::set<std::string> pdfDriverSources;
  std::set<std::string> other;  // types of no family the watermark can serve
  std::string postscriptDriverProgram;
};

LineSurvey survey(const std::vector<FilterLine>& used) {
  LineSurvey s;
  for (const FilterLine& l : used) {
    s.anyLine = true;
    if (!l.readable) {
      s.other.insert("(a filter line cupsd cannot read)");
      continue;
    }
    const bool driver = !l.passesThrough();
    switch (typeFamily(l.source)) {
      case TypeFamily::raster:
        (driver ? s.rasterDriver : s.rasterPrinter) = true;
        break;
      case TypeFamily::pdf:
        (driver ? s.pdfDriver : s.pdfPrinter) = true;
        if (driver) s.pdfDriverSources.insert(l.source);
        break;
      case TypeFamily::postscript:
        (driver ? s.postscriptDriver : s.postscriptPrinter) = true;
        if (driver && s.postscriptDriverProgram.empty()) s.postscriptDriverProgram = l.program;
        break;
      case TypeFamily::command:
        s.commandLine = true;
        break;
      case TypeFamily::other:
        s.other.insert(l.source);
        break;
    }
  }
  return s;
}

LineDecision decided(const FilterLine& line, LineAction action) {
  return LineDecision{line, action};
}

// Raster drivers get the raster step as their pre-filter; a raster type the printer takes as it
// is gets the step last, unless the queue also has a raster driver: its pre-filter runs before
// every program that reads its type, and a chain may make that type into another raster type
// (PWG raster through PDF into Apple raster) before a step put last, which would draw twice. Such
// documents take the driver's way instead. Everything else is turned off.
void planRasterSteps(const std::vector<FilterLine>& used, const LineSurvey& s, StepPlan& plan) {
  plan.step = WatermarkStep::raster;
  for (const FilterLine& l : used) {
    LineAction action = LineAction::turnOff;
    if (l.readable && typeFamily(l.source) == TypeFamily::command) {
      action = LineAction::keep;
    } else if (l.readable && isRasterType(l.source) && !l.passesThrough()) {
      action = LineAction::preFilter;
      const bool listed = std::any_of(plan.preFilters.begin(), plan.preFilters.end(),
                                      [&](const PreFilter& p) { return p.source == l.source; });
      if (!listed) plan.preFilters.push_back({l.source, WatermarkStep::raster});
    } else if (l.readable && isRasterType(l.source) && !s.rasterDriver) {
      action = LineAction::lastStep;
    }
    plan.lines.push_back(decided(l, action));
  }
}

// The printer takes PDF: its PDF lines get the PDF step last (multiplied into the page, as the
// printer renders transparency itself); every other way is turned off, so that JPEG, PNG,
// raster and the rest reach the printer as PDF through the step.
void planPdfPrinter(const std::vector<FilterLine>& used, StepPlan& plan) {
  plan.step = WatermarkStep::pdf;
  for (const FilterLine& l : used) {
    LineAction action = LineAction::turnOff;
    if (l.readable && typeFamily(l.source) == TypeFamily::command) {
      action = LineAction::keep;
    } else if (l.readable && typeFamily(l.source) == TypeFamily::pdf && l.passesThrough()) {
      action = LineAction::lastStep;
    }
    plan.lines.push_back(decided(l, action));
  }
}

// A PostScript printer, or a driver that takes PDF: the PDF step runs as the pre-filter of the
// program that reads the PDF (the driver, or pdftops, which the queue then names as its last
// step in place of passing PostScript through). PostScript documents then take the way through
// PDF (Ghostscript's gstopdf, pdftopdf) instead of pstops, as every other type already does. The
// step draws a 1-bit stencil there: a transparent drawing would make the conversion to
// PostScript or the driver's rendering many times slower.
void planPdfDriver(const PpdText& ppd, const std::vector<FilterLine>& used, const LineSurvey& s,
                   bool required, StepPlan& plan) {
  plan.step = WatermarkStep::pdf;
  plan.pdfDrawing = kPdfDrawingStencil;
  const bool postscriptPrinter = s.postscriptPrinter || !s.anyLine;
  // PostScript jobs keep their own way, through the PostScript step, where the watermark need
  // not be required. cupsd then takes each document the cheapest way: PostScript through pstops
  // (66) and the step (0), not through PDF (gstopdf 0, pdftopdf 66, pdftops on the line below,
  // 10); the other types have no way to PostScript but through PDF.
  const bool postscriptStep = postscriptPrinter && !required;
  const long viaPdfCost = postscriptStep ? 10 : 0;
  // The type whose readers get the step: pdftopdf's PDF, unless the only drivers read PDF as
  // submitted (then pdftopdf is not on their way, and a step before it as well as before them
  // would draw twice).
  std::string source = kCupsPdfType;
  if (!postscriptPrinter && !s.pdfDriverSources.empty() && !s.pdfDriverSources.count(kCupsPdfType))
    source = *s.pdfDriverSources.begin();
  plan.preFilters.push_back({source, WatermarkStep::pdf});

  for (const FilterLine& l : used) {
    LineAction action = LineAction::turnOff;
    const TypeFamily family = l.readable ? typeFamily(l.source) : TypeFamily::other;
    if (family == TypeFamily::command) {
      action = LineAction::keep;
    } else if (family == TypeFamily::pdf && !l.passesThrough() && l.source == source) {
      action = LineAction::preFilter;
    } else if (family == TypeFamily::postscript && l.passesThrough()) {
      if (postscriptStep) action = LineAction::postscriptStep;
      FilterLine viaPdf = l;
      viaPdf.source = kCupsPdfType;
      viaPdf.cost = std::max(viaPdf.cost, viaPdfCost);
      const std::string line = viaPdf.withProgram(kPdfToPostScript);
      if (std::find(plan.addedLines.begin(), plan.addedLines.end(), line) == plan.addedLines.end())
        plan.addedLines.push_back(line);
    }
    plan.lines.push_back(decided(l, action));
  }
  if (!s.anyLine) {
    // A PPD without filter lines is a PostScript printer: cupsd passes it PostScript as it is.
    plan.addedLines.push_back(std::string("*cupsFilter2: \"") + kCupsPdfType + " " +
                              kCupsPostScriptType + " " + std::to_string(viaPdfCost) + " " +
                              kPdfToPostScript + "\"");
    if (postscriptStep) {
      plan.addedLines.push_back(std::string("*cupsFilter2: \"") + kCupsPostScriptType +
                                " application/postscript 0 " + kPsFilterProgram + "\"");
    }
  }
  // cupsd gives a queue with a PostScript line and no command line a line for printer commands;
  // turning the PostScript line off would take that away.
  const bool hadPostScript = std::any_of(used.begin(), used.end(), [](const FilterLine& l) {
    return l.readable && l.source == kCupsPostScriptType;
  });
  bool commandsOff = false;
  for (const PpdEntry& e : ppd.entries) {
    if (e.keyword == "cupsCommands") {
      commandsOff = sameIgnoringCase(e.value, "none");
      break;
    }
  }
  if (hadPostScript && !postscriptStep && !s.commandLine && !commandsOff) {
    plan.addedLines.push_back(plan.usesFilter2 || !s.anyLine
                                  ? std::string("*cupsFilter2: \"") + kCommandType +
                                        " application/postscript 100 commandtops\""
                                  : std::string("*cupsFilter: \"") + kCommandType +
                                        " 100 commandtops\"");
  }
}

std::string listed(const std::set<std::string>& types) {
  std::string list;
  for (const std::string& t : types) list += (list.empty() ? "" : ", ") + t;
  return list;
}

}  // namespace

const char* stepProgram(WatermarkStep step) {
  switch (step) {
    case WatermarkStep::pdf:
      return kPdfFilterProgram;
    case WatermarkStep::postscript:
      return kPsFilterProgram;
    case WatermarkStep::raster:
      break;
  }
  return kFilterProgram;
}

const char* stepName(WatermarkStep step) {
  switch (step) {
    case WatermarkStep::pdf:
      return "PDF step";
    case WatermarkStep::postscript:
      return "PostScript step";
    case WatermarkStep::raster:
      break;
  }
  return "raster step";
}

std::optional<WatermarkStep> stepOfProgram(const std::string& program) {
  if (!isWatermarkProgram(program)) return std::nullopt;
  if (program.find(kPdfFilterProgram) != std::string::npos) return WatermarkStep::pdf;
  if (program.find(kPsFilterProgram) != std::string::npos) return WatermarkStep::postscript;
  return WatermarkStep::raster;
}

const char* queueKindWords(QueueKind kind) {
  switch (kind) {
    case QueueKind::rasterDriver:
      return "a driver that takes raster";
    case QueueKind::rasterPrinter:
      return "a printer that takes raster itself";
    case QueueKind::pdfPrinter:
      return "a printer that takes PDF itself";
    case QueueKind::pdfDriver:
      return "a PostScript printer, or a driver that takes PDF";
  }
  return "";
}

std::string PreFilter::line() const {
  return "*cupsPreFilter: \"" + source + " 0 " + stepProgram(step) + "\"";
}

bool StepPlan::anyStep() const {
  return !preFilters.empty() || std::any_of(lines.begin(), lines.end(), [](const LineDecision& d) {
    return d.action == LineAction::lastStep || d.action == LineAction::postscriptStep;
  });
}

StepPlan planWatermarkSteps(const PpdText& ppd, bool required) {
  StepPlan plan;
  const std::vector<FilterLine> all = filterLines(ppd);
  const std::string keyword = usedFilterKeyword(all);
  plan.usesFilter2 = keyword == "cupsFilter2";
  std::vector<FilterLine> used;
  for (const FilterLine& l : all) {
    if (l.keyword == keyword) used.push_back(l);
  }
  const LineSurvey s = survey(used);

  if (s.rasterDriver) {
    plan.kind = QueueKind::rasterDriver;
    planRasterSteps(used, s, plan);
  } else if (s.pdfPrinter) {
    plan.kind = QueueKind::pdfPrinter;
    planPdfPrinter(used, plan);
  } else if (s.postscriptDriver && !s.pdfDriver) {
    plan.whyNone = "its driver " + s.postscriptDriverProgram +
                   " takes PostScript and no PDF: PostScript jobs would reach it through pstops "
                   "alone, where no watermark step can see them (and PostScript is a program "
                   "that could undo a watermark drawn into it); there is no step for the "
                   "watermark";
  } else if (s.pdfDriver || s.postscriptPrinter || !s.anyLine) {
    plan.kind = QueueKind::pdfDriver;
    planPdfDriver(ppd, used, s, required, plan);
  } else if (s.rasterPrinter) {
    plan.kind = QueueKind::rasterPrinter;
    planRasterSteps(used, s, plan);
  } else {
    plan.whyNone = "its driver takes " + listed(s.other) +
                   ", not raster, PDF or PostScript; there is no step for the watermark";
  }
  if (plan.whyNone.empty() && !plan.anyStep()) {
    plan.whyNone = "no document could pass a watermark step on its way to the printer";
  }
  if (!plan.whyNone.empty()) {
    plan.lines.clear();
    plan.preFilters.clear();
    plan.addedLines.clear();
  }
  return plan;
}

}  // namespace wm::queue
