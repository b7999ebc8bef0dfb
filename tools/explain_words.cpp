/*
 * Supplies the wording for explanations: number and string formatting, fixed names for enum values
 * and statuses, and sentences that give the reason for an outcome. The functions keep no state and
 * work from their arguments alone. The sentence builders test conditions in a set order and return
 * at the first that applies, so moving a test changes which reason is given. isProfileFailure is
 * the shared test that separates a bad colour profile from a picture that cannot be described.
 */
#include "explain_words.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "explain_json.h"

namespace wm::tools {

// Results longer than 511 bytes are cut, so text of unknown length is better joined with +. The
// arguments must match the pattern, as with printf; a std::string needs c_str().
std::string format(const char* pattern, ...) {
  char buffer[512];
  std::va_list args;
  va_start(args, pattern);
  const int n = std::vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  if (n < 0) return {};
  // vsnprintf returns the length the full text would have had, which can exceed the buffer: for
  // 600 the minimum is 511, the bytes really stored before the terminator.
  return std::string(buffer, std::min(static_cast<std::size_t>(n), sizeof buffer - 1));
}

// Rounds to three decimals and drops trailing zeros: 2.5 goes from "2.500" to "2.5", and 3 from
// "3.000" to "3". A tiny negative such as -0.0001 ends as "-0" and is turned into "0".
std::string number(double value) {
  std::string text = format("%.3f", value);
  // Zeros are stripped only behind a decimal point, so text without one, such as "inf", is left
  // alone.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

std::string quoted(std::string_view text) { return jsonQuoted(text); }

// Keeps what stands before the first zero byte; with no zero byte, find gives npos and the whole
// text is kept.
std::string handoffText(std::string_view bytes) {
  return std::string(bytes.substr(0, bytes.find('\0')));
}

const char* kindName(PassKind kind) { return kind == PassKind::text ? "text" : "picture"; }

const char* pageStatusName(const Status& page) {
  if (page.ok()) return "ok";
  return page.error() == Error::pageTooLarge ? "too large" : "not positive";
}

// Numbers without a case, such as 0, 1 or 10, read as "centre". kTiledAnchor must stay outside 2
// to 9, since a repeated case label does not compile.
const char* anchorName(std::int32_t offsetfrom) {
  switch (offsetfrom) {
    case 2:
      return "top left";
    case 3:
      return "top centre";
    case 4:
      return "top right";
    case 5:
      return "middle right";
    case 6:
      return "bottom right";
    case 7:
      return "bottom centre";
    case 8:
      return "bottom left";
    case 9:
      return "middle left";
    case kTiledAnchor:
      return "tiled";
    default:
      return "centre";
  }
}

const char* placementOriginName(PlacementSource source) {
  switch (source) {
    case PlacementSource::settingsEntry:
      return "settings entry";
    case PlacementSource::noEntry:
      return "default: no settings entry";
    case PlacementSource::handoffFile:
      return "hand-off file";
    // Both cases share one phrase; placementWhy tells them apart.
    case PlacementSource::noHandoffFile:
    case PlacementSource::incompleteHandoff:
      return "default: no usable hand-off file";
  }
  return "?";
}

const char* handoffProblemName(const Status& status) {
  if (status.ok()) return "hand-off file read";
  switch (status.error()) {
    case Error::fileMissing:
      return "no hand-off file";
    case Error::fileIsLink:
    case Error::fileNotRegular:
      return "not a regular file (a link is never followed)";
    case Error::handoffIncomplete:
      return "hand-off file lacks a key";
    default:
      return "hand-off file cannot be read";
  }
}

// Empty when the decision has no failure to explain. The default case takes its words from the
// settings file's status, so it relies on that status holding a failure.
std::string placementWhy(const PassPlan& plan) {
  const PlacementDecision& decision = plan.handoff->decision;
  if (decision.why.ok()) return {};
  if (decision.source != PlacementSource::noEntry) return handoffProblemName(decision.why);
  switch (decision.why.error()) {
    case Error::keyNotUtf8:
      return "the picture path is not valid UTF-8, so it is no key";
    case Error::noEntry:
      return "the settings file has no entry for the picture path";
    case Error::entryTooShort:
      return "the entry has fewer than 4 usable elements";
    default:
      return "the settings file is absent: " + plan.settings.file.status.failure().words();
  }
}

bool isProfileFailure(const Status& status) {
  if (status.ok()) return false;
  switch (status.error()) {
    case Error::profileMalformed:
    case Error::profileCannotOpen:
    case Error::profileCannotTransform:
    case Error::profileMismatch:
      return true;
    default:
      return false;
  }
}

const char* pictureStatusName(const Status& status) {
  if (status.ok()) return "ok";
  return isProfileFailure(status) ? "bad profile" : "not described";
}

// Tests run from the file to the key to the entry, so the earliest obstacle is named. The
// outcome's error is read only once a text plan exists that does not draw.
std::string textOutcome(const PassPlan& plan) {
  const SettingsLookup& settings = plan.settings;
  if (!settings.file.present()) return "the settings file is absent";
  if (settings.why.error() == Error::keyNotUtf8)
    return "the text is not valid UTF-8, so it is no key";
  if (!settings.entry) return "the settings file has no entry for the text";
  if (!plan.text || plan.text->draws()) return "draws";
  switch (plan.text->outcome.error()) {
    case Error::sizeNotDrawable:
      return "the device size is not positive or does not fit a 16.16 value";
    case Error::textEmpty:
      return "the text is empty";
    default:
      return "no installed font could be opened";
  }
}

// A stopped pass comes first, because its reason outranks the state of the page; the last sentence
// is left for a pass that met none of the obstacles above.
std::string exitWhy(const Explanation& e) {
  const PassPlan& plan = e.plan;
  if (!plan.stop.ok()) {
    switch (plan.stop.error()) {
      case Error::pageTooLarge:
        return "the page is larger than 2147483647 bytes: no raster file is written";
      case Error::pageNotPositive:
        return "the page is not positive: the pass ends without a raster file";
      default:
        return isProfileFailure(plan.stop)
                   ? "the picture's embedded colour profile fails: " + plan.stop.failure().words()
                   : "the picture cannot be described: " + plan.stop.failure().words();
    }
  }
  if (!plan.page.ok()) {
    return "the page has a side of 0, so the raster file is the 12-byte header alone";
  }
  if (!e.pagePrepared && e.exitStatus != 0) {
    return "the page cannot be prepared for drawing: out of memory";
  }
  return "the pass writes its raster file (2 instead if it cannot be written whole)";
}

std::string doubledModeNote(const Explanation& e) {
  const std::size_t count = e.arguments.size();
  if (count == 0) return "with no arguments the program path is read as the mode";
  if (count > 4) return {};
  // Indexed by the argument count, with an unused first element. For two arguments the last one is
  // the mode and is also read as kRole[2], the width.
  static constexpr const char* kRole[] = {"", "the text or picture path", "the width", "the height",
                                          "the settings file's path"};
  return "with " + std::to_string(count) + " argument" + (count == 1 ? "" : "s") + " the mode " +
         quoted(e.arguments.back()) + " is also read as " + kRole[count] +
         "; give all five (TEXT-OR-PICTURE WIDTH HEIGHT SETTINGS MODE) to set each one";
}

// Turns y over: on a page 1000 high, a rectangle at y 100 with height 200 has top 1000 - 300 = 700
// and bottom 1000 - 100 = 900. Edges are not clipped to the page.
RasterEdges rasterEdges(const PlacedRect& r, std::int32_t pageHeight) {
  const double x = static_cast<double>(r.x);
  const double y = static_cast<double>(r.y);
  const double h = static_cast<double>(pageHeight);
  return {x, x + static_cast<double>(r.width), h - (y + static_cast<double>(r.height)), h - y};
}

const char* inkOnPageName(InkOnPage onPage) {
  switch (onPage) {
    case InkOnPage::whole:
      return "whole";
    case InkOnPage::partly:
      return "partly";
    case InkOnPage::none:
      return "none";
  }
  return "?";
}

}  // namespace wm::tools
