// watermark-explain says the exit status the pass ends with when the picture's pixels do not fit
// in memory: status 2, as the pass itself (both prepare the page through the same function).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "driver/exit_status.h"
#include "explain_model.h"
#include "support/picture_bytes.h"
#include "support/temp_dir.h"

namespace wm {
namespace {

TEST(ExplainMemory, PixelsThatDoNotFitAreStatusTwoAsInThePass) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap allows";
#endif
  test::TempDir dir;
  const std::string picture = dir.file("big.bmp");
  // 12000 x 12000 gray pixels: 144 MB decoded, from a small run-length file.
  test::writeBytes(picture, test::rleBmp(12000, 12000, 0));
  const std::string settings = dir.file("pictures.plist");
  test::writeBytes(settings, test::settingsXml({{picture, {"100", "0", "0", "0"}}}));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit {};
    ::getrlimit(RLIMIT_AS, &limit);
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    limit.rlim_cur = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + (48u << 20);
    ::setrlimit(RLIMIT_AS, &limit);
    const tools::Explanation e = tools::explainPass(
        "watermark", {picture, "12240", "12250", settings, "2"}, dir.file("no-handoff"));
    std::_Exit(e.exitStatus);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kExitNotWritten);
}

}  // namespace
}  // namespace wm
