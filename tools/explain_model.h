// What watermark-explain prints: the renderer's own plan of a pass, made without any of the
// pass's side effects (nothing is written, deleted or waited for; the hand-off file is only
// looked at), and what became of the picture's pixels when the plan was prepared for drawing.
// The text and JSON outputs are two renderings of this one model.
#pragma once

#include <string>
#include <vector>

#include "driver/pass_plan.h"
#include "errors/result.h"

namespace wm::tools {

struct Explanation {
  std::vector<std::string> arguments;  // the pass's arguments, program path excluded
  PassPlan plan;
  int exitStatus = 0;           // what the pass ends with when it can write its raster file
  bool pagePrepared = false;    // the page was prepared for drawing (the pass gets that far)
  Status pixels;                // the picture's pixels: ok, or why they cannot be drawn
  bool drawsSomething = false;  // false: the page stays white (or there is none)
};

// Explains the pass that `watermark` would run for `arguments` (argv[1] onwards); the program
// path, parsed as the mode when no argument follows it, is `programPath`. `handoffPath` is the
// hand-off file looked at (never written or deleted); empty: the fixed path.
Explanation explainPass(const std::string& programPath, const std::vector<std::string>& arguments,
                        const std::string& handoffPath = {});

}  // namespace wm::tools
