// The explanation of a pass as a few plain lines, for people.
#pragma once

#include <string>

#include "explain_model.h"

namespace wm::tools {

// Plain lines, each ending in a line end.
std::string explanationText(const Explanation& explanation);

}  // namespace wm::tools
