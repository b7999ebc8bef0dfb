// The explanation of a pass written out: as a few plain lines for people, and as one JSON object
// for programs and tests.
#pragma once

#include <string>

#include "explain_json.h"
#include "explain_pass.h"

namespace wm::tools {

// Plain lines, each ending in a line end.
std::string explanationText(const PassExplanation& pass);

// The same facts as one JSON object.
Json explanationJson(const PassExplanation& pass);

}  // namespace wm::tools
