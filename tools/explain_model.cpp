#include "explain_model.h"

#include <new>

#include "driver/handoff_io.h"
#include "driver/passes.h"

namespace wm::tools {

Explanation explainPass(const std::string& programPath, const std::vector<std::string>& arguments,
                        const std::string& handoffPath) {
  Explanation out;
  out.arguments = arguments;
  std::vector<const char*> argv;
  argv.push_back(programPath.c_str());
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  const PassRequest request = parseArguments(static_cast<int>(argv.size()), argv.data());

  // The hand-off file as it is now: a real pass would first wait, then read and delete it.
  PlanSeams seams;
  seams.handoffPath = handoffPath;
  out.plan = planPass(request, seams);
  out.exitStatus = exitStatusFor(out.plan.stop);
  if (!out.plan.writesRaster() || !out.plan.page.ok()) return out;

  // The step the pass takes next: the picture's pixels decoded for the page, the text's outline
  // built. Nothing is rendered.
  const Result<PreparedPage> page = preparePassPage(out.plan);
  out.pagePrepared = page.ok();
  if (!page) {
    out.pixels = page.failure();
    out.exitStatus = exitStatusFor(page.failure());
    return out;
  }
  out.pixels = page->picture;
  out.drawsSomething = !page->canvas.layers.empty();
  return out;
}

}  // namespace wm::tools
