// The lines of a program's messages that start with a prefix ("ERROR:", "PAGE:", ...).
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace wm::test {

inline std::vector<std::string> linesStartingWith(const std::string& text,
                                                  const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

}  // namespace wm::test
