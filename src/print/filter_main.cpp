// rastertowatermark: the CUPS filter that draws the job's watermark into each printed page.
// Called by CUPS as: rastertowatermark job-id user title copies options [file]
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "print/print_filter.h"

namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void writeLine(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(2, text.data() + done, text.size() - done);
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A closed output is reported as a write error rather than ending the filter silently.
  std::signal(SIGPIPE, SIG_IGN);
  wm::FilterInvocation invocation;
  for (int i = 1; i < argc; ++i) invocation.args.emplace_back(argv[i]);
  invocation.ppdPath = environment("PPD");
  invocation.finalContentType = environment("FINAL_CONTENT_TYPE");
  return wm::runPrintFilter(invocation, writeLine);
}
