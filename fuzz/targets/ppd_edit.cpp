// Fuzz target: watermark-queue's PPD edit on any text. The input is a PPD, then (after a zero
// byte) settings keys separated by zero bytes; a first key of "!" asks for a required watermark.
// Enabling either refuses, or gives a PPD that disabling turns back into the input (into the input
// free of earlier watermark edits, when it had some); enabling again changes nothing; every
// document type reaches the printer of the result through a watermark step, one step and of one
// kind (the raster step or the PDF step) for the whole queue, but PostScript's own step on a
// PostScript printer whose watermark is not required; no line is longer than libcups reads.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "filter_steps.h"
#include "libcups_leaks.h"
#include "ppd_text.h"
#include "ppd_watermark.h"
#include "step_routes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = input.find('\0');
  const std::string ppd(input.substr(0, zero));
  wm::queue::EnableRequest request;
  request.pictureKeys = {"/srv/logos/company.png"};
  if (zero == std::string_view::npos) {
    request.textKeys = {"CONFIDENTIAL",
                        "\xC3\x9C"
                        "ber/Draft: <1>"};
  } else {
    std::string_view rest = input.substr(zero + 1);
    while (!rest.empty()) {
      const std::size_t end = rest.find('\0');
      request.textKeys.emplace_back(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (!request.textKeys.empty() && request.textKeys.front() == "!") {
      request.require = true;
      request.textKeys.erase(request.textKeys.begin());
    }
  }

  const wm::Result<wm::queue::EnableResult> once = wm::queue::enableWatermark(ppd, request);
  const wm::Result<std::string> base = wm::queue::removeWatermark(ppd);
  if (!once.ok()) return 0;  // refusing is always allowed
  if (!base.ok()) std::abort();
  if (!wm::queue::hasWatermarkEdits(ppd) && *base != ppd) std::abort();

  const wm::Result<std::string> back = wm::queue::removeWatermark(once->ppd);
  if (!back.ok() || *back != *base) std::abort();
  const wm::Result<wm::queue::EnableResult> twice = wm::queue::enableWatermark(once->ppd, request);
  if (!twice.ok() || twice->ppd != once->ppd) std::abort();

  const wm::queue::PpdText text = wm::queue::readPpdText(once->ppd);
  if (wm::queue::unwatermarkedRoute(text)) std::abort();
  if (wm::queue::twoStepRoute(text)) std::abort();
  // Every way ends in a type that only a watermark step delivers, and the steps are of one kind,
  // but for the PostScript step that a PostScript printer's PostScript takes beside the PDF step
  // where the watermark is not required.
  const std::vector<wm::queue::StepPlace> places = wm::queue::stepPlaces(text);
  if (places.empty()) std::abort();
  std::set<wm::queue::WatermarkStep> kinds;
  for (const wm::queue::StepPlace& p : places) kinds.insert(p.step);
  if (kinds.erase(wm::queue::WatermarkStep::postscript) > 0 &&
      (request.require || kinds != std::set{wm::queue::WatermarkStep::pdf})) {
    std::abort();
  }
  if (kinds.size() != 1) std::abort();
  if (text.unterminatedQuote || text.overlongLine || text.readingStops) std::abort();
  if (!once->state.enabled || once->state.damaged || once->state.required != request.require) {
    std::abort();
  }
  return 0;
}
