// What a PPD as it is (watermark edits and all) does with documents: whether any way to the
// printer skips the watermark steps or could pass two of them, which step each document type
// passes, and whether a job's final type (what cupsd tells the backend) is one that only a
// watermark step delivers. Read by `status`, by the watermark backend of required queues and by
// the tests. Pure text in, decisions out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "filter_steps.h"
#include "ppd_text.h"

namespace wm::queue {

// The first filter line through which a document can reach the printer of `ppd` without passing
// a watermark step, as it reads in the PPD, or nothing when every way passes one. Printer
// commands are not documents and count as passing.
std::optional<std::string> unwatermarkedRoute(const PpdText& ppd);

// Why a document could pass two watermark steps on its way (pre-filters of two kinds, or a
// pre-filter beside a step that is some line's program), or nothing.
std::optional<std::string> twoStepRoute(const PpdText& ppd);

// Where the watermark steps of `ppd` run.
struct StepPlace {
  WatermarkStep step = WatermarkStep::raster;
  // "before pdftops", "before rastertopwg", "last, before the printer"
  std::string where;
};

// The steps that documents pass on `ppd`'s queue, one per distinct place; empty when none.
std::vector<StepPlace> stepPlaces(const PpdText& ppd);

// A document type a queue may be sent, for status.
struct DocumentType {
  const char* name;  // "PDF"
  const char* mime;  // "application/pdf"
};
// PDF, PostScript, plain text, JPEG, PNG, PWG raster, Apple raster.
const std::vector<DocumentType>& documentTypes();

// The types cupsd names to a backend for one document of a job, and the queue's name.
struct JobTypes {
  std::string contentType;  // CONTENT_TYPE: the document as sent
  std::string finalType;    // FINAL_CONTENT_TYPE: what the last filter that is not the
                            // printer's own hands on, or "printer/QUEUE" when every one is
  std::string printer;      // PRINTER
};

// True when a document whose filters end as `job` says reached the printer through a line that
// passes a watermark step. cupsd names the destination type of a cupsFilter2 line, and the source
// type of a cupsFilter line; of a chain that is one cupsFilter line, the printer's own type.
// Types are compared as cupsd compares them (mimeTypeKey).
bool finalTypePassesStep(const PpdText& ppd, const JobTypes& job);

}  // namespace wm::queue
