// watermark-explain: takes the arguments of the renderer and prints what a pass with them would
// decide (page, settings, entry, fields, font, placement, picture, where it draws, exit status),
// without writing, deleting or waiting for anything.
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "driver/arguments.h"
#include "explain_json.h"
#include "explain_json_report.h"
#include "explain_model.h"
#include "explain_text.h"
#include "watermark_version.h"

namespace {

void usage(std::FILE* to) {
  std::fputs(
      "usage: watermark-explain [--json] [--] ARGUMENTS...\n"
      "  ARGUMENTS are exactly those of watermark: TEXT-OR-PICTURE WIDTH HEIGHT [SETTINGS] MODE.\n"
      "  Prints what a pass with them would decide, without writing, deleting or waiting.\n"
      "  --json prints the same as one JSON object. -- ends the options, for a first argument\n"
      "  that starts with two dashes. --version prints this program's version.\n",
      to);
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  int first = 1;
  for (; first < argc; ++first) {
    const std::string_view arg = argv[first];
    if (arg == "--json") {
      json = true;
    } else if (arg == "-h" || arg == "--help") {
      usage(stdout);
      return 0;
    } else if (arg == "--version") {
      return std::printf("watermark-explain %s\n", wm::kVersion) > 0 && std::fflush(stdout) == 0
                 ? 0
                 : 1;
    } else if (arg == "--") {
      ++first;
      break;
    } else {
      break;
    }
  }
  const std::vector<std::string> arguments(argv + first, argv + argc);
  // The renderer's own program path takes part only when no argument follows it: it is then
  // read as the mode (0 for any path that does not start with digits).
  std::string out;
  try {
    const char* const passArgv[] = {"watermark", first < argc ? argv[first] : nullptr};
    if (wm::asksForVersion(argc - first + 1, passArgv)) {
      // `watermark --version` runs no pass: it prints the version.
      const std::string version = std::string("watermark ") + wm::kVersion;
      out = json ? "{\"arguments\":[\"--version\"],\"pass\":false,\"prints\":" +
                       wm::tools::jsonQuoted(version) + ",\"exitStatus\":0}\n"
                 : "no pass: watermark --version prints \"" + version +
                       "\" and exits with status 0\n";
    } else {
      const wm::tools::Explanation pass = wm::tools::explainPass("watermark", arguments);
      out =
          json ? wm::tools::explanationJson(pass).write() + "\n" : wm::tools::explanationText(pass);
    }
  } catch (const std::bad_alloc&) {
    std::fputs("watermark-explain: out of memory\n", stderr);
    return 1;
  }
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    return 1;
  }
  return 0;
}
