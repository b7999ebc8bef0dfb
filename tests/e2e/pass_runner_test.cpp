// The end-to-end harness itself: which of the checkout's folders the private /tmp mounts again,
// what a test does when no private /tmp can be made, and a run that needs the checkout inside
// its private /tmp and leaves it out of what it reports.
#include "support/pass_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace wm::test {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PassRunner, FoldersUnderTmpAreTheOnesAFreshTmpWouldHide) {
  struct Case {
    const char* name;
    std::vector<fs::path> folders;
    std::vector<fs::path> kept;
    std::vector<std::string> topNames;
    bool tmpItself;
  } cases[] = {
      {"outside /tmp", {"/work/x/build", "/work/x"}, {}, {}, false},
      {"a name that only starts like /tmp", {"/tmpfoo/build", "/var/tmp/x"}, {}, {}, false},
      {"build inside source", {"/tmp/x/build", "/tmp/x"}, {"/tmp/x"}, {"x"}, false},
      {"build beside source",
       {"/tmp/b/build", "/tmp/s"},
       {"/tmp/s", "/tmp/b/build"},
       {"s", "b"},
       false},
      {"one named twice", {"/tmp/x/./build/", "/tmp/x/a/../build"}, {"/tmp/x/build"}, {"x"}, false},
      {"two under one top", {"/tmp/x/b", "/tmp/x/s"}, {"/tmp/x/b", "/tmp/x/s"}, {"x"}, false},
      {"as named and as resolved",
       {"/tmp/link/b", "/tmp/real/b"},
       {"/tmp/link/b", "/tmp/real/b"},
       {"link", "real"},
       false},
      {"the checkout is /tmp", {"/tmp/build", "/tmp/"}, {"/tmp/build"}, {"build"}, true},
      {"relative", {"tmp/x"}, {}, {}, false},
  };
  for (const Case& c : cases) {
    const FoldersUnderTmp got = foldersUnderTmp(c.folders);
    EXPECT_EQ(got.folders, c.kept) << c.name;
    EXPECT_EQ(got.topNames, c.topNames) << c.name;
    EXPECT_EQ(got.tmpItself, c.tmpItself) << c.name;
  }
}

TEST(PassRunner, WithoutAPrivateTmpTestsSkipExceptUnderCi) {
  struct Case {
    const char* reason;
    const char* ci;
    PrivateTmpAction action;
  } cases[] = {
      {"", nullptr, PrivateTmpAction::kRun},
      {"", "true", PrivateTmpAction::kRun},
      {"no namespaces here", nullptr, PrivateTmpAction::kSkip},
      {"no namespaces here", "", PrivateTmpAction::kSkip},
      {"no namespaces here", "false", PrivateTmpAction::kSkip},
      {"no namespaces here", "true", PrivateTmpAction::kFail},
      {"no namespaces here", "1", PrivateTmpAction::kFail},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.reason) + " / CI=" + (c.ci ? c.ci : "(unset)");
    const PrivateTmpDecision decision = decidePrivateTmp(c.reason, c.ci);
    EXPECT_EQ(decision.action, c.action) << label;
    if (c.action == PrivateTmpAction::kRun) {
      EXPECT_TRUE(decision.message.empty()) << label;
    } else {
      EXPECT_NE(decision.message.find(c.reason), std::string::npos) << label;
      // The message says why, and how CI treats it: as a failure, naming its setting.
      const std::string how =
          c.action == PrivateTmpAction::kFail ? std::string("CI=") + c.ci : "CI=true";
      EXPECT_NE(decision.message.find(how), std::string::npos) << label;
    }
  }
}

// Wherever the checkout lies (under /tmp too), a run reaches the program, its inputs and the
// source folder at the paths the test names, and reports only what the run itself left in /tmp.
TEST(PassRunner, CheckoutStaysReachableAndOutOfWhatTheRunLeft) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  const std::string settings = input.write("input.txt", "input");
  PassRunOptions options;
  options.prepareTmp = [](const fs::path& tmp) { std::ofstream(tmp / "planted") << "planted"; };
  options.script = "[ -x \"$WM\" ] && [ -f '" + settings +
                   "' ] && [ -d '" WM_SOURCE_DIR
                   "/examples' ] && echo reachable > \"$OUT/reach\"\n"
                   "echo left > /tmp/left && mkdir /tmp/.hidden\n"
                   "(cd /tmp && tmp_find -print | LC_ALL=C sort) > \"$OUT/listing\"\n"
                   "echo 0 > \"$OUT/status\"\n";
  const PassRun run = runWatermark({}, options);
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readText(run.work / "reach"), "reachable\n");
  EXPECT_EQ(run.names(), (std::vector<std::string>{".hidden", "left", "planted"}));
  EXPECT_EQ(readText(run.work / "listing"), ".\n./.hidden\n./left\n./planted\n");
  EXPECT_EQ(readText(run.tmp / "left"), "left\n");
}

}  // namespace
}  // namespace wm::test
