// Runs build/watermark end to end in a private mount namespace whose /tmp is a fresh tmpfs, so
// that tests never touch the machine's real /tmp files and can shape /tmp (planted links, a full
// disk) as they like. After the run, the private /tmp is copied out for the test to read.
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
  // program, $OUT a folder outside /tmp. Empty: run $WM with the arguments once.
  std::string script;
};

struct PassRun {
  bool ran = false;                // false: private namespaces are not available here
  int status = -1;                 // exit status of the program
  long maxRssKb = -1;              // its peak resident memory, when it could be measured
  std::filesystem::path work;      // a folder outside /tmp that lives as long as this run
  std::filesystem::path tmp;       // copy of the private /tmp after the run
  std::shared_ptr<void> owner;     // removes `work` when the last copy of this run goes

  bool exists(const std::string& name) const;
  bool isLink(const std::string& name) const;
  std::vector<std::uint8_t> bytes(const std::string& name) const;
  std::vector<std::string> names() const;  // everything left in /tmp, sorted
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

// True when this machine lets the tests make a private mount namespace.
bool privateTmpAvailable();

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
