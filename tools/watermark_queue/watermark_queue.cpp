// watermark-queue: puts the watermark filter into a CUPS queue, takes it out, sets its default by
// key, or says what is there. It edits the queue's PPD (and, for a required watermark, its
// device) as the server serves them and installs the result through the server, as `lpadmin -P`
// does; it never runs a shell and never writes a file.
#include <cstdio>
#include <string>
#include <vector>

#include "queue_commands.h"
#include "queue_server.h"
#include "watermark_version.h"

namespace {

using namespace wm::queue;

// The caller picks the stream: requested help goes to stdout with kOk, a wrong command line to
// stderr with kUsage. The two %s at the end take the text path first, then the picture path.
void usage(FILE* to) {
  std::fprintf(to,
               "usage: watermark-queue enable QUEUE [--text-settings PATH] "
               "[--picture-settings PATH]\n"
               "                              [--require] [--drop-missing-default]\n"
               "       watermark-queue disable QUEUE | --all\n"
               "       watermark-queue status QUEUE\n"
               "       watermark-queue default QUEUE text|picture KEY|none\n"
               "  enable   adds the watermark filter and the WatermarkText and WatermarkPicture\n"
               "           options (one choice per settings key) to the queue's PPD; run it\n"
               "           again after changing the settings files' keys. --require makes the\n"
               "           queue's default watermarks mandatory and refuses raw jobs\n"
               "  disable  takes them out again, leaving the PPD and device as they were;\n"
               "           --all does so on every queue of the server that has them\n"
               "  status   says what the queue's PPD holds of the watermark\n"
               "  default  sets the queue's default choice by its settings key\n"
               "  Settings default to %s and %s.\n",
               wm::kQueueTextSettingsPath, wm::kQueuePictureSettingsPath);
}

int badQueueName() {
  return fail(kUsage,
              "not a queue name CUPS accepts: 1 to 127 bytes without control characters, spaces, "
              "/, \\, #, ?, ' or \"");
}

}  // namespace

// `default` is parsed by position; enable, disable and status share one option loop, and their
// combinations are checked only after it.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    usage(stderr);
    return kUsage;
  }
  if (args[0] == "-h" || args[0] == "--help") {
    usage(stdout);
    return kOk;
  }
  if (args[0] == "--version") {
    // printf may only fill a buffer, so the flush is what brings out a failed write, such as to a
    // full disk; either failure exits with 1.
    return std::printf("watermark-queue %s\n", wm::kVersion) > 0 && std::fflush(stdout) == 0 ? kOk
                                                                                             : 1;
  }
  const std::string& command = args[0];

  if (command == "default") {
    // The count includes the command itself, as in `default office text draft`. Handling this
    // before the loop lets the key start with a dash, which the loop would reject.
    if (args.size() != 4 || (args[2] != "text" && args[2] != "picture")) {
      usage(stderr);
      return kUsage;
    }
    if (!validQueueName(args[1])) return badQueueName();
    std::optional<std::string> key = args[3];
    std::string lower = args[3];
    // Only A to Z are folded, whatever the locale, and only for the comparison: `None` clears the
    // key, while `Draft` is passed on with its capital. A key spelled `none` therefore can't be
    // chosen here.
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "none") key.reset();
    return defaultCommand(args[1], args[2] == "text" ? WatermarkKind::text : WatermarkKind::picture,
                          key);
  }

  std::string queue;
  EnableOptions options;
  bool all = false;
  // Options and the queue name may come in any order. Each option is tied to its command, so
  // `status office --all` ends in the usage text.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (command == "enable" && (a == "--text-settings" || a == "--picture-settings")) {
      // The next argument is taken as the path even if it looks like an option; when an option is
      // repeated, the last path wins.
      if (i + 1 >= args.size()) return fail(kUsage, a + " needs a path");
      (a == "--text-settings" ? options.textSettings : options.pictureSettings) = args[++i];
    } else if (command == "enable" && a == "--require") {
      options.require = true;
    } else if (command == "enable" && a == "--drop-missing-default") {
      options.dropMissingDefault = true;
    } else if (command == "disable" && a == "--all") {
      all = true;
    } else if (queue.empty() && !a.empty() && a[0] != '-') {
      // Only the first bare word lands here; a second one, or an empty argument, falls through to
      // usage.
      queue = a;
    } else {
      usage(stderr);
      return kUsage;
    }
  }
  if (command == "disable" && all) {
    // Checked after the loop so that `--all office` and `office --all` are both refused.
    if (!queue.empty()) {
      usage(stderr);
      return kUsage;
    }
    return disableAllCommand();
  }
  // An unknown command is caught here at the latest, so the final return can only mean status.
  if (queue.empty() || (command != "enable" && command != "disable" && command != "status")) {
    usage(stderr);
    return kUsage;
  }
  if (!validQueueName(queue)) return badQueueName();
  if (command == "enable") return enableCommand(queue, options);
  if (command == "disable") return disableCommand(queue);
  return statusCommand(queue);
}
