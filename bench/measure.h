// Runs the commands of one tool one after another as child processes and measures them as one
// run: wall time from the first start to the last exit, and the largest peak resident set of
// any of them (what the kernel reports for each child when it is reaped).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Where a command's standard output goes.
enum class Stdout {
  discard,     // /dev/null
  raster,      // the run's raster file, after the header the harness has written
  rasterPipe,  // a pipe that the harness copies into the raster file after the header; for
               // tools that reopen their output path (a link to /dev/stdout) and would truncate
               // the raster file if it were their standard output
};

struct Command {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH when it has no slash
  Stdout out = Stdout::discard;
};

struct ToolRun {
  std::vector<Command> commands;
  std::vector<std::string> environment;  // NAME=value added to (or replacing in) the harness's own
  // When a command writes to the raster: the file, and the page size for its header.
  std::string rasterPath;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct Measurement {
  double seconds = 0;
  std::int64_t peakRssKiB = 0;
  int status = 0;       // 0, else the failing command's exit status (128 + signal when killed,
                        // 127 when it could not be started, -1 when the harness failed)
  std::string problem;  // empty when status is 0
};

// Runs `run`, sending every command's standard error to `logPath` (truncated first). A run still
// going after `timeoutSeconds` is killed and fails.
Measurement measureRun(const ToolRun& run, const std::string& logPath, double timeoutSeconds = 600);

// Runs argv and returns what it printed on standard output; empty on any failure.
std::string captureOutput(const std::vector<std::string>& argv);

}  // namespace bench
