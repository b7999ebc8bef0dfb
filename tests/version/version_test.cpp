// Every program answers --version with its name and the project's version. `watermark` answers
// only when --version is its only argument: any other argument list is the pass it always was,
// checked against the same list with a look-alike argument that nothing treats specially.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/pass_runner.h"
#include "support/temp_dir.h"
#include "watermark_version.h"

namespace wm::test {
namespace {

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs build/PROGRAM with `args`, standard input from /dev/null.
ToolRun runTool(const std::string& program, const std::vector<std::string>& args) {
  TempDir dir;
  std::string command = quoted(std::string(WM_BUILD_DIR) + "/" + program);
  for (const std::string& a : args) command += " " + quoted(a);
  command += " </dev/null >" + quoted(dir.file("out")) + " 2>" + quoted(dir.file("err"));
  ToolRun run;
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = readText(dir.file("out"));
  run.err = readText(dir.file("err"));
  return run;
}

TEST(Version, EveryToolPrintsItsNameAndTheProjectsVersion) {
  EXPECT_STRNE(kVersion, "");
  for (const char* program : {"watermark-explain", "watermark-preview", "watermark-queue"}) {
    SCOPED_TRACE(program);
    const ToolRun run = runTool(program, {"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(program) + " " + kVersion + "\n");
    EXPECT_EQ(run.err, "");
  }
}

TEST(Version, ExplainSaysThatWatermarkVersionRunsNoPass) {
  ToolRun run = runTool("watermark-explain", {"--", "--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("no pass: watermark --version prints \"watermark ") + kVersion +
                         "\" and exits with status 0\n");
  run = runTool("watermark-explain", {"--json", "--", "--version"});
  EXPECT_EQ(run.out, std::string("{\"arguments\":[\"--version\"],\"pass\":false,\"prints\":"
                                 "\"watermark ") +
                         kVersion + "\",\"exitStatus\":0}\n");
  // With any other argument, --version is the text of a pass like any other.
  run = runTool("watermark-explain", {"--", "--version", "800", "600", "/nonexistent.plist", "1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("pass: text, mode 1; raster file /tmp/watermark\n", 0), 0u) << run.out;
}

// `watermark` with `args` in a private /tmp, its standard output and error kept.
struct WatermarkRun {
  PassRun pass;
  std::string out;
  std::string err;
};

WatermarkRun runWatermarkCapturing(const std::vector<std::string>& args) {
  std::string line = "\"$WM\"";
  for (const std::string& a : args) line += " " + quoted(a);
  PassRunOptions options;
  options.script = line + " >\"$OUT/stdout\" 2>\"$OUT/stderr\"; echo $? >\"$OUT/status\"";
  WatermarkRun run;
  run.pass = runWatermark({}, options);
  run.out = readText(run.pass.work / "stdout");
  run.err = readText(run.pass.work / "stderr");
  return run;
}

TEST(Version, WatermarkAnswersOnlyWhenVersionIsItsOnlyArgument) {
  REQUIRE_PRIVATE_TMP();
  const WatermarkRun version = runWatermarkCapturing({"--version"});
  ASSERT_TRUE(version.pass.ran);
  EXPECT_EQ(version.pass.status, 0);
  EXPECT_EQ(version.out, std::string("watermark ") + kVersion + "\n");
  EXPECT_EQ(version.err, "");
  EXPECT_TRUE(version.pass.names().empty()) << "no pass runs, so nothing is written to /tmp";

  // Any other list runs the pass it ran before --version existed: the same as the list with
  // "--versioN" in its place (the same number, 0, and nothing special), byte for byte.
  const std::vector<std::vector<std::string>> cases = {
      {"--version", "--version"},                              // picture pass, mode 0
      {"CONFIDENTIAL", "--version"},                           // picture pass, mode 0
      {"--version", "800", "600", "/nonexistent.plist", "1"},  // text pass of the text --version
      {"--version", "5"},                                      // text pass without a height
  };
  for (const std::vector<std::string>& args : cases) {
    std::vector<std::string> lookAlike = args;
    for (std::string& a : lookAlike) {
      if (a == "--version") a = "--versioN";
    }
    SCOPED_TRACE(args.front() + " ... " + args.back() + ", " + std::to_string(args.size()));
    const WatermarkRun run = runWatermarkCapturing(args);
    const WatermarkRun control = runWatermarkCapturing(lookAlike);
    ASSERT_TRUE(run.pass.ran && control.pass.ran);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.pass.status, control.pass.status);
    EXPECT_EQ(run.pass.names(), control.pass.names());
    for (const std::string& name : control.pass.names()) {
      EXPECT_EQ(run.pass.bytes(name), control.pass.bytes(name)) << name;
    }
  }
  // The look-alike alone is a pass: a picture pass of mode 0 whose picture, a file named
  // "--versioN", cannot be opened (status 1).
  const WatermarkRun lookAlike = runWatermarkCapturing({"--versioN"});
  EXPECT_EQ(lookAlike.out, "");
  EXPECT_EQ(lookAlike.pass.status, 1);
  // And the text pass above wrote its page.
  const WatermarkRun text = runWatermarkCapturing(cases[2]);
  EXPECT_EQ(text.pass.status, 0);
  EXPECT_EQ(text.pass.names(), std::vector<std::string>{"watermark"});
}

}  // namespace
}  // namespace wm::test
