// raster-watch STOP FILE [REFERENCE...]: reads FILE over and over, each time through one open,
// until the file STOP exists, and checks every version it reads: a whole raster file (length equal
// to what its header says) and, when references are given, byte for byte one of them. Prints the
// number of reads and of bad reads; exits 1 when any read was bad or none could be made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> readOnce(const char* path, bool& exists) {
  std::vector<std::uint8_t> bytes;
  const int fd = ::open(path, O_RDONLY);
  exists = fd >= 0;
  if (fd < 0) return bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

std::int64_t field(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
      static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24);
}

bool whole(const std::vector<std::uint8_t>& b) {
  if (b.size() < 12) return false;
  const std::int64_t w = field(b, 0);
  const std::int64_t h = field(b, 4);
  if (field(b, 8) != w || w < 0 || h < 0) return false;
  return static_cast<std::int64_t>(b.size()) == 12 + w * h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::vector<std::vector<std::uint8_t>> references;
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    references.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  long reads = 0;
  long bad = 0;
  for (bool last = false; !last;) {
    last = ::access(argv[1], F_OK) == 0;
    bool exists = false;
    const std::vector<std::uint8_t> bytes = readOnce(argv[2], exists);
    if (!exists) continue;
    ++reads;
    bool ok = whole(bytes);
    if (ok && !references.empty()) {
      ok = false;
      for (const auto& r : references) ok = ok || r == bytes;
    }
    if (!ok) ++bad;
  }
  std::printf("reads %ld bad %ld\n", reads, bad);
  return (bad == 0 && reads > 0) ? 0 : 1;
}
