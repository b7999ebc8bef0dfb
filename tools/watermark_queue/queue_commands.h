// The commands of watermark-queue: each is the list of steps of one command over the server, the
// PPD edits and this machine's checks. Each prints what it did (every line that carries a queue
// name, a key, a path or a PPD line through wm::terminalLine, that text escaped) and gives the
// program's exit status.
#pragma once

#include <optional>
#include <string>

#include "errors/error.h"
#include "ppd_watermark.h"

namespace wm::queue {

// Exit statuses; the man page lists them.
enum Exit {
  kOk = 0,
  kNotEnabled = 1,  // status: the queue has no watermark (also default on such a queue)
  kUsage = 2,
  kNoSuchQueue = 3,
  kNotPermitted = 4,
  kNoPpd = 5,
  kUnsuitablePpd = 6,
  kServerFailed = 7,
  kNotAChoice = 8,  // a key that is not (or would no longer be) a choice of the queue
};

// The exit status for a failure of `error`.
int exitFor(Error error);

// A line to standard output, a warning and an error line to standard error, each escaped and
// bounded by wm::terminalLine; fail() gives back `status`.
void say(const std::string& text);
void warn(const std::string& text);
int fail(int status, const std::string& text);

struct EnableOptions {
  std::optional<std::string> textSettings;
  std::optional<std::string> pictureSettings;
  bool require = false;
  bool dropMissingDefault = false;
};

int enableCommand(const std::string& queue, const EnableOptions& options);
int disableCommand(const std::string& queue);
// Every queue of the server that has the watermark; when the server is not running, names the
// queues whose files under its ServerRoot still have it.
int disableAllCommand();
int statusCommand(const std::string& queue);
// Sets the default of `kind` by its key, or to None when `key` is nothing.
int defaultCommand(const std::string& queue, WatermarkKind kind,
                   const std::optional<std::string>& key);

}  // namespace wm::queue
