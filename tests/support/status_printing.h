// How tests print the error vocabulary's values when an expectation fails: the code's plain
// name, and the detail when there is one.
#pragma once

#include <ostream>

#include "errors/result.h"

namespace wm {

inline void PrintTo(const Status& status, std::ostream* out) {
  if (status.ok()) {
    *out << "ok";
    return;
  }
  *out << errorName(status.error());
  if (!status.failure().detail.empty()) *out << " (" << status.failure().detail << ")";
}

inline void PrintTo(Error error, std::ostream* out) { *out << errorName(error); }

}  // namespace wm
