// Fuzz target: the whole raster filter, in-process, as CUPS runs it on a queue whose PPD names a
// text and a picture settings file held in memory. The input is a raster stream (any flavour, any
// header fields), then the job's options argument, then one byte: the options' length (the
// options "picture" ask for the settings' picture, whose path is only known at run time).
// Invariants beyond "no crash, leak, hang or undefined behaviour": the status is one of the
// filter's; every message line is one line under the limit, free of control bytes; a finished job's
// output is a raster stream with as many pages as the input had.
#include "print/raster_filter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_queue.h"
#include "memory_file.h"
#include "message_checks.h"
#include "platform/cups/raster_stream.h"

namespace {

// The pages of a raster stream that read whole, up to the first damage.
std::size_t wholePages(int fd) {
  if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
  wm::Result<wm::RasterReader> reader = wm::RasterReader::open(fd);
  if (!reader || reader->empty()) return 0;
  std::size_t pages = 0;
  std::vector<std::uint8_t> line;
  for (;;) {
    wm::Result<std::optional<wm::RasterPageHeader>> next = reader->nextPage();
    if (!next || !next->has_value()) return pages;
    line.resize((*next)->bytesPerLine);
    for (std::uint64_t l = 0; l < (*next)->lines(); ++l) {
      if (!reader->readLine(line.data()).ok()) return pages;
    }
    ++pages;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The last byte is the length of the options before it; the rest is the raster.
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size - 1);
  const std::size_t optionBytes = std::min<std::size_t>(data[size - 1], bytes.size());
  const std::string_view raster = bytes.substr(0, bytes.size() - optionBytes);
  std::string options(bytes.substr(bytes.size() - optionBytes));
  if (options == "picture") options = "watermark-picture=" + wm::fuzz::queue().picture.path();
  static wm::fuzz::MemoryFile input;
  static wm::fuzz::MemoryFile output;
  input.assign(reinterpret_cast<const std::uint8_t*>(raster.data()), raster.size());
  output.assign(nullptr, 0);
  const int in = ::open(input.path().c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(output.path().c_str(), O_RDWR | O_CLOEXEC);
  if (in < 0 || out < 0) std::abort();

  wm::FilterInvocation invocation;
  invocation.args = {"1", "fuzz", "title", "1", options};
  invocation.ppdPath = wm::fuzz::queue().ppd.path();
  invocation.finalContentType = "image/pwg-raster";
  invocation.input = in;
  invocation.output = out;
  const int status = wm::runRasterFilter(invocation, wm::fuzz::checkMessageLine);
  if (status < 0 || status > 3) std::abort();
  if (status == wm::kFilterDone && wholePages(out) != wholePages(in)) std::abort();
  ::close(in);
  ::close(out);
  return 0;
}
