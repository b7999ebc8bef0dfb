// Runs build/watermark-explain and then build/watermark with the same arguments in one private
// /tmp, so that a test can hold what the explanation said against what the pass then did.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/pass_runner.h"
#include "tools/json_reader.h"

namespace wm::test {

struct ExplainOptions {
  bool json = true;     // --json, else plain lines
  bool runPass = true;  // run the real pass after the explanation
  std::string before;   // shell lines run first ($WM is the renderer)
  std::function<void(const std::filesystem::path& tmp)> prepareTmp;
};

// Removes a folder and everything in it when it goes; moving hands the folder on.
class RemovedAtEnd {
 public:
  RemovedAtEnd() = default;
  explicit RemovedAtEnd(std::filesystem::path path) : path_(std::move(path)) {}
  RemovedAtEnd(RemovedAtEnd&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  RemovedAtEnd& operator=(RemovedAtEnd&& other) noexcept {
    std::swap(path_, other.path_);
    return *this;
  }
  RemovedAtEnd(const RemovedAtEnd&) = delete;
  RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;
  ~RemovedAtEnd() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::filesystem::path path_;
};

struct ExplainedRun {
  bool ran = false;  // false: private namespaces are not available here
  int explainStatus = -1;
  std::string output;  // what the explain tool printed on standard output
  std::string errors;  // ... and on standard error
  JsonValue json;      // `output` read as JSON (null when it is not JSON)
  bool jsonValid = false;
  std::string tmpBefore;  // listing with checksums of /tmp just before the explanation
  std::string tmpAfter;   // ... and just after it
  PassRun pass;           // the real pass (its status is -1 when it did not run)
  RemovedAtEnd work;      // the run's folder (rasters of whole pages) goes with the result
};

ExplainedRun explainThenRun(const std::vector<std::string>& args,
                            const ExplainOptions& options = {});

// A 24-bit BMP of width x height whose pixel (row from the top, column) is gray(row, col). With
// `profile`, the 124-byte header embeds those bytes as its colour profile.
std::string grayBmp(std::int32_t width, std::int32_t height,
                    const std::function<std::uint8_t(std::int32_t, std::int32_t)>& gray,
                    const std::string& profile = {});

// A settings property list in XML form: each key with its array of strings.
std::string settingsPlist(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& entries);

// The smallest box holding every raster pixel darker than `below` (edges: right and bottom are
// one past the last inked column and row). Empty when nothing is inked.
struct InkBox {
  bool empty = true;
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::uint8_t darkest = 255;
};
InkBox inkBox(const Raster& raster, std::uint8_t below = 255);

}  // namespace wm::test
