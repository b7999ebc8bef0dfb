#include "measure.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace bench {
namespace {

using test::TempFolder;

ToolRun shellRun(const TempFolder& folder, const std::vector<std::string>& scripts, Stdout last) {
  ToolRun run;
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    run.commands.push_back(
        {{"/bin/sh", "-c", scripts[i]}, i + 1 == scripts.size() ? last : Stdout::discard});
  }
  run.rasterPath = folder.file("out.raw");
  run.width = 2;
  run.height = 1;
  return run;
}

class RasterOutput : public testing::TestWithParam<Stdout> {};

// The header comes first, then exactly what the last command printed; what earlier commands
// print is discarded. A file left from an earlier run is truncated.
TEST_P(RasterOutput, HeaderThenLastCommandsOutput) {
  TempFolder folder;
  test::writeBytes(folder.file("out.raw"), std::vector<unsigned char>(100, 7));
  const ToolRun run = shellRun(folder, {"printf noise", "printf '\\001\\377'"}, GetParam());
  const Measurement m = measureRun(run, folder.file("log"));
  ASSERT_EQ(m.status, 0) << m.problem;
  EXPECT_EQ(test::readBytes(folder.file("out.raw")), test::rasterBytes(2, 1, {0x01, 0xFF}));
  EXPECT_GT(m.peakRssKiB, 0);
  EXPECT_GE(m.seconds, 0.0);
}

INSTANTIATE_TEST_SUITE_P(DirectAndPiped, RasterOutput,
                         testing::Values(Stdout::raster, Stdout::rasterPipe));

// A tool that reopens its output path (here /dev/stdout) keeps the header only through the pipe.
TEST(Measure, PipeKeepsHeaderForToolsThatReopenTheirOutput) {
  TempFolder folder;
  const ToolRun run = shellRun(folder, {"printf 'AB' > /dev/stdout"}, Stdout::rasterPipe);
  ASSERT_EQ(measureRun(run, folder.file("log")).status, 0);
  EXPECT_EQ(test::readBytes(folder.file("out.raw")), test::rasterBytes(2, 1, {'A', 'B'}));
}

TEST(Measure, StopsAtTheFirstFailingCommand) {
  TempFolder folder;
  const ToolRun run = shellRun(folder, {"echo first >&2; exit 3", "touch ran"}, Stdout::discard);
  const Measurement m = measureRun(run, folder.file("log"));
  EXPECT_EQ(m.status, 3);
  EXPECT_NE(m.problem.find("exit status 3"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder.file("ran")));
  EXPECT_EQ(test::readBytes(folder.file("log")),
            (std::vector<unsigned char>{'f', 'i', 'r', 's', 't', '\n'}));
}

TEST(Measure, KilledAndMissingProgramsHaveTheirOwnStatus) {
  TempFolder folder;
  EXPECT_EQ(
      measureRun(shellRun(folder, {"kill -9 $$"}, Stdout::discard), folder.file("log")).status,
      128 + 9);
  ToolRun missing;
  missing.commands.push_back({{folder.file("no-such-program")}});
  EXPECT_EQ(measureRun(missing, folder.file("log")).status, 127);
}

// Peak memory is the largest of the commands, not the last one's.
TEST(Measure, PeakMemoryIsTheLargestCommand) {
  TempFolder folder;
  ToolRun small = shellRun(folder, {"true"}, Stdout::discard);
  const auto smallPeak = measureRun(small, folder.file("log")).peakRssKiB;
  // About 64 MiB touched by the first command.
  ToolRun run = shellRun(folder,
                         {"head -c 67108864 /dev/zero | tail -c 1 >/dev/null; "
                          "x=$(head -c 67108864 /dev/zero | tr '\\0' a); true",
                          "true"},
                         Stdout::discard);
  const Measurement m = measureRun(run, folder.file("log"));
  ASSERT_EQ(m.status, 0) << m.problem;
  EXPECT_GT(m.peakRssKiB, smallPeak + 32 * 1024);
}

// A run past its time is killed, also while the harness is copying its pipe.
TEST(Measure, RunsPastTheirTimeAreKilled) {
  TempFolder folder;
  for (const Stdout out : {Stdout::discard, Stdout::rasterPipe}) {
    const Measurement m =
        measureRun(shellRun(folder, {"printf ab; exec sleep 30"}, out), folder.file("log"), 0.5);
    EXPECT_EQ(m.status, 128 + 9);
    EXPECT_NE(m.problem.find("killed after 0.5 s"), std::string::npos) << m.problem;
  }
}

TEST(Measure, EnvironmentIsAddedForTheTool) {
  TempFolder folder;
  ToolRun run = shellRun(folder, {"printf \"$WM_BENCH_PROBE\""}, Stdout::raster);
  run.environment = {"WM_BENCH_PROBE=xy"};
  ASSERT_EQ(measureRun(run, folder.file("log")).status, 0);
  EXPECT_EQ(test::readBytes(folder.file("out.raw")), test::rasterBytes(2, 1, {'x', 'y'}));
}

TEST(CaptureOutput, GivesStdoutOrNothingOnFailure) {
  EXPECT_EQ(captureOutput({"/bin/sh", "-c", "printf 4960"}), "4960");
  EXPECT_EQ(captureOutput({"/bin/sh", "-c", "printf 12; exit 1"}), "");
}

}  // namespace
}  // namespace bench
