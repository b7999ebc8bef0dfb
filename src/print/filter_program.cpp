#include "print/filter_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

namespace wm {

namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

FilterInvocation filterInvocationOf(int argc, char** argv) {
  FilterInvocation invocation;
  for (int i = 1; i < argc; ++i) invocation.args.emplace_back(argv[i]);
  invocation.ppdPath = environment("PPD");
  invocation.finalContentType = environment("FINAL_CONTENT_TYPE");
  return invocation;
}

void writeFilterMessage(MessageLevel level, std::string_view text) {
  const std::string line = messageLine(level, text);
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t put = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace wm
