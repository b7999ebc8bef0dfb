// What every fuzz target that runs a filter's start checks of its messages: one line each, under
// the limit, free of control bytes, whatever outside text went into it.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "print/message_text.h"

namespace wm::fuzz {

inline void checkMessageLine(MessageLevel level, std::string_view text) {
  const std::string line = messageLine(level, text);
  if (line.size() > kMessageLineBytes + 1 || line.back() != '\n') std::abort();
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7F) std::abort();
  }
}

}  // namespace wm::fuzz
