/*
 * Turns a stopped job into one error line and an exit status. stopJob asks jobStopWords for the
 * message, logs it when there is one, and returns what jobStopStatus makes of the stop and the
 * failure's code. Words and status are worked out separately, so a code that overrides the stop's
 * status leaves the message unchanged.
 */
#include "print/filter_ending.h"

namespace wm {

int jobStopStatus(JobStop stop, Error code) {
  // The code is looked at first because it can name a cause the stop hides: outOfMemory during
  // outputUnwritable gives 1, not 3. Other codes leave the choice to the stop.
  switch (code) {
    case Error::outOfMemory:
      return kFilterNoWatermark;
    case Error::fileNotWritten:
      return kFilterNotWritten;
    case Error::rasterDamaged:
    case Error::pdfDamaged:
      return kFilterBadInput;
    default:
      break;
  }
  switch (stop) {
    case JobStop::inputUnreadable:
    case JobStop::inputDamaged:
      return kFilterBadInput;
    case JobStop::spoolUnwritable:
    case JobStop::outputUnwritable:
      return kFilterNotWritten;
    case JobStop::notStarted:
    case JobStop::notDrawable:
    case JobStop::noPagesFound:
    case JobStop::outOfMemory:
      return kFilterNoWatermark;
  }
  // Reached only by a value outside the enumerators; with no default above, compilers can warn
  // when a new JobStop lacks a case.
  return kFilterNoWatermark;
}

std::string jobStopWords(JobStop stop, const StopPlace& place, std::string_view words) {
  const std::string document(place.document);
  const std::string page = "page " + std::to_string(place.page);
  // The reading and writing libraries' words may carry the document's own text: escaped and
  // bounded. The filters' own words (the watermark, the spool folder) stand as they are.
  const std::string read = words.empty() ? std::string() : ": " + outsideText(words);
  const std::string own = words.empty() ? std::string() : ": " + std::string(words);
  switch (stop) {
    case JobStop::notStarted:
      // startFilterJob logs its own failures, so stopJob must not add a second line for them.
      return std::string();
    case JobStop::inputUnreadable:
      return "The job's " + document + " cannot be read" + read;
    case JobStop::inputDamaged:
      // Page 0 leaves the place out; page 3 of a PDF gives "The job's PDF is damaged or cut short
      // at page 3".
      return "The job's " + document + " is damaged or cut short" +
             (place.page > 0 ? " at " + page : std::string()) + read;
    case JobStop::spoolUnwritable:
      return "The job's " + document + " cannot be copied into the spool folder" + own;
    case JobStop::outputUnwritable:
      return "Unable to write the " + document + read;
    case JobStop::notDrawable:
      return "The job's watermark cannot be drawn on " + page + own;
    case JobStop::noPagesFound:
      return "The job's " + document + " has no page marked as pstops marks them (%%Page:)" +
             (words.empty() ? std::string() : " " + std::string(words)) +
             ", so the watermark cannot be put on its pages; nothing was printed";
    case JobStop::outOfMemory:
      return "Out of memory" + (place.page > 0 ? " on " + page : std::string()) +
             "; the job stops there";
  }
  return std::string();
}

int stopJob(const FilterLog& log, JobStop stop, const StopPlace& place, const Failure& failure) {
  if (const std::string said = jobStopWords(stop, place, failure.words()); !said.empty()) {
    log(MessageLevel::error, said);
  }
  return jobStopStatus(stop, failure.code);
}

}  // namespace wm
