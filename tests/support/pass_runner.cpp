/*
 * Builds a shell script, runs it under `unshare` and reads the results back from a work folder in
 * the build tree. runWatermark checks privateTmpAvailable, then joins privateTmpPrologue, the
 * program or the caller's script, and copyOutEpilogue into that script. Results pass through
 * files: `pre` goes in, `tmp`, `status` and `rss` come out, and PassRun's methods read the copy in
 * `tmp`. The checkout's folder list is computed once per process, so the mounts, `tmp_find` and
 * the copy-out agree on what belongs to the checkout.
 */
#include "support/pass_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "canvas/raster_header.h"

namespace wm::test {

namespace fs = std::filesystem;

namespace {

// The folder sits in the build tree, which the prologue mounts again when it lies under /tmp, so
// the namespace can still reach it. Returns an empty path when mkdtemp fails.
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
      // Nothing can be escaped inside single quotes, so close them, add an escaped quote and
      // reopen: `it's` becomes `'it'\''s'`.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

int runShell(const std::string& command) {
  // std::system returns a wait status, not an exit code; a shell that did not exit normally gives
  // -1.
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A name as a `find -path` pattern that matches only itself.
std::string literalPattern(const std::string& name) {
  std::string out;
  for (const char c : name) {
    if (c == '\\' || c == '*' || c == '?' || c == '[') out += '\\';
    out += c;
  }
  return out;
}

// Shell lines that give the namespace its private /tmp. The checkout's folders under /tmp are
// opened before the tmpfs hides them and mounted again at their own paths from those descriptors
// (`--no-canonicalize`, or mount would resolve /proc/self/fd/N to the hidden path's name), so
// the program, its inputs and $OUT stay where the test named them. Then `tmp_find` is defined.
std::string privateTmpPrologue(const std::string& tmpfsSize) {
  const FoldersUnderTmp& checkout = checkoutUnderTmp();
  std::ostringstream out;
  // One descriptor per folder, from 3 up: at most four folders (two, as named and as resolved).
  const auto fd = [](std::size_t index) { return 3 + index; };
  for (std::size_t i = 0; i < checkout.folders.size(); ++i) {
    out << "exec " << fd(i) << "<" << quote(checkout.folders[i].string()) << " || exit 97\n";
  }
  out << "mount -t tmpfs -o size=" << tmpfsSize << " tmpfs /tmp || exit 99\n";
  for (std::size_t i = 0; i < checkout.folders.size(); ++i) {
    const std::string folder = quote(checkout.folders[i].string());
    // The fresh tmpfs is empty, so the mount point has to be made first. Closing the descriptor
    // afterwards keeps the program from inheriting it.
    out << "mkdir -p " << folder << " && mount --no-canonicalize --bind /proc/self/fd/" << fd(i)
        << " " << folder << " || exit 97\n"
        << "exec " << fd(i) << "<&-\n";
  }
  // With `wm` as the one top name this gives `find . \( -path './wm' \) -prune -o "$@"`: the
  // checkout matches the left side, so the caller's expression is not evaluated for it.
  out << "tmp_find() { find .";
  if (!checkout.topNames.empty()) {
    out << " \\(";
    const char* separator = "";
    for (const std::string& top : checkout.topNames) {
      out << separator << " -path " << quote("./" + literalPattern(top));
      separator = " -o";
    }
    out << " \\) -prune -o";
  }
  out << " \"$@\"; }\n";
  return out.str();
}

// Shell lines that copy what the run left in /tmp to $OUT/tmp, all but the checkout.
std::string copyOutEpilogue() {
  std::ostringstream out;
  // The three globs cover plain names, dot names and names starting with two dots, without
  // matching `.` or `..`. A glob without a match stays as literal text, which the existence test
  // drops; `-L` keeps dangling links, for which `-e` is false.
  out << "copied=0\n"
      << "for entry in /tmp/* /tmp/.[!.]* /tmp/..?*; do\n"
      << "  { [ -e \"$entry\" ] || [ -L \"$entry\" ]; } || continue\n";
  for (const std::string& top : checkoutUnderTmp().topNames) {
    out << "  [ \"$entry\" = " << quote("/tmp/" + top) << " ] && continue\n";
  }
  // A failed copy is only remembered here, so the remaining entries are still copied before the
  // script exits with 96.
  out << "  cp -a \"$entry\" \"$OUT/tmp/\" || copied=1\n"
      << "done\n"
      << "[ \"$copied\" -eq 0 ] || exit 96\n";
  return out.str();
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

const std::string& privateTmpUnavailableReason() {
  // Worked out once per process, so later changes to the environment have no effect. The real
  // mount is tried last, after the checks that need no shell.
  static const std::string reason = [] {
    const char* forced = std::getenv("WM_TEST_NO_PRIVATE_TMP");
    if (forced != nullptr && *forced != '\0' && std::string(forced) != "0") {
      return std::string(
          "WM_TEST_NO_PRIVATE_TMP is set, so this run acts as on a machine "
          "without private mount namespaces");
    }
    if (checkoutUnderTmp().tmpItself) {
      return std::string("the checkout is /tmp itself, which a private /tmp would hide");
    }
    // Tries the same kind of mount as a run does; it vanishes with the namespace when the inner
    // shell exits.
    if (runShell("unshare --mount sh -c 'mount -t tmpfs -o size=1m tmpfs /tmp' "
                 ">/dev/null 2>&1") != 0) {
      return std::string(
          "this machine gives no private mount namespace with its own /tmp "
          "(`unshare --mount` needs root)");
    }
    return std::string();
  }();
  return reason;
}

bool privateTmpAvailable() { return privateTmpUnavailableReason().empty(); }

PrivateTmpDecision decidePrivateTmp(const std::string& unavailableReason, const char* ci) {
  if (unavailableReason.empty()) return {};
  const std::string ciValue = ci == nullptr ? "" : ci;
  if (ciValue == "true" || ciValue == "1") {
    return {PrivateTmpAction::kFail, "cannot run: " + unavailableReason +
                                         ". Under CI (CI=" + ciValue +
                                         ") a test that cannot run fails instead of skipping."};
  }
  return {PrivateTmpAction::kSkip,
          "skipped: " + unavailableReason + ". Under CI (CI=true) this would fail."};
}

PrivateTmpDecision decidePrivateTmp() {
  return decidePrivateTmp(privateTmpUnavailableReason(), std::getenv("CI"));
}

FoldersUnderTmp foldersUnderTmp(const std::vector<fs::path>& folders) {
  FoldersUnderTmp out;
  std::vector<fs::path> under;
  for (const fs::path& folder : folders) {
    fs::path normal = folder.lexically_normal();
    if (!normal.has_filename()) normal = normal.parent_path();  // a trailing separator
    if (!normal.is_absolute()) continue;
    auto part = normal.begin();
    // Compares whole components after the root: `/tmp/a` passes, while `/tmpfoo` and relative
    // paths do not.
    if (++part == normal.end() || *part != "tmp") continue;
    if (++part == normal.end()) {
      out.tmpItself = true;
      continue;
    }
    under.push_back(normal);
  }
  // Outermost first, so that a folder nested in one already kept is seen after it.
  std::sort(under.begin(), under.end(), [](const fs::path& a, const fs::path& b) {
    const auto depth = [](const fs::path& p) { return std::distance(p.begin(), p.end()); };
    return depth(a) != depth(b) ? depth(a) < depth(b) : a < b;
  });
  for (const fs::path& folder : under) {
    // True when every component of `kept` starts `folder`: `/tmp/a` holds `/tmp/a/b` but not
    // `/tmp/ab`. Equal paths count as inside, which also drops duplicates.
    const auto inside = [&folder](const fs::path& kept) {
      return std::mismatch(kept.begin(), kept.end(), folder.begin(), folder.end()).first ==
             kept.end();
    };
    const bool nested = std::any_of(out.folders.begin(), out.folders.end(), inside);
    if (nested) continue;
    out.folders.push_back(folder);
    // Components 0 and 1 are `/` and `tmp`. `/tmp/a/src` and `/tmp/a/build` are both kept as
    // folders but share the single top name `a`.
    const std::string top = *std::next(folder.begin(), 2);
    if (std::find(out.topNames.begin(), out.topNames.end(), top) == out.topNames.end()) {
      out.topNames.push_back(top);
    }
  }
  return out;
}

const FoldersUnderTmp& checkoutUnderTmp() {
  static const FoldersUnderTmp checkout = [] {
    std::vector<fs::path> folders;
    // Both spellings matter: a path named outside /tmp may resolve through a link into it, or the
    // other way round. foldersUnderTmp removes the repeats when they are equal.
    for (const fs::path& named : {fs::path(WM_BUILD_DIR), fs::path(WM_SOURCE_DIR)}) {
      folders.push_back(named);
      std::error_code ec;
      const fs::path resolved = fs::weakly_canonical(named, ec);
      if (!ec) folders.push_back(resolved);
    }
    return foldersUnderTmp(folders);
  }();
  return checkout;
}

PassRun runWatermark(const std::vector<std::string>& args, const PassRunOptions& options) {
  PassRun run;
  if (!privateTmpAvailable()) return run;
  run.work = makeWorkDir("run");
  // The pointer is null, but a shared_ptr still calls its deleter when the last owner goes. Keep
  // one copy of the run alive while reading its files.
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
  // The copy has to follow the prologue, or the tmpfs would hide it. The trailing `/.` brings dot
  // files along.
  inner << privateTmpPrologue(options.tmpfsSize) << "cp -a \"$OUT/pre/.\" /tmp/ || exit 98\n";
  if (options.script.empty()) {
    // The positional parameters hold an optional measuring prefix; without /usr/bin/time they are
    // empty, `"$@"` expands to nothing and maxRssKb stays -1.
    inner << "if [ -x /usr/bin/time ]; then set -- /usr/bin/time -f %M -o \"$OUT/rss\";\n"
          << "else set --; fi\n"
          << "\"$@\" \"$WM\"";
    for (const std::string& a : args) inner << ' ' << quote(a);
    inner << "\necho $? > \"$OUT/status\"\n";
  } else {
    // The status stays -1 unless the script writes `$OUT/status` itself, and a script that calls
    // `exit` skips the copy-out.
    inner << options.script << "\n";
  }
  inner << copyOutEpilogue();

  // The whole inner script is quoted once more as a single argument to `sh -c`. Private
  // propagation keeps its mounts from reaching the machine's own namespace.
  const std::string command =
      "WM=" + quote(std::string(WM_BUILD_DIR) + "/watermark") + " OUT=" + quote(run.work.string()) +
      " unshare --mount --propagation private sh -c " + quote(inner.str()) + " </dev/null";
  // This is the script's status, not the program's: a program that fails still gives `ran` true
  // with its code in `status`, while a setup or copy failure (96 to 99) leaves `ran` false.
  if (runShell(command) != 0) return run;
  run.ran = true;
  std::ifstream status(run.work / "status");
  if (!(status >> run.status)) run.status = -1;
  std::ifstream rss(run.work / "rss");
  if (!(rss >> run.maxRssKb)) run.maxRssKb = -1;
  return run;
}

bool PassRun::exists(const std::string& name) const {
  // symlink_status does not follow links, so a dangling link counts as existing.
  std::error_code ec;
  return fs::exists(fs::symlink_status(tmp / name, ec));
}

bool PassRun::isLink(const std::string& name) const { return fs::is_symlink(tmp / name); }

std::vector<std::uint8_t> PassRun::bytes(const std::string& name) const {
  // A file that cannot be opened gives an empty vector, just like an empty file.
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
  if (bytes.size() < kRasterHeaderBytes) return r;
  const RasterHeader header = decodeRasterHeader(bytes.data());
  // The header fields are filled in even when the length check fails, so a test can still look at
  // them; `pixels` stays empty then.
  r.width = header.width;
  r.height = header.height;
  r.stride = header.bytesPerRow;
  r.valid = checkRasterLength(header, bytes.size()).ok();
  if (r.valid) r.pixels.assign(bytes.begin() + kRasterHeaderBytes, bytes.end());
  return r;
}

}  // namespace wm::test
