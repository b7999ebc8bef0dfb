/*
 * Carries out the watermark-queue commands that enable, disable, show and set the default of a
 * queue's watermark. A change starts from the queue's PPD and device as the server gives them,
 * works out the new PPD as text and, where needed, the new device URI, and sends what differs in
 * one changeQueue call, after the checks that can refuse. The device goes through the watermark
 * backend exactly when the watermark is required; enable and disable set the two together, and
 * warnAboutGuard reports a queue where they disagree. Each command returns an exit status: results
 * go to stdout through say, warnings and failures to stderr through warn and fail.
 */
#include "queue_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "device_uri.h"
#include "filter_steps.h"
#include "local_checks.h"
#include "option_values.h"
#include "ppd_text.h"
#include "print/message_text.h"
#include "queue/cups_server.h"
#include "queue/watermark_lines.h"
#include "queue_server.h"
#include "real_device.h"
#include "server_files.h"
#include "settings/settings_file.h"
#include "step_routes.h"

namespace wm::queue {

namespace {

constexpr char kProgramPrefix[] = "watermark-queue: ";

// An empty CUPS_SERVERBIN counts as unset; taken as it is, it would make paths such as
// "/backend/..." at the root of the file system. The environment wins over the path built in as
// WM_CUPS_SERVERBIN.
std::string serverBin() {
  if (const char* env = std::getenv("CUPS_SERVERBIN"); env && *env) return env;
  return WM_CUPS_SERVERBIN;
}

// A queue's name as it stands in a message.
std::string named(const std::string& queue) { return outsideText(queue); }

// Prints the failure under the queue's name and returns the exit status that exitFor gives its
// code, so a command can end with `return failWith(...)`.
int failWith(const std::string& queue, const Failure& failure) {
  return fail(exitFor(failure.code), named(queue) + ": " + failure.words());
}

// The queue and its PPD, for a queue that can have one of its own.
struct Queue {
  // Holds the device URI as the server shows it, which may lack a user name and password. Don't
  // send it back as the queue's device: take the full one from realDeviceUri, or the printer could
  // lose its login.
  QueueInfo info;
  std::string ppd;
};

// Classes and temporary queues are turned away before the PPD is fetched, so the user reads the
// reason that fits and what to do about it. Both share the error code of a raw queue, and so end
// with the same exit status, kNoPpd.
Result<Queue> openQueue(const std::string& queue) {
  Result<QueueInfo> info = queryQueue(queue);
  if (!info) return info.failure();
  if (info->isClass) {
    return Failure(Error::queueWithoutPpd,
                   "it is a class of printers, which has no PPD: run watermark-queue on each of "
                   "its printers");
  }
  if (info->temporary) {
    return Failure(Error::queueWithoutPpd,
                   "it is a temporary queue (made on demand for a network printer, removed when "
                   "idle); make a lasting one first, for example: lpadmin -p NAME -v URI -m "
                   "everywhere -E");
  }
  Result<std::string> ppd = fetchPpd(queue);
  if (!ppd) {
    // A missing PPD is put into words that explain raw queues; other failures, such as one of
    // permission, keep their own code and words.
    if (ppd.error() != Error::queueWithoutPpd) return ppd.failure();
    return Failure(Error::queueWithoutPpd,
                   "it has no PPD (a raw queue passes jobs to the printer as they are, so there "
                   "is no step for the watermark)");
  }
  return Queue{std::move(*info), std::move(*ppd)};
}

// The device URI printers.conf holds for `queue`, when this machine's server is the one used.
SavedDevice savedDeviceOf(const std::string& queue) {
  // With a server on another machine, this machine's printers.conf would describe other queues,
  // perhaps one of the same name, so an empty SavedDevice stands in for it.
  return serverIsLocal() ? savedDevice(serverRoot(), queue) : SavedDevice{};
}

// The queue's real device URI: the one inside the watermark backend's URI when it has one, with
// the user name and password that the server shows no client. Those are read from printers.conf
// when this machine and user can; cupsd writes that file some seconds after a change, so a
// device set just before (lpadmin -v, then enable --require) is waited for.
Result<std::string> realDeviceUri(const std::string& queue, const QueueInfo& info) {
  // The result is empty when the URI names the watermark backend but no device can be read out of
  // it. Otherwise `gap` tells whether the saved device could be consulted, and `credentialsHidden`
  // whether the URI is known to hold a login. A known login that cannot be read is a failure,
  // because writing the URI without it would lose it; a merely possible one gives a warning and
  // the URI as far as it is known.
  std::optional<RealDevice> real = realDevice(info.deviceUri, savedDeviceOf(queue));
  if (!real) {
    return Failure(Error::deviceUnfit, "its device URI " + quotedText(info.deviceUri) +
                                           " names the watermark backend, but holds no device "
                                           "URI it can read; set the device with lpadmin -v");
  }
  const std::string conf = outsideText(serverRoot()) + "/printers.conf";
  const int waitSeconds = deviceSaveSeconds(serverRoot());
  if (real->gap == DeviceGap::unsaved) {
    say(named(queue) + ": waiting up to " + std::to_string(waitSeconds) +
        " seconds for the server to save its device in " + conf +
        ", the only place that holds the device's user name or password, if it has one");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    // Looks at printers.conf again every 250 ms until the device is saved or the time is up: a
    // wait of 30 seconds means at most about 120 looks. Only that file is read anew;
    // info.deviceUri stays as the server first gave it. The steady clock keeps the deadline right
    // if the system time is changed during the wait.
    while (real->gap == DeviceGap::unsaved && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      real = realDevice(info.deviceUri, savedDeviceOf(queue));
      if (!real) return Failure(Error::deviceUnfit, "its device URI changed meanwhile");
    }
  }
  switch (real->gap) {
    case DeviceGap::none:
      return real->uri;
    case DeviceGap::unreadable:
      if (real->credentialsHidden) {
        return Failure(Error::queueNotPermitted,
                       "its real device URI holds a user name or password, which the server "
                       "shows no one, and this user cannot read it in " +
                           conf +
                           " (root's alone); run watermark-queue as root on the server's "
                           "machine");
      }
      warn(named(queue) +
           ": a user name or password in its device URI, which the server shows no one, could not "
           "be read: " +
           conf +
           " is root's alone; if the device needs one, run this again as root on the server's "
           "machine");
      return real->uri;
    // Time ran out. The code after the switch makes the same split on credentialsHidden as the
    // unreadable case, with words that ask for another run later rather than for root.
    case DeviceGap::unsaved:
      break;
  }
  const std::string unsaved = "the server has not saved its device in " + conf + " within " +
                              std::to_string(waitSeconds) + " seconds";
  if (real->credentialsHidden) {
    return Failure(Error::serverRefused,
                   "its real device URI holds a user name or password, which the server shows no "
                   "one, and " +
                       unsaved + "; run watermark-queue again once it has");
  }
  warn(named(queue) + ": " + unsaved +
       ", so a user name or password in its device URI could not be read; if the device needs "
       "one, run this again once it has");
  return real->uri;
}

// Why the watermark backend could not guard `real` on this machine, or nothing; warns about what
// would work only in part.
std::optional<Failure> backendProblem(const std::string& real) {
  const std::string scheme = uriScheme(real);
  // A file: device, or a URI without a scheme, leaves no backend for the watermark backend to hand
  // the job to. This is checked for a remote server too, since it needs only the URI.
  if (scheme.empty() || scheme == "file") {
    return Failure(Error::deviceUnfit,
                   "its device " + quotedText(withoutCredentials(real)) +
                       " is written by cupsd itself, not by a backend, so jobs cannot be checked "
                       "before they reach it");
  }
  // The checks from here on look at program files on this machine, which say nothing about a
  // server elsewhere.
  if (!serverIsLocal()) return std::nullopt;
  const std::string wrapper = serverBin() + "/backend/" + kBackendScheme;
  // A program that cupsd would not run stops enable here; wrapping the device regardless would
  // leave the queue pointing at a backend that cannot start.
  if (Status runs = cupsRunsFilter(wrapper); !runs) {
    return Failure(Error::deviceUnfit,
                   "the watermark backend: " + outsideText(runs.failure().words()) +
                       " (install it as root, mode 0700)");
  }
  struct stat mine {};
  struct stat theirs {};
  const std::string program = serverBin() + "/backend/" + scheme;
  // cupsd chooses a backend's user by its file mode. With the printer's backend at 0700 and the
  // watermark backend at 0755, the second runs as the filter user, and so does the first when it
  // is started from it, without the root rights it had before. That may still work for the device,
  // so it is a warning and not a refusal. If either file cannot be examined, the comparison is
  // left out.
  if (stat(wrapper.c_str(), &mine) == 0 && stat(program.c_str(), &theirs) == 0 &&
      cupsdRunsAsRoot(theirs) && !cupsdRunsAsRoot(mine)) {
    warn("the backend " + outsideText(program) +
         " runs as root, but the watermark backend is readable and runnable by every user, so "
         "cupsd runs it, and the backend after it, as its filter user; install it mode 0700");
  }
  return std::nullopt;
}

// Whether the filter, running as the server's filter user, can read `path`; the failure's words
// name the user. When the user cannot be known (cups-files.conf unreadable), says so once and
// checks nothing.
Status filterUserCanRead(const std::string& path) {
  // Looked up at the first call and kept for the life of the process, since one run of enable may
  // ask about many pictures. An unknown user counts as success below, so the callers print no
  // warning for each file on top of the single one given here.
  static const Result<RunIdentity> identity = filterIdentity(serverRoot());
  if (!identity) {
    static bool said = false;
    if (!said) {
      warn("the server's filter user is unknown (" + outsideText(identity.failure().words()) +
           "), so whether the filter can read the settings files and pictures is not checked; "
           "run this as root to check it");
      said = true;
    }
    return {};
  }
  Status read = userCanRead(path, identity->user);
  if (read) return {};
  // Keeps the code of the failed check and adds the user's name, because a file that the person
  // running the command can read may still be closed to the filter.
  return Failure(read.error(), "the filter runs as user " + outsideText(identity->user) +
                                   " and cannot read it: " + outsideText(read.failure().words()));
}

// The keys of one settings file; warns when it is absent or the filter could not read it.
std::vector<std::string> settingsKeys(const std::string& path, const std::string& option) {
  // The keys become the choices that enable writes into the PPD. An absent file gives an empty
  // list and not a failure, so the queue can be enabled first and the file written later; enable
  // must then run again to offer its keys.
  std::vector<std::string> keys;
  const SettingsFile file = loadSettingsFile(path);
  if (!file.present()) {
    warn(outsideText(path) + ": " + outsideText(file.status.failure().words()) + "; " + option +
         " offers only None until the file is there and enable is run again (jobs naming a key "
         "with -o still find it once the file is there)");
    return keys;
  }
  for (const auto& [key, entry] : file.entries) keys.push_back(key);
  // Neither check holds back the keys: a file that the filter cannot read, or that someone besides
  // root can change, still has its choices offered, with a warning. Both depend on this machine's
  // users and file modes, so they are left out for a remote server.
  if (serverIsLocal()) {
    if (Status read = filterUserCanRead(path); !read) {
      warn(outsideText(path) + ": " + read.failure().words());
    }
    if (Status changes = rootAloneChanges(path); !changes) {
      warn(outsideText(path) + ": " + outsideText(changes.failure().words()) +
           ", so that user can change every job's watermark");
    }
  }
  return keys;
}

void checkPictures(const std::vector<std::string>& pictures) {
  if (!serverIsLocal()) return;
  for (const std::string& picture : pictures) {
    // A picture's key is itself the path of its file. "logo.pdf" is warned about without looking
    // for it, as it might be found from this folder and not from the filter's; "/srv/logo.pdf" is
    // tested for reading as the filter user. Neither stops enable.
    if (picture.empty() || picture[0] != '/') {
      warn("picture " + quotedText(picture) +
           ": not an absolute path; the filter cannot know which folder it is relative to");
    } else if (Status read = filterUserCanRead(picture); !read) {
      warn("picture " + quotedText(picture) + ": " + read.failure().words());
    }
  }
}

// Warnings about what the queue's PPD and device do together.
void warnAboutGuard(const std::string& queue, const WatermarkState& s, const std::string& ppd,
                    const std::string& deviceUri) {
  // `s`, `ppd` and `deviceUri` must describe the queue as it stands after a change, so enable
  // passes the device it has just set. The checks are independent: one queue can get several
  // warnings, and none of them alters the command's exit status.
  if (!s.enabled) return;
  const bool guarded = isWatermarkDeviceUri(deviceUri);
  if (s.required && isNoWatermarkChoice(s.textDefault) && isNoWatermarkChoice(s.pictureDefault)) {
    warn(named(queue) +
         " requires its watermark, but its defaults are None, so there is none to require: set "
         "one with \"watermark-queue default " +
         named(queue) + " text KEY\"");
  }
  // A default is stored as a keyword such as "T3F2A9C1B", not as a settings key, so it is compared
  // with the choices' keywords. It can name no choice when something other than this tool has set
  // it, and a job would then ask for a watermark that does not exist.
  const auto missing = [&](const char* option, const std::string& keyword,
                           const std::vector<WatermarkChoice>& choices) {
    std::vector<std::string> keywords;
    for (const WatermarkChoice& c : choices) keywords.push_back(c.keyword);
    if (defaultIsAChoice(keyword, keywords)) return;
    warn(named(queue) + ": " + defaultNotAChoiceWords(option, keyword) +
         " (set with lpadmin?), so its jobs stop with an error: set it with "
         "\"watermark-queue default " +
         named(queue) + (option == std::string(wm::kTextPpdOption) ? " text" : " picture") +
         " KEY|none\"");
  };
  missing(wm::kTextPpdOption, s.textDefault, s.textChoices);
  missing(wm::kPicturePpdOption, s.pictureDefault, s.pictureChoices);
  // This check and the next cover the two ways in which PPD and device can disagree. Required but
  // not guarded lets raw jobs, which run no filters, past the watermark; guarded but not required
  // makes the backend refuse jobs. When both or neither hold, there is nothing to say.
  if (s.required && !guarded) {
    warn(named(queue) +
         " requires its watermark, but its device does not go through the watermark backend, so "
         "raw jobs reach the printer without it; run \"watermark-queue enable " +
         named(queue) + " --require\" again");
  }
  if (!s.required && guarded) {
    warn(named(queue) +
         "'s device goes through the watermark backend, but the queue does not require its "
         "watermark, so the backend refuses every job; run \"watermark-queue enable\" on it again");
  }
  if (auto route = unwatermarkedRoute(readPpdText(ppd))) {
    warn(named(queue) + ": its PPD's line " + quotedText(*route) +
         " lets documents reach the printer without a watermark step; run enable again");
  }
  // Without *cupsSingleFile: True, cupsd starts the backend once for the job and pipes the later
  // documents into it, so the backend cannot check each document by itself.
  if (s.required && !s.singleFile) {
    warn(named(queue) +
         " requires its watermark, but its PPD lets cupsd send a job's later documents to the "
         "printer unchecked (it lacks *cupsSingleFile: True), so the backend refuses its jobs; "
         "run \"watermark-queue enable " +
         named(queue) + " --require\" again");
  }
}

// Warns of each choice whose key a job cannot name with -o watermark-text=KEY (or
// watermark-picture): the choice's keyword is how a job asks for it.
void warnAboutOptionValues(const WatermarkState& s) {
  for (WatermarkKind kind : {WatermarkKind::text, WatermarkKind::picture}) {
    const char* jobOption = kind == WatermarkKind::text ? wm::kTextOption : wm::kPictureOption;
    for (const WatermarkChoice& c : s.choices(kind)) {
      // A key is free text from a settings file, and some keys cannot be carried as the value of a
      // job option. The choice stays usable through its keyword, which the warning spells out as a
      // complete -o option.
      if (Status carried = optionValueCarried(c.key); !carried) {
        warn("key " + quotedText(c.key) + " cannot be given as -o " + jobOption +
             "=KEY: " + carried.failure().words() + "; use -o " + ppdOption(kind) + "=" +
             outsideText(c.keyword) + " instead");
      }
    }
  }
}

// What {user} means on the queue: a name the server checked, or whatever the client sends.
std::string usersWords(const QueueInfo& info) {
  if (info.usersAuthenticated()) {
    return "users authenticate to print here, so {user} is the name the server checked";
  }
  return "the server does not make users authenticate to print here, so {user} is whatever "
         "name a job's client sends (lp -U NAME prints as anyone); require authentication for "
         "printing in the queue's policy in cupsd.conf (see the README)";
}

// Prints what the PPD holds of the watermark; the first line only when `headline`.
void printState(const std::string& queue, const WatermarkState& s, bool headline) {
  // Says this even when `headline` is false, so a caller that has printed its own first line must
  // pass a state that is enabled.
  if (!s.enabled) {
    say(named(queue) + ": watermark not enabled");
    return;
  }
  if (headline) say(named(queue) + ": watermark enabled");
  for (const std::string& line : s.filterLines) say("  filter: " + outsideText(line));
  for (const std::string& line : s.offLines) say("  turned off: " + outsideText(line));
  say("  text settings: " + outsideText(s.textSettings));
  say("  picture settings: " + outsideText(s.pictureSettings));
  if (!s.pdfDrawing.empty()) {
    say("  PDF step draws: " + outsideText(s.pdfDrawing) +
        (s.pdfDrawing == kPdfDrawingStencil
             ? " (a 1-bit stencil: the next step makes PostScript or raster of the PDF)"
             : ""));
  }
  if (s.required) {
    say("  required: jobs can neither remove nor replace the defaults; raw jobs are refused");
  }
  for (WatermarkKind kind : {WatermarkKind::text, WatermarkKind::picture}) {
    const std::vector<WatermarkChoice>& choices = s.choices(kind);
    std::string defaultName = outsideText(s.defaultKeyword(kind));
    // The key is added only when the default belongs to a choice, as in T3F2A9C1B "DRAFT". None,
    // or a keyword that no choice has, is shown alone.
    if (auto key = s.defaultKey(kind)) defaultName += " " + quotedText(*key);
    say(std::string("  ") + ppdOption(kind) + ": default " + defaultName + "; " +
        std::to_string(choices.size()) + (choices.size() == 1 ? " choice" : " choices") +
        " besides None");
    for (const WatermarkChoice& c : choices) {
      say("    " + outsideText(c.keyword) + " " + quotedText(c.key));
    }
  }
}

// Prints, per document type, the watermark step it passes on the way to the printer.
void printRoutes(const std::string& ppd, const WatermarkState& s) {
  if (!s.enabled) return;
  const PpdText text = readPpdText(ppd);
  // PostScript documents take the PostScript step where the queue has one; every other type
  // the queue's other steps.
  const std::vector<StepPlace> places = stepPlaces(text);
  const bool postscriptStep = std::any_of(places.begin(), places.end(), [](const StepPlace& p) {
    return p.step == WatermarkStep::postscript;
  });
  const auto stepsOf = [&](bool postscript) {
    std::string steps;
    for (const StepPlace& p : places) {
      // With a PostScript step and one other step in the queue, a PostScript document lists only
      // the first and a PDF only the second. Without a PostScript step nothing is skipped, and
      // every type lists all the steps.
      if (postscriptStep && (p.step == WatermarkStep::postscript) != postscript) continue;
      steps += std::string(steps.empty() ? "" : "; or ") + stepName(p.step) + " (" +
               stepProgram(p.step) + "), " + p.where;
    }
    // An open route replaces the list for every document type, because unwatermarkedRoute tells
    // that some line leads past the watermark but not which types take it; naming a step here
    // would promise too much.
    if (unwatermarkedRoute(text)) {
      steps = "may reach the printer without a watermark step (see the warning)";
    } else if (steps.empty()) {
      steps = "no watermark step";
    }
    return steps;
  };
  say("  documents (each type the server can turn into what the printer takes):");
  for (const DocumentType& type : documentTypes()) {
    say(std::string("    ") + type.name + ": " +
        stepsOf(typeFamily(type.mime) == TypeFamily::postscript));
  }
  say(std::string("    raw (lp -o raw): ") +
      (s.required ? "refused, the watermark is required"
                  : "sent to the printer as it is, without a watermark (enable --require refuses "
                    "raw jobs)"));
}

}  // namespace

// Several errors share a status where the remedy is alike: a PPD that cannot be edited, one
// without a place for a step, and an unfit device all give kUnsuitablePpd. An Error value without
// a case of its own falls to kServerFailed, so a new one that means something else needs a case
// here.
int exitFor(Error error) {
  switch (error) {
    case Error::queueNotFound:
      return kNoSuchQueue;
    case Error::queueNotPermitted:
      return kNotPermitted;
    case Error::queueWithoutPpd:
      return kNoPpd;
    case Error::ppdCannotEdit:
    case Error::ppdNoWatermarkStep:
    case Error::deviceUnfit:
      return kUnsuitablePpd;
    case Error::watermarkNotEnabled:
      return kNotEnabled;
    case Error::choiceMissing:
      return kNotAChoice;
    case Error::settingsPathUnfit:
      return kUsage;
    default:
      return kServerFailed;
  }
}

// Written with fputs and not as a printf format, since the text can hold queue names and settings
// keys with a % in them. Line ends and the form of the line are left to terminalLine, here and in
// warn and fail.
void say(const std::string& text) { std::fputs(terminalLine("", text).c_str(), stdout); }

void warn(const std::string& text) {
  std::fputs(terminalLine(std::string(kProgramPrefix) + "warning: ", text).c_str(), stderr);
}

// Returns `status` unchanged, which lets a caller print the reason and leave in one statement.
int fail(int status, const std::string& text) {
  std::fputs(terminalLine(kProgramPrefix, text).c_str(), stderr);
  return status;
}

int enableCommand(const std::string& queue, const EnableOptions& options) {
  Result<Queue> q = openQueue(queue);
  if (!q) return failWith(queue, q.failure());
  // The state before the change supplies the settings paths to keep, and later decides whether the
  // result is called "enabled" or "refreshed".
  const WatermarkState before = readWatermarkState(q->ppd);

  // The paths the PPD will name: the ones given, else the ones the queue has, else the queue
  // defaults.
  const auto pathFor = [&](const std::optional<std::string>& given, const std::string& had,
                           SettingsPath byDefault) -> Result<SettingsPath> {
    if (given) return SettingsPath::of(*given);
    // The block has to be there as well as a path: readWatermarkState takes the first such
    // attribute anywhere in the PPD, so a path alone may come from a line outside the block.
    if (before.enabled && !had.empty()) return SettingsPath::of(had);
    return byDefault;
  };
  Result<SettingsPath> textPath =
      pathFor(options.textSettings, before.textSettings, SettingsPath::queueText());
  if (!textPath) return fail(kUsage, textPath.failure().words());
  Result<SettingsPath> picturePath =
      pathFor(options.pictureSettings, before.pictureSettings, SettingsPath::queuePictures());
  if (!picturePath) return fail(kUsage, picturePath.failure().words());
  EnableRequest request;
  request.textSettings = *textPath;
  request.pictureSettings = *picturePath;
  request.require = options.require;
  request.dropMissingDefault = options.dropMissingDefault;
  // The choices are read anew from the files at each run, so a key deleted there disappears from
  // the queue. If it was the default's key, enableWatermark refuses with choiceMissing, unless
  // dropMissingDefault makes the default None.
  request.textKeys = settingsKeys(request.textSettings.str(), kTextPpdOption);
  request.pictureKeys = settingsKeys(request.pictureSettings.str(), kPicturePpdOption);
  checkPictures(request.pictureKeys);

  Result<EnableResult> result = enableWatermark(q->ppd, request);
  if (!result)
    return fail(exitFor(result.error()),
                named(queue) + ": " + result.failure().words() + "; nothing changed");

  // The device: through the watermark backend exactly when the watermark is required.
  const bool guarded = isWatermarkDeviceUri(q->info.deviceUri);
  std::optional<std::string> newDevice;
  // Only a mismatch needs a new device. With --require on an unguarded queue the device is
  // wrapped; without --require on a guarded one the real device is put back, so a plain enable
  // also ends an earlier requirement. When the two agree, newDevice stays empty and the device is
  // left alone.
  if (options.require != guarded) {
    Result<std::string> real = realDeviceUri(queue, q->info);
    if (!real) return failWith(queue, real.failure());
    if (options.require) {
      if (auto problem = backendProblem(*real)) {
        return fail(exitFor(problem->code),
                    named(queue) + ": " + problem->words() + "; nothing changed");
      }
      newDevice = wrapDeviceUri(*real);
    } else {
      newDevice = *real;
    }
  }
  // Held back until the PPD and device are settled, so a run refused above does not also report
  // keys left out of a PPD that was never sent.
  for (const std::string& w : result->warnings) warn(w);
  if (result->ppd == q->ppd && !newDevice) {
    say(named(queue) + ": watermark already enabled with these choices; nothing changed");
  } else {
    // Empty when the text is the same, so that only the device is sent, as when someone has
    // pointed a required queue straight at its printer again. The test above makes sure that at
    // least one of the two is there.
    const std::optional<std::string> newPpd =
        result->ppd == q->ppd ? std::nullopt : std::optional<std::string>(result->ppd);
    if (Status changed = changeQueue(queue, newPpd, newDevice); !changed) {
      return failWith(queue, changed.failure());
    }
    say(named(queue) + (before.enabled ? ": watermark choices refreshed" : ": watermark enabled"));
    // newDevice together with --require means that the queue was not guarded before, so
    // info.deviceUri is still the printer's own URI and can be shown as the place where jobs end
    // up.
    if (newDevice && options.require) {
      say("  device: jobs go through the watermark backend to " +
          quotedText(withoutCredentials(q->info.deviceUri)));
    } else if (newDevice) {
      say("  device: given back to " + quotedText(withoutCredentials(*newDevice)) +
          " (the watermark is no longer required)");
    }
  }
  // What follows describes the PPD that was just built, without fetching it again. The headline is
  // off because one of the lines above has already said how the run ended.
  printState(queue, result->state, false);
  printRoutes(result->ppd, result->state);
  warnAboutGuard(queue, result->state, result->ppd, newDevice ? *newDevice : q->info.deviceUri);
  warnAboutOptionValues(result->state);
  if (options.require && !q->info.usersAuthenticated())
    warn(named(queue) + ": " + usersWords(q->info));
  if (serverIsLocal()) {
    // cupsd leaves out a pre-filter whose program is missing, so its jobs would print without
    // the watermark: say so now.
    for (const StepPlace& place : stepPlaces(readPpdText(result->ppd))) {
      const std::string name = stepProgram(place.step);
      if (Status runs = cupsRunsFilter(serverBin() + "/filter/" + name); !runs) {
        warn("the filter " + name + ": " + outsideText(runs.failure().words()) +
             "; until it is installed, jobs on " + named(queue) +
             " stop with \"filter failed\" or print without the watermark");
      }
    }
  }
  return kOk;
}

int disableCommand(const std::string& queue) {
  Result<Queue> q = openQueue(queue);
  if (!q) return failWith(queue, q.failure());
  const bool guarded = isWatermarkDeviceUri(q->info.deviceUri);
  // Either trace is enough to go on. A queue given a fresh PPD has no block left, but its device
  // may still lead through the watermark backend, which refuses jobs on a queue that does not
  // require the watermark.
  if (!hasWatermarkEdits(q->ppd) && !guarded) {
    say(named(queue) + ": watermark not enabled; nothing changed");
    return kOk;
  }
  Result<std::string> restored = removeWatermark(q->ppd);
  if (!restored) {
    return fail(exitFor(restored.error()),
                named(queue) + ": " + restored.failure().words() + "; nothing changed");
  }
  std::optional<std::string> device;
  // Found before anything is sent, so a login that cannot be read leaves both PPD and device as
  // they were. Taking out the PPD's part alone would leave a guarded device on a queue without a
  // watermark.
  if (guarded) {
    Result<std::string> real = realDeviceUri(queue, q->info);
    if (!real) return failWith(queue, real.failure());
    device = *real;
  }
  const std::optional<std::string> ppd =
      *restored == q->ppd ? std::nullopt : std::optional<std::string>(*restored);
  if (Status changed = changeQueue(queue, ppd, device); !changed) {
    return failWith(queue, changed.failure());
  }
  say(named(queue) + ": watermark disabled");
  if (device) say("  device: given back to " + quotedText(withoutCredentials(*device)));
  return kOk;
}

int disableAllCommand() {
  Result<std::vector<std::string>> queues = listQueues();
  if (!queues) {
    // Only an unreachable server leads to the files; another failure means that it answered, and
    // is reported as it is. The files are just read: with no queue left the command succeeds, and
    // otherwise it names the queues and fails, since taking the watermark out needs the server.
    if (queues.error() != Error::serverUnreachable)
      return fail(exitFor(queues.error()), queues.failure().words());
    // The server is not running: say which queues' files still have the watermark.
    const std::string root = serverRoot();
    Result<std::vector<std::string>> left = queuesWithWatermarkFiles(root);
    if (!left) {
      return fail(kServerFailed, queues.failure().words() + ", and " + outsideText(root) +
                                     "/ppd cannot be read: " + left.failure().words());
    }
    const std::vector<std::string>& names = *left;
    if (names.empty()) {
      say("no queue under " + outsideText(root) +
          " has the watermark (the CUPS server is not running)");
      return kOk;
    }
    for (const std::string& name : names) {
      say(named(name) + ": still has the watermark (in its PPD under " + outsideText(root) +
          "/ppd, or its device in printers.conf)");
    }
    return fail(kServerFailed, queues.failure().words() +
                                   "; run \"watermark-queue disable --all\" again once it runs");
  }
  int status = kOk;
  int done = 0;
  for (const std::string& queue : *queues) {
    Result<QueueInfo> info = queryQueue(queue);
    if (!info || info->isClass) continue;
    Result<std::string> ppd = fetchPpd(queue);
    const bool guarded = isWatermarkDeviceUri(info->deviceUri);
    // A guarded queue goes on to disableCommand even if its PPD could not be fetched, so the
    // trouble is reported there and counts in the exit status.
    if (!guarded && (!ppd || !hasWatermarkEdits(*ppd))) continue;
    const int one = disableCommand(queue);
    if (one == kOk) ++done;
    // The loop goes on after a failure and keeps the first one's status: results of kOk,
    // kNotPermitted and kServerFailed return kNotPermitted.
    if (one != kOk && status == kOk) status = one;
  }
  // Said only when nothing failed either; after a failure, some queue still has the watermark.
  if (done == 0 && status == kOk) say("no queue of the server has the watermark");
  return status;
}

int statusCommand(const std::string& queue) {
  Result<Queue> q = openQueue(queue);
  if (!q) return failWith(queue, q.failure());
  const WatermarkState state = readWatermarkState(q->ppd);
  // Tested before the state is printed, because a begin line without its end line leaves no
  // certain block to describe.
  if (state.damaged) {
    return fail(kUnsuitablePpd,
                named(queue) +
                    ": the PPD's watermark block is damaged (its begin and end lines do not pair "
                    "up)");
  }
  printState(queue, state, true);
  if (state.enabled) say("  who printed: " + usersWords(q->info));
  printRoutes(q->ppd, state);
  if (isWatermarkDeviceUri(q->info.deviceUri)) {
    say("  device: through the watermark backend, " + quotedText(q->info.deviceUri));
  }
  warnAboutGuard(queue, state, q->ppd, q->info.deviceUri);
  if (!state.enabled) {
    // Plans the step without changing the queue, so the user learns beforehand which step enable
    // would add, or why there is no place for one.
    const StepPlan plan = planWatermarkSteps(readPpdText(q->ppd), false);
    if (!plan.anyStep()) {
      say("  this queue cannot take the watermark: " + plan.whyNone);
    } else {
      say(std::string("  enable would give it the ") + stepName(plan.step) + " (" +
          stepProgram(plan.step) + "): the queue has " + queueKindWords(plan.kind));
    }
  }
  // A queue without the watermark gets its report on stdout as usual, but the status is
  // kNotEnabled, so a script can tell the two apart without reading the text.
  return state.enabled ? kOk : kNotEnabled;
}

int defaultCommand(const std::string& queue, WatermarkKind kind,
                   const std::optional<std::string>& key) {
  Result<Queue> q = openQueue(queue);
  if (!q) return failWith(queue, q.failure());
  Result<std::string> changed = setWatermarkDefault(q->ppd, kind, key);
  if (!changed) {
    if (changed.error() == Error::watermarkNotEnabled) {
      return fail(kNotEnabled, named(queue) +
                                   ": watermark not enabled; run \"watermark-queue enable\" on it "
                                   "first");
    }
    return fail(exitFor(changed.error()),
                named(queue) + ": " + changed.failure().words() + "; nothing changed");
  }
  // Setting the default that is already there gives the same text, and the server is then left
  // alone. The empty device argument keeps the queue's device as it is.
  if (*changed != q->ppd) {
    if (Status done = changeQueue(queue, *changed, std::nullopt); !done) {
      return failWith(queue, done.failure());
    }
  }
  // Read back from the new text, since the caller gives a key and the PPD holds a keyword; the
  // line printed shows both, or the keyword alone when the default was set to None.
  const WatermarkState state = readWatermarkState(*changed);
  std::string name = outsideText(state.defaultKeyword(kind));
  if (key) name += " " + quotedText(*key);
  say(named(queue) + ": default " + ppdOption(kind) + " is " + name);
  // A new default can upset a required queue: with both defaults now None, there is no watermark
  // left to require, and this says so.
  warnAboutGuard(queue, state, *changed, q->info.deviceUri);
  return kOk;
}

}  // namespace wm::queue
