#include "support/pass_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace wm::test {

namespace fs = std::filesystem;

namespace {

fs::path makeWorkDir(const std::string& prefix) {
  const fs::path root = fs::path(WM_BUILD_DIR) / "test-work";
  fs::create_directories(root);
  std::string pattern = (root / (prefix + "-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) return {};
  return fs::path(name.data());
}

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

int runShell(const std::string& command) {
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace

InputDir::InputDir() : path_(makeWorkDir("input")) {}

InputDir::~InputDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string InputDir::write(const std::string& name, const std::string& bytes) const {
  const std::string path = file(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

bool privateTmpAvailable() {
  static const bool available =
      runShell("unshare --mount sh -c 'mount -t tmpfs -o size=1m tmpfs /tmp' >/dev/null 2>&1") == 0;
  return available;
}

PassRun runWatermark(const std::vector<std::string>& args, const PassRunOptions& options) {
  PassRun run;
  if (!privateTmpAvailable()) return run;
  run.work = makeWorkDir("run");
  run.owner = std::shared_ptr<void>(nullptr, [work = run.work](void*) {
    std::error_code ignored;
    fs::remove_all(work, ignored);
  });
  const fs::path pre = run.work / "pre";
  run.tmp = run.work / "tmp";
  fs::create_directories(pre);
  fs::create_directories(run.tmp);
  if (options.prepareTmp) options.prepareTmp(pre);

  std::ostringstream inner;
  inner << "mount -t tmpfs -o size=" << options.tmpfsSize << " tmpfs /tmp || exit 99\n"
        << "cp -a \"$OUT/pre/.\" /tmp/ || exit 98\n";
  if (options.script.empty()) {
    inner << "if [ -x /usr/bin/time ]; then set -- /usr/bin/time -f %M -o \"$OUT/rss\"; else set --; fi\n"
          << "\"$@\" \"$WM\"";
    for (const std::string& a : args) inner << ' ' << quote(a);
    inner << "\necho $? > \"$OUT/status\"\n";
  } else {
    inner << options.script << "\n";
  }
  inner << "cp -a /tmp/. \"$OUT/tmp/\"\n";

  const std::string command = "WM=" + quote(std::string(WM_BUILD_DIR) + "/watermark") +
                              " OUT=" + quote(run.work.string()) +
                              " unshare --mount --propagation private sh -c " +
                              quote(inner.str()) + " </dev/null";
  if (runShell(command) != 0) return run;
  run.ran = true;
  std::ifstream status(run.work / "status");
  if (!(status >> run.status)) run.status = -1;
  std::ifstream rss(run.work / "rss");
  if (!(rss >> run.maxRssKb)) run.maxRssKb = -1;
  return run;
}

bool PassRun::exists(const std::string& name) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(tmp / name, ec));
}

bool PassRun::isLink(const std::string& name) const { return fs::is_symlink(tmp / name); }

std::vector<std::uint8_t> PassRun::bytes(const std::string& name) const {
  std::ifstream in(tmp / name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> PassRun::names() const {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(tmp)) out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

Raster parseRaster(const std::vector<std::uint8_t>& bytes) {
  Raster r;
  if (bytes.size() < 12) return r;
  auto field = [&bytes](std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[at]) |
                                     static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                                     static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                                     static_cast<std::uint32_t>(bytes[at + 3]) << 24);
  };
  r.width = field(0);
  r.height = field(4);
  r.stride = field(8);
  const std::int64_t pixels = std::int64_t{std::max(r.width, 0)} * std::max(r.height, 0);
  r.valid = r.stride == r.width && static_cast<std::int64_t>(bytes.size()) == 12 + pixels;
  if (r.valid) r.pixels.assign(bytes.begin() + 12, bytes.end());
  return r;
}

}  // namespace wm::test
