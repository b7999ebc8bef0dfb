// Fuzz target: the command line. The input is split at zero bytes into an argument vector; the
// decoded request must satisfy the pass rules whatever the arguments.
#include "driver/arguments.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size && args.size() < 16; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  const wm::PassRequest r = wm::parseArguments(static_cast<int>(argv.size()), argv.data());
  if (r.mode != wm::parseDecimal(args.back())) std::abort();
  if ((r.kind == wm::PassKind::text) != (r.mode > 0 && r.mode % 2 == 1)) std::abort();
  if (r.rasterPath != ((r.mode == 1 || r.mode == 2) ? "/tmp/watermark" : "/tmp/watermark_r")) {
    std::abort();
  }
  if (r.kind == wm::PassKind::picture && !r.hasWidth && r.canvasWidth != 0) std::abort();
  return 0;
}
