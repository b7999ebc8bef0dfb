// The watermark backend, installed as CUPS' backend "watermark" (root's alone, mode 0700, so that
// cupsd runs it as root). A queue whose watermark is required names it in its device URI, with
// the real device URI inside (see device_uri.h). For each job it checks that the document passed
// a watermark step (job_gate.h); a job that did not is cancelled with an ERROR: line that says
// why. Otherwise it runs the real backend in its place, with its own device URI and with the
// privileges cupsd would have given it: as root when that backend lacks world read or execute
// permission, else as cupsd's filter user.
//
// Run without arguments (as cupsd does to list devices) it lists none.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device_uri.h"
#include "job_gate.h"
#include "platform/files/regular_file.h"
#include "print/message_text.h"
#include "queue/cups_server.h"

namespace {

using namespace wm::queue;

// Backend exit statuses, as cupsd reads them (backend(7)).
constexpr int kBackendFailed = 1;  // the error policy decides
constexpr int kBackendStop = 4;    // the queue's set-up is wrong: stop the queue
constexpr int kBackendCancel = 5;  // cancel this job

constexpr std::size_t kPpdLimit = 64u << 20;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool validScheme(const std::string& scheme) {
  if (scheme.empty() || scheme == kBackendScheme) return false;
  for (char c : scheme) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
                    c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Becomes cupsd's filter user; says why not when that fails.
wm::Status becomeFilterUser() {
  const wm::Result<wm::RunIdentity> id = wm::filterIdentity(wm::serverRoot());
  if (!id) return id.failure();
  const struct passwd* pw = getpwnam(id->user.c_str());
  const struct group* gr = getgrnam(id->group.c_str());
  if (!pw) return wm::Failure(wm::Error::fileUnreadable, "there is no user " + id->user);
  const gid_t gid = gr ? gr->gr_gid : pw->pw_gid;
  if (setgroups(1, &gid) == 0 && setgid(gid) == 0 && setuid(pw->pw_uid) == 0 &&
      getuid() == pw->pw_uid && geteuid() == pw->pw_uid) {
    return {};
  }
  return wm::Failure(wm::Error::fileUnreadable, std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return 0;  // cupsd lists devices: this backend offers none of its own
  if (argc < 6 || argc > 7) {
    wm::writeMessageLine(wm::MessageLevel::error,
                         "Usage: watermark job-id user title copies options [file]");
    return kBackendFailed;
  }
  const std::optional<RealDeviceUri> real = unwrapDeviceUri(environment("DEVICE_URI"));
  if (!real || real->credentialsHidden) {
    wm::writeMessageLine(wm::MessageLevel::error,
                         "The queue's device URI is not one the watermark backend can read: run "
                         "\"watermark-queue enable --require\" on the queue again.");
    return kBackendStop;
  }

  wm::queue::JobFacts job;
  job.contentType = environment("CONTENT_TYPE");
  job.finalContentType = environment("FINAL_CONTENT_TYPE");
  job.fileArgument = argc == 7;
  job.printer = environment("PRINTER");
  const wm::Result<std::string> ppd = wm::readWholeFile(environment("PPD"), kPpdLimit);
  if (!ppd) {
    wm::writeMessageLine(wm::MessageLevel::error,
                         "The queue requires a watermark, but its PPD cannot be read (" +
                             ppd.failure().words() + "), so the job is not printed.");
    return kBackendCancel;
  }
  if (auto why = whyJobRefused(*ppd, job)) {
    wm::writeMessageLine(wm::MessageLevel::error, "Job refused: " + *why + ".");
    return kBackendCancel;
  }

  const std::string scheme = uriScheme(real->uri);
  if (!validScheme(scheme)) {
    wm::writeMessageLine(
        wm::MessageLevel::error,
        "The queue's real device URI has no backend scheme; set the device again.");
    return kBackendStop;
  }
  std::string serverBin = environment("CUPS_SERVERBIN");
  if (serverBin.empty()) serverBin = WM_CUPS_SERVERBIN;
  const std::string program = serverBin + "/backend/" + scheme;
  struct stat st {};
  if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0100) == 0) {
    wm::writeMessageLine(wm::MessageLevel::error, "There is no backend " + wm::quotedText(scheme) +
                                                      " for the queue's device.");
    return kBackendStop;
  }
  // As cupsd checks its own backends: root's, and writable by root alone.
  if (wm::notRootsAlone(st)) {
    wm::writeMessageLine(wm::MessageLevel::error,
                         "The backend " + wm::quotedText(program) +
                             " is writable by others than root; it is not run.");
    return kBackendStop;
  }
  if (geteuid() == 0 && !wm::cupsdRunsAsRoot(st)) {
    if (wm::Status became = becomeFilterUser(); !became) {
      wm::writeMessageLine(wm::MessageLevel::error,
                           "Cannot become cupsd's filter user to run the backend: " +
                               wm::outsideText(became.failure().words()));
      return kBackendFailed;
    }
  }

  // The real backend sees its own URI: in its environment whole, as argv[0] without a password.
  if (setenv("DEVICE_URI", real->uri.c_str(), 1) != 0) {
    wm::writeMessageLine(
        wm::MessageLevel::error,
        std::string("Cannot pass the device URI to the backend: ") + std::strerror(errno));
    return kBackendFailed;
  }
  std::string shown = withoutCredentials(real->uri);
  std::vector<char*> args;
  args.push_back(shown.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execv(program.c_str(), args.data());
  wm::writeMessageLine(
      wm::MessageLevel::error,
      "Cannot run the backend " + wm::quotedText(program) + ": " + std::strerror(errno));
  return kBackendFailed;
}
