/*
 * Turns an argument list into a shell script that lists /tmp, runs the explain tool, lists /tmp
 * again and, if asked, runs the real pass with the same arguments. The script leaves its results
 * as files in the run's folder, and these are read back into an ExplainedRun, so the file names in
 * the script and in the reads must agree. The other functions build BMP images and settings lists
 * as byte strings and measure the inked area of a raster.
 */
#include "tools/explain_runner.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace wm::test {

namespace {

// Makes `s` one literal shell word. Nothing can be escaped inside single quotes, so each quote in
// `s` closes the quoting, adds \' and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void appendLe(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFFu);
}

std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

ExplainedRun explainThenRun(const std::vector<std::string>& args, const ExplainOptions& options) {
  ExplainedRun result;
  std::string argText;
  for (const std::string& a : args) argText += " " + quote(a);

  // `before` runs ahead of the first listing, so what it changes in /tmp shows in both. Listings
  // are sorted so that they compare equal whatever order find walks in. Each `echo $?` must
  // directly follow its command, or it would record another status.
  std::ostringstream script;
  // tmp_find leaves out the checkout when the private /tmp mounts it again (see runWatermark).
  script << "snapshot() { (cd /tmp && { tmp_find -printf '%p %y %m %s\\n'; "
            "tmp_find -type f -exec sha256sum {} +; } | sort); }\n"
         << options.before << "\n"
         << "snapshot > \"$OUT/tmp-before\"\n"
         << quote(std::string(WM_BUILD_DIR) + "/watermark-explain")
         << (options.json ? " --json" : "") << " --" << argText
         << " > \"$OUT/explain.out\" 2> \"$OUT/explain.err\"\n"
         << "echo $? > \"$OUT/explain-status\"\n"
         << "snapshot > \"$OUT/tmp-after\"\n";
  // Comes after the second listing, so that the pass's own changes to /tmp stay out of `tmpAfter`.
  if (options.runPass) {
    script << "\"$WM\"" << argText << "\necho $? > \"$OUT/status\"\n";
  }
  PassRunOptions run;
  run.prepareTmp = options.prepareTmp;
  run.script = script.str();
  result.pass = runWatermark({}, run);
  result.ran = result.pass.ran;
  // Taken before the early return, so the folder is removed on that path too; the reads below go
  // on using the path in `pass.work`.
  result.work = RemovedAtEnd(result.pass.work);
  if (!result.ran) return result;

  std::istringstream status(readText(result.pass.work / "explain-status"));
  // Set by hand because a failed extraction can store 0, which would look like success.
  if (!(status >> result.explainStatus)) result.explainStatus = -1;
  result.output = readText(result.pass.work / "explain.out");
  result.errors = readText(result.pass.work / "explain.err");
  result.tmpBefore = readText(result.pass.work / "tmp-before");
  result.tmpAfter = readText(result.pass.work / "tmp-after");
  if (options.json) {
    if (auto json = JsonReader::read(result.output)) {
      result.json = std::move(*json);
      result.jsonValid = true;
    }
  }
  return result;
}

std::string grayBmp(std::int32_t width, std::int32_t height,
                    const std::function<std::uint8_t(std::int32_t, std::int32_t)>& gray,
                    const std::string& profile) {
  // 40 bytes is the plain info header; the 124-byte version 5 header has the fields for a profile.
  const std::uint32_t infoSize = profile.empty() ? 40 : 124;
  const std::uint32_t pixelsAt = 14 + infoSize;
  // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes (15 + 3) / 4 *
  // 4 = 16.
  const auto rowBytes = static_cast<std::uint32_t>((width * 3 + 3) / 4 * 4);
  const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(height);
  const auto profileBytes = static_cast<std::uint32_t>(profile.size());
  std::string out = "BM";
  appendLe(out, pixelsAt + pixelBytes + profileBytes, 4);
  appendLe(out, 0, 4);
  appendLe(out, pixelsAt, 4);
  appendLe(out, infoSize, 4);
  appendLe(out, static_cast<std::uint32_t>(width), 4);
  appendLe(out, static_cast<std::uint32_t>(height), 4);  // rows stored bottom row first
  appendLe(out, 1, 2);
  appendLe(out, 24, 2);
  appendLe(out, 0, 4);
  appendLe(out, pixelBytes, 4);
  appendLe(out, 2835, 4);
  appendLe(out, 2835, 4);
  appendLe(out, 0, 4);
  appendLe(out, 0, 4);
  if (!profile.empty()) {
    // This block adds 16 + 4 + 52 + 12 = 84 bytes to the 40 already written, which makes the 124
    // declared in `infoSize`.
    out.append(16, '\0');                     // colour masks
    appendLe(out, 0x4D424544, 4);             // 'MBED': the profile is in the file
    out.append(36 + 12 + 4, '\0');            // end points, gamma, intent
    appendLe(out, infoSize + pixelBytes, 4);  // the profile's offset from the info header
    appendLe(out, profileBytes, 4);
    appendLe(out, 0, 4);
  }
  for (std::int32_t stored = 0; stored < height; ++stored) {
    // `gray` is therefore called for the bottom row first, which matters if it keeps state between
    // calls.
    const std::int32_t row = height - 1 - stored;
    std::string line;
    for (std::int32_t col = 0; col < width; ++col)
      line.append(3, static_cast<char>(gray(row, col)));
    line.resize(rowBytes, '\0');
    out += line;
  }
  return out + profile;
}

std::string settingsPlist(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& entries) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  for (const auto& [key, values] : entries) {
    out += "<key>" + xmlEscaped(key) + "</key>\n<array>";
    for (const std::string& v : values) out += "<string>" + xmlEscaped(v) + "</string>";
    out += "</array>\n";
  }
  return out + "</dict>\n</plist>\n";
}

InkBox inkBox(const Raster& raster, std::uint8_t below) {
  InkBox box;
  for (std::int32_t row = 0; row < raster.height; ++row) {
    for (std::int32_t col = 0; col < raster.width; ++col) {
      const std::uint8_t v = raster.at(row, col);
      // Runs before the `below` test, so `darkest` covers every pixel, even when the box stays
      // empty.
      box.darkest = std::min(box.darkest, v);
      if (v >= below) continue;
      if (box.empty) {
        // The first inked pixel sets all four edges: row 2, column 5 gives left 5, top 2, right 6,
        // bottom 3. `darkest` is passed along because the assignment replaces the whole box.
        box = InkBox{false, col, row, col + 1, row + 1, box.darkest};
      } else {
        box.left = std::min(box.left, col);
        box.right = std::max(box.right, col + 1);
        box.top = std::min(box.top, row);
        box.bottom = std::max(box.bottom, row + 1);
      }
    }
  }
  return box;
}

}  // namespace wm::test
