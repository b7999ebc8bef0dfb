/*
 * Collects a filter's arguments, environment and start time into one FilterInvocation.
 */
#include "print/filter_program.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace wm {

namespace {

std::optional<std::string> environment(const char* name) {
  // An unset variable gives nothing, while one set to an empty string gives an empty value, so
  // callers can tell them apart.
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
  invocation.printer = environment("PRINTER");
  invocation.startedAt = std::time(nullptr);
  return invocation;
}

}  // namespace wm
