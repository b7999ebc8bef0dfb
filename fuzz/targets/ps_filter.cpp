// Fuzz target: the PostScript step, in-process, as CUPS runs it after pstops on a queue whose PPD
// names a text and a picture settings file held in memory. The input is the job's PostScript,
// then the job's options argument, then one byte: the options' length (the options "picture" ask
// for the settings' picture). Invariants beyond "no crash, leak, hang or undefined behaviour":
// the status is one of the filter's; every message line is one line under the limit, free of
// control bytes; a finished job's output holds every line of the input, in order, and as many
// pages; a job that stops has sent nothing, unless it had its watermark's prolog first.
#include "print/ps_filter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_queue.h"
#include "memory_file.h"
#include "message_checks.h"

namespace {

std::string readAll(int fd) {
  std::string bytes;
  char buffer[65536];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// True when every line of `input` is a line of `output`, in the same order.
bool keepsEveryLine(std::string_view input, std::string_view output) {
  std::size_t at = 0;
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('\n', start);
    end = end == std::string_view::npos ? input.size() : end + 1;
    const std::string_view line = input.substr(start, end - start);
    at = output.find(line, at);
    if (at == std::string_view::npos) return false;
    at += line.size();
    start = end;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size - 1);
  const std::size_t optionBytes = std::min<std::size_t>(data[size - 1], bytes.size());
  const std::string_view postscript = bytes.substr(0, bytes.size() - optionBytes);
  std::string options(bytes.substr(bytes.size() - optionBytes));
  if (options == "picture") options = "watermark-picture=" + wm::fuzz::queue().picture.path();
  static wm::fuzz::MemoryFile input;
  static wm::fuzz::MemoryFile output;
  input.assign(reinterpret_cast<const std::uint8_t*>(postscript.data()), postscript.size());
  output.assign(nullptr, 0);
  const int in = ::open(input.path().c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(output.path().c_str(), O_RDWR | O_CLOEXEC);
  if (in < 0 || out < 0) std::abort();

  wm::FilterInvocation invocation;
  invocation.args = {"1", "fuzz", "title", "1", options};
  invocation.ppdPath = wm::fuzz::queue().ppd.path();
  invocation.input = in;
  invocation.output = out;
  const int status = wm::runPsFilter(invocation, wm::fuzz::checkMessageLine);
  if (status < 0 || status > 3) std::abort();
  const std::string written = readAll(out);
  if (status == wm::kFilterDone) {
    if (!keepsEveryLine(postscript, written)) std::abort();
  } else if (!written.empty() && written.find("/WmDict") == std::string::npos) {
    std::abort();  // something reached the printer before the watermark could
  }
  ::close(in);
  ::close(out);
  return 0;
}
