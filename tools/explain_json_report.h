// The explanation of a pass as one JSON object, for programs and tests.
#pragma once

#include "explain_json.h"
#include "explain_model.h"

namespace wm::tools {

// The same facts as the plain lines, as one JSON object.
Json explanationJson(const Explanation& explanation);

}  // namespace wm::tools
