#include "step_routes.h"

#include <algorithm>
#include <map>
#include <set>

namespace wm::queue {

namespace {

// The readable cupsPreFilter lines that run a watermark step, by the type they come before.
std::map<std::string, WatermarkStep> watermarkPreFilters(const std::vector<FilterLine>& all) {
  std::map<std::string, WatermarkStep> out;
  for (const FilterLine& l : all) {
    if (l.keyword != "cupsPreFilter" || !l.readable) continue;
    if (const auto step = stepOfProgram(l.program)) out.emplace(l.source, *step);
  }
  return out;
}

std::vector<FilterLine> usedLines(const std::vector<FilterLine>& all) {
  const std::string keyword = usedFilterKeyword(all);
  std::vector<FilterLine> used;
  for (const FilterLine& l : all) {
    if (l.keyword == keyword) used.push_back(l);
  }
  return used;
}

// True when documents that reach the printer through `l` pass a watermark step: the line runs
// one itself, or a real program reads a type the step's pre-filter comes before (cupsd drops "-"
// steps before it inserts pre-filters, so a pass-through line never gets one).
bool passesStep(const FilterLine& l, const std::map<std::string, WatermarkStep>& preFilters) {
  if (!l.readable) return false;
  if (isWatermarkProgram(l.program)) return true;
  return !l.passesThrough() && preFilters.count(l.source) > 0;
}

}  // namespace

std::optional<std::string> unwatermarkedRoute(const PpdText& ppd) {
  const std::vector<FilterLine> all = filterLines(ppd);
  const std::map<std::string, WatermarkStep> preFilters = watermarkPreFilters(all);
  const std::vector<FilterLine> used = usedLines(all);
  if (used.empty()) {
    return std::string("(no filter line: the printer is sent PostScript, or the jobs as they are)");
  }
  for (const FilterLine& l : used) {
    if (l.readable && l.source == kCommandType) continue;
    if (passesStep(l, preFilters)) continue;
    return ppd.lines[ppd.entries[l.entry].first].text;
  }
  return std::nullopt;
}

std::optional<std::string> twoStepRoute(const PpdText& ppd) {
  const std::vector<FilterLine> all = filterLines(ppd);
  const std::map<std::string, WatermarkStep> preFilters = watermarkPreFilters(all);
  std::set<WatermarkStep> kinds;
  std::set<std::string> pdfTypes;
  for (const auto& [type, step] : preFilters) {
    kinds.insert(step);
    if (step == WatermarkStep::pdf) pdfTypes.insert(type);
  }
  // A pre-filter runs before every program of a job's chain that reads its type, so two kinds of
  // pre-filter meet on a chain that makes raster of PDF, and pdftopdf reads one PDF type and
  // writes the other.
  if (kinds.size() > 1) return std::string("pre-filters run both the raster and the PDF step");
  if (pdfTypes.size() > 1) return std::string("pre-filters run the PDF step before two PDF types");
  if (!preFilters.empty()) {
    for (const FilterLine& l : usedLines(all)) {
      if (!l.readable || !isWatermarkProgram(l.program)) continue;
      // The PostScript step on pstops' PostScript beside the PDF step before the queue's own
      // pdftops: PDF reaches PostScript through that pdftops line, far cheaper than through
      // cups-filters' own (cost 100) into pstops' type, so no chain passes both.
      if (stepOfProgram(l.program) == WatermarkStep::postscript &&
          l.source == kCupsPostScriptType && kinds == std::set<WatermarkStep>{WatermarkStep::pdf}) {
        continue;
      }
      return "a pre-filter runs a watermark step, and " +
             ppd.lines[ppd.entries[l.entry].first].text + " runs another";
    }
  }
  return std::nullopt;
}

std::vector<StepPlace> stepPlaces(const PpdText& ppd) {
  const std::vector<FilterLine> all = filterLines(ppd);
  const std::map<std::string, WatermarkStep> preFilters = watermarkPreFilters(all);
  std::vector<StepPlace> places;
  const auto add = [&](WatermarkStep step, const std::string& where) {
    const bool known = std::any_of(places.begin(), places.end(), [&](const StepPlace& p) {
      return p.step == step && p.where == where;
    });
    if (!known) places.push_back({step, where});
  };
  for (const FilterLine& l : usedLines(all)) {
    if (!l.readable || l.source == kCommandType) continue;
    if (const auto step = stepOfProgram(l.program)) {
      add(*step, "last, before the printer");
    } else if (!l.passesThrough() && preFilters.count(l.source)) {
      std::string program = l.program.substr(0, l.program.find_first_of(" \t"));
      if (const std::size_t slash = program.rfind('/'); slash != std::string::npos)
        program.erase(0, slash + 1);
      add(preFilters.at(l.source), "before " + program);
    }
  }
  return places;
}

const std::vector<DocumentType>& documentTypes() {
  static const std::vector<DocumentType> types = {
      {"PDF", "application/pdf"},    {"PostScript", "application/postscript"},
      {"plain text", "text/plain"},  {"JPEG", "image/jpeg"},
      {"PNG", "image/png"},          {"PWG raster", "image/pwg-raster"},
      {"Apple raster", "image/urf"},
  };
  return types;
}

bool finalTypePassesStep(const PpdText& ppd, const JobTypes& job) {
  const std::vector<FilterLine> all = filterLines(ppd);
  const std::map<std::string, WatermarkStep> preFilters = watermarkPreFilters(all);
  const std::string finalType = mimeTypeKey(job.finalType);
  // cupsd names the printer's own type when every filter of the chain delivers it: the document
  // went into a cupsFilter line as it was sent, so that line's source is the document's type.
  const bool printerType = finalType == mimeTypeKey("printer/" + job.printer);
  const std::string contentType = mimeTypeKey(job.contentType);
  for (const FilterLine& l : usedLines(all)) {
    if (!passesStep(l, preFilters)) continue;
    if (printerType) {
      if (l.keyword == "cupsFilter" && l.source == contentType) return true;
      continue;
    }
    const std::string& delivered = l.keyword == "cupsFilter2" ? l.destination : l.source;
    if (delivered == finalType) return true;
  }
  return false;
}

}  // namespace wm::queue
