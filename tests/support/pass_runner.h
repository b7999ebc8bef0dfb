// Runs build/watermark end to end in a private mount namespace whose /tmp is a fresh tmpfs, so
// that tests never touch the machine's real /tmp files and can shape /tmp (planted links, a full
// disk) as they like. After the run, the private /tmp is copied out for the test to read. Works
// wherever the checkout lies: when it is under /tmp, the namespace mounts it again at its own path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wm::test {

struct PassRunOptions {
  std::string tmpfsSize = "256m";  // size of the private /tmp
  // Fills the private /tmp before the run (files, links, folders); given the folder whose
  // content is copied there.
  std::function<void(const std::filesystem::path& tmp)> prepareTmp;
  // Shell lines run inside the namespace instead of the single program run; $WM is the
  // program, $OUT a folder outside /tmp, and `tmp_find ARGS...` runs `find . ARGS...` from /tmp
  // leaving out the checkout mounted again there. Empty: run $WM with the arguments once.
  std::string script;
};

struct PassRun {
  bool ran = false;             // false: no private /tmp here, or the namespace could not be set up
  int status = -1;              // exit status of the program
  long maxRssKb = -1;           // its peak resident memory, when it could be measured
  std::filesystem::path work;   // a folder outside /tmp that lives as long as this run
  std::filesystem::path tmp;    // copy of the private /tmp after the run
  std::shared_ptr<void> owner;  // removes `work` when the last copy of this run goes

  bool exists(const std::string& name) const;
  bool isLink(const std::string& name) const;
  std::vector<std::uint8_t> bytes(const std::string& name) const;
  std::vector<std::string> names() const;  // everything the run left in /tmp, sorted
};

// A folder for a test's input files (settings, pictures) outside /tmp, so that the program in
// its namespace can read them. Removed by ~InputDir.
class InputDir {
 public:
  InputDir();
  ~InputDir();
  InputDir(const InputDir&) = delete;
  InputDir& operator=(const InputDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string write(const std::string& name, const std::string& bytes) const;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// --- Whether a run can have its private /tmp, and what a test does when it cannot ---------------

// Why this machine cannot give a run its private /tmp, or empty when it can. Setting the
// environment variable WM_TEST_NO_PRIVATE_TMP=1 makes the tests behave as on a machine without
// private mount namespaces, to see the skip (or, with CI=true, the failure) for real.
const std::string& privateTmpUnavailableReason();

// True when this machine lets the tests make a private mount namespace.
bool privateTmpAvailable();

enum class PrivateTmpAction { kRun, kSkip, kFail };
struct PrivateTmpDecision {
  PrivateTmpAction action = PrivateTmpAction::kRun;
  std::string message;  // why a test skips or fails; empty when it runs
};

// The one policy for tests that need a private /tmp: run when one can be made; otherwise skip
// with the reason on a developer's machine, and fail under CI (`ci`, the value of the CI
// environment variable, is "true" or "1"), so that a green CI never hides a test that did not run.
PrivateTmpDecision decidePrivateTmp(const std::string& unavailableReason, const char* ci);

// The policy for this machine and this environment.
PrivateTmpDecision decidePrivateTmp();

// Opens a GoogleTest test body that needs a private /tmp: skips or fails it as decidePrivateTmp
// says.
#define REQUIRE_PRIVATE_TMP()                                                         \
  do {                                                                                \
    const ::wm::test::PrivateTmpDecision wmDecision = ::wm::test::decidePrivateTmp(); \
    if (wmDecision.action == ::wm::test::PrivateTmpAction::kFail) {                   \
      FAIL() << wmDecision.message;                                                   \
    }                                                                                 \
    if (wmDecision.action == ::wm::test::PrivateTmpAction::kSkip) {                   \
      GTEST_SKIP() << wmDecision.message;                                             \
    }                                                                                 \
  } while (false)

// --- The checkout inside the private /tmp ------------------------------------------------------

// Of `folders` (absolute), those that a fresh tmpfs over /tmp would hide: the ones under /tmp,
// lexically normal, outermost first and without any folder nested in another one; `topNames`
// are their first components below /tmp, each once. `tmpItself` is set when a folder is /tmp
// itself, which no private /tmp can leave in place.
struct FoldersUnderTmp {
  std::vector<std::filesystem::path> folders;
  std::vector<std::string> topNames;
  bool tmpItself = false;
};
FoldersUnderTmp foldersUnderTmp(const std::vector<std::filesystem::path>& folders);

// This checkout's build and source folders (as named and as resolved) that lie under /tmp: the
// private /tmp mounts each again at its own path, and its top-level entry in /tmp is never part
// of what a run left there (never copied out, never listed).
const FoldersUnderTmp& checkoutUnderTmp();

PassRun runWatermark(const std::vector<std::string>& args, const PassRunOptions& options = {});

// The raster file format's parts.
struct Raster {
  bool valid = false;  // the length matches the header
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t at(std::int32_t row, std::int32_t col) const {
    return pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(col)];
  }
};
Raster parseRaster(const std::vector<std::uint8_t>& bytes);

}  // namespace wm::test
