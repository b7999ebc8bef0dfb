/*
 * Settles a whole pass before anything is drawn. planPage runs first because both branches build
 * on it: planText gives up when plan.stop is already set, and planPicture takes its width and
 * height from the plan. Each branch then adds its settings lookup and drawing plan, and a failure
 * that must end the pass is left in plan.stop for the caller to act on.
 */
#include "driver/pass_plan.h"

#include <algorithm>
#include <utility>

#include "driver/handoff_io.h"

namespace wm {

namespace {

// Negative picture sides become 0, so 600 by -5 is planned as 600 by 0; text sides stay as
// requested, so that a bad one is refused.
void planPage(PassPlan& plan) {
  const PassRequest& request = plan.request;
  const bool text = request.kind == PassKind::text;
  plan.width = text ? request.canvasWidth : std::max(request.canvasWidth, 0);
  plan.height = text ? request.canvasHeight : std::max(request.canvasHeight, 0);
  // Only the outcome is kept; the canvas itself is released on return.
  const Result<GrayCanvas> page = createGrayCanvas(plan.width, plan.height);
  plan.page = page ? Status() : Status(page.failure());
  // A page too large ends every pass; a text pass without a page ends too (a picture pass then
  // writes the header alone).
  if (!plan.page && (plan.page.error() == Error::pageTooLarge || text)) plan.stop = plan.page;
}

SettingsLookup lookUp(const std::string& path, const std::string& key, EntryKind kind) {
  SettingsLookup lookup;
  lookup.read = true;
  lookup.path = path;
  lookup.file = loadSettingsFile(path);
  lookup.key = key;
  EntryLookup found = lookUpEntry(lookup.file, key, kind);
  lookup.why = found.why;
  // Copied, so the plan owns its entry and does not depend on the pointer.
  if (found.entry != nullptr) lookup.entry = *found.entry;
  lookup.similarKeys = std::move(found.similarKeys);
  return lookup;
}

void planText(PassPlan& plan) {
  // A text pass without a page ends before it reads its settings.
  if (!plan.stop.ok()) return;
  const std::string text = plan.request.subject.value_or("");
  plan.settings = lookUp(settingsPathOf(plan.request), text, EntryKind::text);
  // plan.stop stays ok here, so a text without an entry still yields a raster file, with no text
  // on it.
  if (!plan.settings.entry) return;
  plan.text =
      planTextWatermark(static_cast<float>(plan.request.canvasWidth),
                        static_cast<float>(plan.request.canvasHeight), text, *plan.settings.entry);
}

// Runs even when planPage has set plan.stop, since runWatermarkPass delivers the hand-off before
// it looks at the stop.
void planPicture(PassPlan& plan, const PlanSeams& seams) {
  const std::string path = plan.request.subject.value_or("");
  HandoffPlan& handoff = plan.handoff.emplace();
  handoff.path = seams.handoffPath.empty() ? std::string(kHandoffPath) : seams.handoffPath;
  if (plan.request.mode == 2) {
    plan.settings = lookUp(settingsPathOf(plan.request), path, EntryKind::picture);
    handoff.decision = decideFromSettings(plan.settings.file, path);
    if (handoff.decision.source == PlacementSource::settingsEntry) {
      handoff.toWrite = formatHandoff(handoff.decision.placement);
    }
  } else {
    plan.settings.path = settingsPathOf(plan.request);
    plan.settings.key = path;
    // Only a record: runWatermarkPass has done the waiting before it plans.
    handoff.waitsFirst = true;
    const Result<std::string> bytes = seams.readHandoff
                                          ? seams.readHandoff(handoff.path)
                                          : readHandoffFile(handoff.path, kHandoffBytes);
    // Set even when reading failed, and this is what makes deliverHandoff remove the path.
    handoff.read = readingOfHandoff(bytes);
    handoff.decision = decideFromHandoff(*handoff.read);
  }

  plan.picture = planPictureWatermark(plan.width, plan.height, path, handoff.decision.placement);
  // A picture that cannot be described ends the pass before its page is made.
  if (!plan.picture->description.status.ok()) plan.stop = plan.picture->description.status;
}

}  // namespace

std::string settingsPathOf(const PassRequest& request) {
  if (request.settingsPath) return *request.settingsPath;
  return request.kind == PassKind::text ? kDriverTextSettingsPath : kDriverPictureSettingsPath;
}

PassPlan planPass(const PassRequest& request, const PlanSeams& seams) {
  PassPlan plan;
  plan.request = request;
  planPage(plan);
  if (request.kind == PassKind::text) {
    planText(plan);
  } else {
    planPicture(plan, seams);
  }
  return plan;
}

}  // namespace wm
