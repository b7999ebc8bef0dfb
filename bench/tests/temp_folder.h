// A private temporary folder for one test, removed with everything in it when the test ends.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench::test {

// Owns the folder on disk, so paths from file() are good only while the object lives.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "wm-bench-test.XXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself, so path_ may be set only after the call. On
    // failure path_ stays empty.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  // A copy would delete the folder while the other object still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, as a destructor must not throw. An
    // empty path_ means no folder was made.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A file that cannot be opened reads as empty, just like one of zero bytes.
inline std::vector<unsigned char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening this way creates the file or truncates an old one, so no earlier bytes remain.
inline void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Header for width x height (each below 256) followed by the given pixels.
inline std::vector<unsigned char> rasterBytes(std::int32_t width, std::int32_t height,
                                              const std::vector<unsigned char>& pixels) {
  std::vector<unsigned char> out(12 + pixels.size(), 0);
  out[0] = out[8] = static_cast<unsigned char>(width);
  out[4] = static_cast<unsigned char>(height);
  std::copy(pixels.begin(), pixels.end(), out.begin() + 12);
  return out;
}

}  // namespace bench::test
