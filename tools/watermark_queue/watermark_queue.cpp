// watermark-queue: puts the watermark filter into a CUPS queue, takes it out, or says what is
// there. It edits the queue's PPD as the server serves it and installs the result through the
// server, as `lpadmin -P` does; it never runs a shell and never writes a file.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "local_checks.h"
#include "ppd_watermark.h"
#include "queue_server.h"
#include "settings/settings_file.h"
#include "watermark_version.h"

namespace {

using namespace wm::queue;

// Exit statuses; the man page lists them.
enum Exit {
  kOk = 0,
  kNotEnabled = 1,  // status: the queue has no watermark
  kUsage = 2,
  kNoSuchQueue = 3,
  kNotPermitted = 4,
  kNoPpd = 5,
  kUnsuitablePpd = 6,
  kServerFailed = 7,
};

void usage(FILE* to) {
  std::fprintf(to,
               "usage: watermark-queue enable QUEUE [--text-settings PATH] "
               "[--picture-settings PATH]\n"
               "       watermark-queue disable QUEUE\n"
               "       watermark-queue status QUEUE\n"
               "  enable   adds the watermark filter and the WatermarkText and WatermarkPicture\n"
               "           options (one choice per settings key) to the queue's PPD; run it\n"
               "           again after changing the settings files' keys\n"
               "  disable  takes them out again, leaving the PPD as it was\n"
               "  status   says what the queue's PPD holds of the watermark\n"
               "  Settings default to %s and %s.\n",
               kDefaultTextSettings, kDefaultPictureSettings);
}

void say(const std::string& line) { std::printf("%s\n", line.c_str()); }
void warn(const std::string& line) {
  std::fprintf(stderr, "watermark-queue: warning: %s\n", line.c_str());
}
int fail(int status, const std::string& line) {
  std::fprintf(stderr, "watermark-queue: %s\n", line.c_str());
  return status;
}

int exitFor(const ServerError& e) {
  switch (e.failure) {
    case ServerFailure::noSuchQueue:
      return kNoSuchQueue;
    case ServerFailure::notPermitted:
      return kNotPermitted;
    case ServerFailure::noPpd:
      return kNoPpd;
    case ServerFailure::unreachable:
    case ServerFailure::failed:
      return kServerFailed;
  }
  return kServerFailed;
}

// Fetches the PPD of a queue that can have one; on failure prints why and gives the status.
int queuePpd(const std::string& queue, std::string& ppd) {
  QueueInfo info;
  if (auto e = queryQueue(queue, info)) return fail(exitFor(*e), queue + ": " + e->words);
  if (info.isClass) {
    return fail(kNoPpd, queue +
                            " is a class of printers, which has no PPD: run watermark-queue "
                            "on each of its printers");
  }
  if (info.remote) {
    return fail(kNoPpd, queue + " is a queue of another server: run watermark-queue there");
  }
  if (info.temporary) {
    return fail(kNoPpd, queue +
                            " is a temporary queue (made on demand for a network printer, "
                            "removed when idle); make a lasting one first, for example: "
                            "lpadmin -p NAME -v URI -m everywhere -E");
  }
  if (auto e = fetchPpd(queue, ppd)) {
    if (e->failure == ServerFailure::noPpd) {
      return fail(kNoPpd, queue +
                              " has no PPD (a raw queue passes jobs to the printer as they "
                              "are, so there is no raster step for the watermark)");
    }
    return fail(exitFor(*e), queue + ": " + e->words);
  }
  return kOk;
}

std::string serverBin() {
  if (const char* env = std::getenv("CUPS_SERVERBIN"); env && *env) return env;
  return WM_CUPS_SERVERBIN;
}

// The keys of one settings file; warns when it is absent or the filter could not read it.
std::vector<std::string> settingsKeys(const std::string& path, const std::string& option) {
  std::vector<std::string> keys;
  const wm::SettingsFile file = wm::loadSettingsFile(path);
  if (!file.present()) {
    warn(path + ": " + file.status.failure().words() + "; " + option +
         " offers only None until the file is there and enable is run again (jobs naming a "
         "key with -o still find it once the file is there)");
    return keys;
  }
  for (const auto& [key, entry] : file.entries) keys.push_back(key);
  if (serverIsLocal()) {
    if (auto problem = userReadProblem(path, "lp")) {
      warn(path + ": the filter runs as user lp and cannot read it: " + *problem);
    }
    if (auto problem = othersCanChange(path)) {
      warn(path + ": " + *problem + ", so that user can change every job's watermark");
    }
  }
  return keys;
}

// Prints what the PPD holds of the watermark; the first line only when `headline`.
void printState(const std::string& queue, const WatermarkState& s, bool headline = true) {
  if (!s.enabled) {
    say(queue + ": watermark not enabled");
    return;
  }
  if (headline) say(queue + ": watermark enabled");
  for (const std::string& line : s.filterLines) say("  filter: " + line);
  for (const std::string& line : s.offLines) say("  turned off: " + line);
  say("  text settings: " + s.textSettings);
  say("  picture settings: " + s.pictureSettings);
  const auto list = [](const char* option, const std::vector<WatermarkChoice>& choices,
                       const std::string& def) {
    std::string defaultName = def;
    for (const WatermarkChoice& c : choices) {
      if (c.keyword == def) defaultName = def + " \"" + c.key + "\"";
    }
    say(std::string("  ") + option + ": default " + defaultName + "; " +
        std::to_string(choices.size()) + (choices.size() == 1 ? " choice" : " choices") +
        " besides None");
    for (const WatermarkChoice& c : choices) say("    " + c.keyword + " \"" + c.key + "\"");
  };
  list(wm::kTextPpdOption, s.textChoices, s.textDefault);
  list(wm::kPicturePpdOption, s.pictureChoices, s.pictureDefault);
}

int enable(const std::string& queue, const std::string* textPath, const std::string* picturePath) {
  std::string ppd;
  if (int status = queuePpd(queue, ppd); status != kOk) return status;
  const WatermarkState before = readWatermarkState(ppd);

  EnableRequest request;
  request.textSettings = textPath                       ? *textPath
                         : !before.textSettings.empty() ? before.textSettings
                                                        : kDefaultTextSettings;
  request.pictureSettings = picturePath                       ? *picturePath
                            : !before.pictureSettings.empty() ? before.pictureSettings
                                                              : kDefaultPictureSettings;
  for (const std::string* path : {&request.textSettings, &request.pictureSettings}) {
    if (auto problem = settingsPathProblem(*path)) {
      return fail(kUsage, "settings path " + *path + ": " + *problem);
    }
  }
  request.textKeys = settingsKeys(request.textSettings, wm::kTextPpdOption);
  request.pictureKeys = settingsKeys(request.pictureSettings, wm::kPicturePpdOption);
  if (serverIsLocal()) {
    for (const std::string& picture : request.pictureKeys) {
      if (picture.empty() || picture[0] != '/') {
        warn("picture " + picture +
             ": not an absolute path; the filter cannot know which "
             "folder it is relative to");
      } else if (auto problem = userReadProblem(picture, "lp")) {
        warn("picture " + picture + ": the filter runs as user lp and cannot read it: " + *problem);
      }
    }
  }

  const EnableResult result = enableWatermark(ppd, request);
  if (result.ppd.empty()) {
    return fail(kUnsuitablePpd, queue + ": " + result.error + "; nothing changed");
  }
  for (const std::string& w : result.warnings) warn(w);
  if (result.ppd == ppd) {
    say(queue + ": watermark already enabled with these choices; nothing changed");
  } else {
    if (auto e = installPpd(queue, result.ppd)) {
      return fail(exitFor(*e), queue + ": " + e->words);
    }
    say(queue + (before.enabled ? ": watermark choices refreshed" : ": watermark enabled"));
  }
  printState(queue, result.state, false);
  if (serverIsLocal()) {
    const std::string program = serverBin() + "/filter/" + kFilterProgram;
    if (auto problem = filterProblem(program)) {
      warn("the filter " + std::string(kFilterProgram) + ": " + *problem + "; jobs on " + queue +
           " will stop with \"filter failed\" until it is installed");
    }
  }
  return kOk;
}

int disable(const std::string& queue) {
  std::string ppd;
  if (int status = queuePpd(queue, ppd); status != kOk) return status;
  const WatermarkState state = readWatermarkState(ppd);
  if (!state.enabled && !state.damaged && state.offLines.empty()) {
    say(queue + ": watermark not enabled; nothing changed");
    return kOk;
  }
  const std::optional<std::string> restored = removeWatermark(ppd);
  if (!restored) {
    return fail(kUnsuitablePpd,
                queue +
                    ": the PPD's watermark block is damaged (its begin and end lines do not "
                    "pair up); nothing changed");
  }
  if (auto e = installPpd(queue, *restored)) return fail(exitFor(*e), queue + ": " + e->words);
  say(queue + ": watermark disabled");
  return kOk;
}

int status(const std::string& queue) {
  std::string ppd;
  if (int s = queuePpd(queue, ppd); s != kOk) return s;
  const WatermarkState state = readWatermarkState(ppd);
  if (state.damaged) {
    return fail(kUnsuitablePpd, queue +
                                    ": the PPD's watermark block is damaged (its begin and "
                                    "end lines do not pair up)");
  }
  printState(queue, state);
  if (!state.enabled) {
    std::string why;
    const FilterPlan plan = planFilters(ppd, &why);
    if (!plan.rasterQueue()) say("  this queue cannot take the watermark: " + why);
  }
  return state.enabled ? kOk : kNotEnabled;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    usage(stderr);
    return kUsage;
  }
  if (args[0] == "-h" || args[0] == "--help") {
    usage(stdout);
    return kOk;
  }
  if (args[0] == "--version") {
    return std::printf("watermark-queue %s\n", wm::kVersion) > 0 && std::fflush(stdout) == 0 ? kOk
                                                                                             : 1;
  }
  const std::string command = args[0];
  std::string queue;
  std::string textPath;
  std::string picturePath;
  bool haveText = false;
  bool havePicture = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (command == "enable" && (a == "--text-settings" || a == "--picture-settings")) {
      if (i + 1 >= args.size()) return fail(kUsage, a + " needs a path");
      (a == "--text-settings" ? textPath : picturePath) = args[++i];
      (a == "--text-settings" ? haveText : havePicture) = true;
    } else if (queue.empty() && !a.empty() && a[0] != '-') {
      queue = a;
    } else {
      usage(stderr);
      return kUsage;
    }
  }
  if (queue.empty() || (command != "enable" && command != "disable" && command != "status")) {
    usage(stderr);
    return kUsage;
  }
  if (!validQueueName(queue)) {
    return fail(kUsage,
                "not a queue name CUPS accepts: 1 to 127 printable characters without "
                "spaces, /, \\, #, ?, ' or \"");
  }
  if (command == "enable") {
    return enable(queue, haveText ? &textPath : nullptr, havePicture ? &picturePath : nullptr);
  }
  if (command == "disable") return disable(queue);
  return status(queue);
}
