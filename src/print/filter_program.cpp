#include "print/filter_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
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

namespace {

void writeWhole(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace

void writeFilterMessage(MessageLevel level, std::string_view text) {
  try {
    writeWhole(messageLine(level, text));
  } catch (const std::bad_alloc&) {
    // No memory for the line: a fixed one says so rather than nothing.
    writeWhole(level == MessageLevel::error ? "ERROR: Out of memory (a message was lost)\n"
                                            : "DEBUG: Out of memory (a message was lost)\n");
  }
}

}  // namespace wm
