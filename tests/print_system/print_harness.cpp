/*
 * Runs a private CUPS server for tests and judges what it prints. Staging builds a tree of linked
 * system programs and root-owned copies of the filters and backend under test; PrivateCupsd writes
 * its configuration into a folder of that tree, and its clients reach it through its own socket.
 * The calls build on one another: staging, server, start, addQueue, print, waitForJob, then
 * reading the output. Printed bytes are turned into gray pages with white at 255, which are
 * compared with a page the renderer draws in-process.
 */
#include "print_harness.h"

#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "driver/passes.h"
#include "support/temp_dir.h"

extern char** environ;

namespace wm::test {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so callers cannot tell a missing file
// from an empty one by the result.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

namespace {

bool writeFile(const fs::path& path, const std::string& bytes, mode_t mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  // The mode is set after the stream is closed and by chmod, so the umask cannot take bits away
  // from it.
  return chmod(path.c_str(), mode) == 0;
}

// The environment of this process with `extra` ("NAME=value") replacing or adding entries.
std::vector<std::string> mergedEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // The comparison includes the equals sign, so a name that merely begins another one does not
    // match: an inherited CUPS_SERVER entry is not dropped because of CUPS_SERVERROOT=... in
    // `extra`.
    for (const std::string& x : extra) replaced |= x.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers lead into `strings`, which must stay alive and unchanged while they are used. The
// closing null is how posix_spawn finds the end of an argument or environment list.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts `argv` with its output going to the given files; the process id, or -1.
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& extraEnv,
            const std::string& outPath, const std::string& errPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a program that reads it gets end of file at once instead of
  // waiting for a terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> env = mergedEnv(extraEnv);
  std::vector<char*> cargv = cStrings(argv);
  std::vector<char*> cenv = cStrings(env);
  pid_t pid = -1;
  // posix_spawnp looks the program up in PATH when the name has no slash, and returns an error
  // number instead of setting errno; zero means that pid is valid.
  const int failed = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// Waits for `pid` up to `timeout`, then kills it; its exit status, or -1.
int waitFor(pid_t pid, std::chrono::milliseconds timeout, bool* timedOut) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int raw = 0;
  for (;;) {
    // waitpid has no timeout of its own, so the child is polled without blocking, every 20
    // milliseconds, until it ends or the deadline passes.
    const pid_t done = waitpid(pid, &raw, WNOHANG);
    if (done == pid) break;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      if (timedOut) *timedOut = true;
      kill(pid, SIGKILL);
      // SIGKILL cannot be ignored, so this blocking wait ends, and it reaps the child so that no
      // zombie is left.
      waitpid(pid, &raw, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Death by a signal gives -1, the same as a failed wait or a timeout; only `timedOut` tells the
  // timeout apart.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

bool canConnect(const std::string& socketPath) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed and at most one byte less than the field is copied, so the path stays
  // null-terminated.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  // A connection that is accepted is enough to show that a server listens; nothing is sent over
  // it.
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

bool makeFolder(const fs::path& path, mode_t mode) {
  std::error_code ec;
  fs::create_directories(path, ec);
  // An existing folder is no error and gets the owner and mode again. chown needs root, and chmod
  // sets the mode whatever the umask is. Only the last folder of the path is treated so, not
  // parents created on the way.
  return !ec && chown(path.c_str(), 0, 0) == 0 && chmod(path.c_str(), mode) == 0;
}

}  // namespace

bool underCi() {
  const char* ci = std::getenv("CI");
  // Only the exact value "true" counts; an unset variable or one such as "1" does not.
  return ci && std::string(ci) == "true";
}

ProgramRun runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      std::chrono::seconds timeout) {
  ProgramRun run;
  TempDir dir;
  // Output goes to files instead of pipes, so a program that writes much cannot block on a full
  // pipe while waitFor is only polling for its end.
  const pid_t pid = spawn(argv, env, dir.file("out"), dir.file("err"));
  if (pid < 0) {
    run.err = "cannot start " + argv[0];
    return run;
  }
  // After a timeout the status is -1, but whatever the program wrote until it was killed is still
  // read below and can explain the hang.
  run.status = waitFor(pid, timeout, &run.timedOut);
  run.out = readFile(dir.file("out"));
  run.err = readFile(dir.file("err"));
  return run;
}

// Returns the first thing found missing as a message for the reader, or nothing when the tests can
// run. Root is checked first, since nothing else helps without it.
std::optional<std::string> missingForPrintTests() {
  if (geteuid() != 0) {
    return std::string(
        "the print system tests run CUPS as root (a cupsd of their own, filters "
        "in root-owned folders)");
  }
  for (const char* program : {"/usr/sbin/cupsd", "/usr/sbin/cupsfilter", "/usr/sbin/lpadmin",
                              "/usr/bin/lp", "/usr/bin/gs"}) {
    if (access(program, X_OK) != 0) {
      return std::string(program) +
             " is missing (scripts/install-deps installs cups, "
             "cups-filters and ghostscript)";
    }
  }
  for (const char* filter : {"pdftopdf", "gstoraster", "rastertopwg"}) {
    const std::string path = std::string("/usr/lib/cups/filter/") + filter;
    if (access(path.c_str(), X_OK) != 0) return path + " is missing (cups-filters)";
  }
  return std::nullopt;
}

std::string filterUnderTest() { return (fs::path(WM_BUILD_DIR) / "rastertowatermark").string(); }

std::string pdfFilterUnderTest() { return (fs::path(WM_BUILD_DIR) / "pdftowatermark").string(); }

Staging::Staging() {
  std::string pattern = "/tmp/wm-print-XXXXXX";
  // mkdtemp replaces the X characters in `pattern` itself, so the string holds the real folder
  // name afterwards. When it fails, root_ stays empty.
  if (mkdtemp(pattern.data()) == nullptr) return;
  root_ = pattern;
  // mkdtemp makes the folder with mode 0700. Filters run as lp, which must be able to pass through
  // it, hence 0755.
  bool ok = chmod(root_.c_str(), 0755) == 0;
  // ServerBin: the machine's CUPS programs by link, our filter as a root-owned copy.
  const fs::path system = "/usr/lib/cups";
  for (const char* sub :
       {"filter", "backend", "daemon", "driver", "monitor", "notifier", "cgi-bin"}) {
    // Each step runs only while `ok` still holds, so the first failure skips the folders and
    // copies that would follow and leads to the cleanup at the end.
    ok = ok && makeFolder(serverBin() / sub, 0755);
    std::error_code ec;
    // With the error code given, a folder the machine does not have yields no entries instead of
    // an exception, and its counterpart here stays empty.
    for (const auto& entry : fs::directory_iterator(system / sub, ec)) {
      fs::create_symlink(entry.path(), serverBin() / sub / entry.path().filename(), ec);
    }
  }
  // Ours as root-owned copies: the filter, and the watermark backend root's alone (0700), so that
  // cupsd runs it as root.
  const auto install = [&](const fs::path& from, const fs::path& to, mode_t mode) {
    std::error_code ec;
    // The loop above may have linked an installed program of the same name here. Removing the link
    // leaves its target alone, and is needed because copy_file without options refuses an existing
    // destination.
    fs::remove(to, ec);
    fs::copy_file(from, to, ec);
    return !ec && chown(to.c_str(), 0, 0) == 0 && chmod(to.c_str(), mode) == 0;
  };
  ok = ok && install(filterUnderTest(), serverBin() / "filter" / "rastertowatermark", 0755);
  ok = ok && install(pdfFilterUnderTest(), serverBin() / "filter" / "pdftowatermark", 0755);
  ok = ok && install(fs::path(WM_BUILD_DIR) / "pstowatermark",
                     serverBin() / "filter" / "pstowatermark", 0755);
  ok = ok && install(fs::path(WM_BUILD_DIR) / "watermark-backend",
                     serverBin() / "backend" / "watermark", 0700);
  // capture://[USER:PASSWORD@]HOST/PATH writes each job to PATH-JOB (a job's documents one after
  // another, where cupsd runs the backend for each) and its device URI beside it.
  ok = ok && writeFile(serverBin() / "backend" / "capture",
                       "#!/bin/sh\n"
                       "[ $# -eq 0 ] && exit 0\n"
                       "rest=\"${DEVICE_URI#*://}\"\n"
                       "path=\"/${rest#*/}-$1\"\n"
                       "printf '%s\\n' \"$DEVICE_URI\" > \"$path.uri\"\n"
                       "if [ -n \"$6\" ]; then exec cat -- \"$6\" >> \"$path\"; fi\n"
                       "exec cat >> \"$path\"\n",
                       0755);
  ok = ok && makeFolder(root_ / "settings", 0755);
  // A half-built tree is removed and root_ cleared, so an empty root is the sign of failure and
  // the destructor has nothing left to delete.
  if (!ok) {
    std::error_code ec;
    fs::remove_all(root_, ec);
    root_.clear();
  }
}

Staging::~Staging() {
  std::error_code ignored;
  if (!root_.empty()) fs::remove_all(root_, ignored);
}

std::string Staging::put(const std::string& relative, const std::string& bytes) const {
  const fs::path path = root_ / relative;
  // Missing parent folders are created first. For a bare file name the parent is the staging root
  // itself, which simply gets its 0755 again.
  makeFolder(path.parent_path(), 0755);
  writeFile(path, bytes, 0644);
  return path.string();
}

// Only prepares folders and configuration; start() runs the server. The folder lies inside the
// staging tree and ServerBin points there too, so the staging must outlive this object.
PrivateCupsd::PrivateCupsd(const Staging& staging, const std::string& folder, int saveSeconds)
    : dir_(staging.root() / folder), serverBin_(staging.serverBin()) {
  makeFolder(dir_, 0755);
  makeFolder(dir_ / "etc" / "ppd", 0755);
  makeFolder(dir_ / "out", 0755);
  // The capture backend runs as lp: its folder is lp's.
  makeFolder(dir_ / "captured", 0755);
  // Without an lp user on the machine the folder stays root's.
  if (const struct passwd* lp = getpwnam("lp")) chown((dir_ / "captured").c_str(), lp->pw_uid, 0);
  makeFolder(dir_ / "log", 0755);
  makeFolder(dir_ / "spool" / "tmp", 0755);
  makeFolder(dir_ / "cache", 0755);
  makeFolder(dir_ / "run", 0755);
  const std::string d = dir_.string();
  writeFile(dir_ / "etc" / "cups-files.conf",
            "ServerRoot " + d +
                "/etc\n"
                "ServerBin " +
                staging.serverBin().string() +
                "\n"
                "DataDir /usr/share/cups\n"
                "DocumentRoot /usr/share/cups/doc-root\n"
                "RequestRoot " +
                d +
                "/spool\n"
                "TempDir " +
                d +
                "/spool/tmp\n"
                "CacheDir " +
                d +
                "/cache\n"
                "StateDir " +
                d +
                "/run\n"
                "ErrorLog " +
                d +
                "/log/error_log\n"
                "AccessLog " +
                d +
                "/log/access_log\n"
                "PageLog " +
                d +
                "/log/page_log\n"
                "FileDevice Yes\n"
                "User lp\n"
                "Group lp\n"
                "SystemGroup root\n",
            0644);
  // LogLevel debug2 makes cupsd say how it starts each filter (root=0: as its User, lp).
  writeFile(dir_ / "etc" / "cupsd.conf",
            "Listen " + d +
                "/cups.sock\n"
                "LogLevel debug2\n"
                "MaxLogSize 0\n"
                "Browsing No\n"
                "WebInterface No\n"
                "MaxJobs 100\n"
                // printers.conf written at once, where watermark-queue reads device passwords
                // (unless the test asks for the delay a server has by default).
                "DirtyCleanInterval " +
                std::to_string(saveSeconds) +
                "\n"
                "PreserveJobFiles No\n"
                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                "<Policy default>\n"
                "  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class "
                "CUPS-Delete-Class CUPS-Set-Default Pause-Printer Resume-Printer Enable-Printer "
                "Disable-Printer Set-Printer-Attributes Cancel-Jobs Purge-Jobs>\n"
                "    AuthType Default\n    Require user @SYSTEM\n    Order deny,allow\n  </Limit>\n"
                "  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                "</Policy>\n"
                // A queue may be given this policy: printing needs an authenticated user (a
                // local client through the socket's peer credentials).
                "<Policy authenticated>\n"
                "  <Limit Create-Job Print-Job Print-URI Validate-Job>\n"
                "    AuthType Default\n    Require valid-user\n    Order deny,allow\n  </Limit>\n"
                "  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                "</Policy>\n",
            0644);
}

PrivateCupsd::~PrivateCupsd() { stop(); }

// Returns true once the server accepts connections. On failure `why` is written without a check,
// so it must point to a string.
bool PrivateCupsd::start(std::string* why) {
  const std::string d = dir_.string();
  // With -f cupsd stays in the foreground, so pid_ is the server itself and not a parent that
  // exits at once; the waiting here and the signal in stop() depend on that.
  pid_ = spawn(
      {"/usr/sbin/cupsd", "-f", "-c", d + "/etc/cupsd.conf", "-s", d + "/etc/cups-files.conf"}, {},
      d + "/log/cupsd.out", d + "/log/cupsd.err");
  if (pid_ < 0) {
    *why = "cannot start cupsd";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    int raw = 0;
    // A wrong configuration makes cupsd exit early. Checking for that each round reports its own
    // messages at once instead of after 30 seconds.
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      // The process has just been reaped, so its id may be reused; forgetting it keeps stop() from
      // signalling a stranger.
      pid_ = -1;
      *why = "cupsd ended at once: " + readFile(dir_ / "log" / "cupsd.err") +
             readFile(dir_ / "log" / "error_log");
      return false;
    }
    if (canConnect(socket())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  *why = "cupsd did not answer on " + socket() + " within 30 seconds";
  // A server that runs but never answers is ended here, so a failed start leaves no process
  // behind.
  stop();
  return false;
}

void PrivateCupsd::stop() {
  // The check makes a second call, or one without a start, harmless. It also matters for kill,
  // which takes 0 as the caller's process group and -1 as every process it may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  bool timedOut = false;
  // cupsd gets 30 seconds to end by itself after SIGTERM; then waitFor kills it. Either way the
  // process is reaped before pid_ is cleared.
  waitFor(pid_, std::chrono::seconds(30), &timedOut);
  pid_ = -1;
}

// libcups takes a CUPS_SERVER value that begins with a slash as the path of a local socket, which
// sends the client programs to this server and not to the machine's.
std::vector<std::string> PrivateCupsd::clientEnv() const {
  // CUPS_SERVERROOT too: clients read a local server's PPDs from its ServerRoot.
  return {"CUPS_SERVER=" + socket(), "CUPS_SERVERROOT=" + (dir_ / "etc").string(),
          "CUPS_SERVERBIN=" + serverBin_.string()};
}

std::string PrivateCupsd::ippUri(const std::string& queue) const {
  std::string host;
  // A plain slash would end the host part of the URI, so each one is percent-encoded:
  // /tmp/a/cups.sock becomes %2Ftmp%2Fa%2Fcups.sock.
  for (char c : socket()) host += c == '/' ? std::string("%2F") : std::string(1, c);
  return "ipp://" + host + "/printers/" + queue;
}

// The path is absolute, so its first slash ends the host, which is where the capture script cuts.
// `userInfo` goes in as it is given, so characters with a meaning in URIs must already be encoded.
std::string PrivateCupsd::captureUri(const std::string& queue, const std::string& userInfo) const {
  return "capture://" + (userInfo.empty() ? "" : userInfo + "@") + "localhost" +
         (dir_ / "captured" / queue).string();
}

// Must match the name the capture script builds: queue q and job 7 give q-7 in the captured
// folder.
std::string PrivateCupsd::capturedFile(const std::string& queue, int job) const {
  return (dir_ / "captured" / (queue + "-" + std::to_string(job))).string();
}

std::string PrivateCupsd::capturedDeviceUri(const std::string& queue, int job) const {
  // The script writes the URI with a line end, which is part of the returned text. A job that
  // never reached the backend gives an empty string.
  return readFile(capturedFile(queue, job) + ".uri");
}

// MaxLogSize 0 in the configuration turns log rotation off, so this one file holds the whole log.
std::string PrivateCupsd::errorLog() const { return readFile(dir_ / "log" / "error_log"); }

ProgramRun PrivateCupsd::client(const std::vector<std::string>& argv) const {
  return runProgram(argv, clientEnv());
}

bool PrivateCupsd::addQueue(const std::string& name, const std::string& ppd, std::string* why,
                            const std::string& device) {
  const fs::path ppdFile = dir_ / (name + "-model.ppd");
  writeFile(ppdFile, ppd, 0644);
  // After -p, -E enables the queue and lets it accept jobs; before it, the same option would ask
  // for encryption. The abort-job policy makes a failed job end as aborted instead of stopping the
  // queue for the jobs after it.
  const ProgramRun run =
      client({"lpadmin", "-p", name, "-v", device.empty() ? "file://" + outputFile(name) : device,
              "-P", ppdFile.string(), "-o", "printer-error-policy=abort-job", "-E"});
  if (run.status != 0) *why = "lpadmin failed: " + run.err;
  return run.status == 0;
}

std::optional<int> PrivateCupsd::print(const std::string& queue, const std::string& file,
                                       const std::vector<std::string>& options, std::string* why) {
  std::vector<std::string> argv = {"lp", "-d", queue};
  for (const std::string& o : options) {
    argv.push_back("-o");
    argv.push_back(o);
  }
  argv.push_back(file);
  const ProgramRun run = client(argv);
  // "request id is QUEUE-12 (1 file(s))"
  const std::string marker = "request id is " + queue + "-";
  const std::size_t at = run.out.find(marker);
  if (run.status != 0 || at == std::string::npos) {
    *why = "lp failed: " + run.out + run.err;
    return std::nullopt;
  }
  return std::atoi(run.out.c_str() + at + marker.size());
}

std::optional<int> PrivateCupsd::printAs(const std::string& user, const std::string& queue,
                                         const std::vector<std::string>& files,
                                         const std::vector<std::string>& options,
                                         std::string* why) {
  // setpriv changes the user and then becomes lp, so the server sees that user as the socket's
  // peer. The environment passes through, which keeps lp pointed at this server. The user needs
  // read access to the files.
  std::vector<std::string> argv = {
      "setpriv", "--reuid=" + user, "--regid=nogroup", "--clear-groups", "lp", "-d", queue};
  for (const std::string& o : options) {
    argv.push_back("-o");
    argv.push_back(o);
  }
  // All files go to one lp call, which makes them documents of a single job with one id.
  argv.insert(argv.end(), files.begin(), files.end());
  const ProgramRun run = client(argv);
  const std::string marker = "request id is " + queue + "-";
  const std::size_t at = run.out.find(marker);
  if (run.status != 0 || at == std::string::npos) {
    *why = "lp failed: " + run.out + run.err;
    return std::nullopt;
  }
  return std::atoi(run.out.c_str() + at + marker.size());
}

// Returns the state in which the job came to rest, or 0 when the time is up first.
int PrivateCupsd::waitForJob(int id, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // A fresh connection is made each round, so one that fails or is dropped costs only that
    // round; the state then stays 0 and the loop tries again.
    http_t* http = httpConnect2(socket().c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1,
                                5000, nullptr);
    int state = 0;
    if (http) {
      cups_job_t* jobs = nullptr;
      // Finished jobs must be asked for, or a completed one would vanish from the list and never
      // be seen. The 0 asks for the jobs of all users, which jobs from printAs need.
      const int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
      for (int i = 0; i < count; ++i) {
        if (jobs[i].id == id) state = jobs[i].state;
      }
      cupsFreeJobs(count, jobs);
      httpClose(http);
    }
    // Stopped (a filter failed: the queue then stops too), canceled, aborted or completed: the
    // job will not move on by itself.
    if (state >= IPP_JSTATE_STOPPED) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}

std::string squarePdf(int pages) {
  const std::string content = "0 0 0 rg 72 72 144 144 re f\n";
  // Objects: 1 catalog, 2 page tree, 3 the content shared by every page, 4... the pages.
  std::string kids;
  // Object numbers of the pages start at 4, so two pages give "4 0 R 5 0 R". The objects must be
  // added below in this same order.
  for (int i = 0; i < pages; ++i) kids += (i ? " " : "") + std::to_string(4 + i) + " 0 R";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  for (int i = 0; i < pages; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 3 0 R >>");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The cross-reference table needs the byte position of each object, taken just before it is
    // appended. The first is at 9, right after the header line "%PDF-1.4" and its line end.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // The table counts one entry more than there are objects, for the free entry 0: one page makes 4
  // objects and a count of 5.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    // Every entry must be exactly 20 bytes, as readers compute its position: 10 digits, 5 digits,
    // the letter, three spaces and the line end. The space before the line end is part of that.
    std::snprintf(line, sizeof(line), "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Gives the pages in one convention, 0 black and 255 white, whatever the raster's color space. One
// bad page fails the whole document, with the reason in `why`.
std::optional<std::vector<GrayPage>> decodeRaster(const std::string& bytes, std::string* why) {
  TempDir dir;
  writeBytes(dir.file("in.ras"), bytes);
  const int fd = open(dir.file("in.ras").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot open the raster";
    return std::nullopt;
  }
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  if (!raster) {
    close(fd);
    *why = "not CUPS, PWG or Apple raster (starts with \"" + bytes.substr(0, 8) + "\")";
    return std::nullopt;
  }
  std::vector<GrayPage> pages;
  cups_page_header2_t header;
  // The loop ends at the first header that cannot be read, which is also how the normal end of the
  // file shows.
  while (cupsRasterReadHeader2(raster, &header)) {
    GrayPage page;
    page.width = header.cupsWidth;
    page.height = header.cupsHeight;
    page.xdpi = header.HWResolution[0];
    page.ydpi = header.HWResolution[1];
    page.colorSpace = header.cupsColorSpace;
    page.bitsPerColor = header.cupsBitsPerColor;
    // One byte per pixel and no padding at the end of a line let each line be read straight into
    // its place in `pixels`.
    if (header.cupsBitsPerPixel != 8 || header.cupsBytesPerLine != header.cupsWidth) {
      *why = "the test reads 8-bit gray raster only (" + std::to_string(header.cupsBitsPerPixel) +
             " bits per pixel)";
      cupsRasterClose(raster);
      close(fd);
      return std::nullopt;
    }
    const bool ink = header.cupsColorSpace == CUPS_CSPACE_K;  // 0 is white
    page.pixels.resize(std::size_t{page.width} * page.height);
    for (unsigned y = 0; y < page.height; ++y) {
      unsigned char* row = page.pixels.data() + std::size_t{y} * page.width;
      if (cupsRasterReadPixels(raster, row, page.width) != page.width) {
        *why = "the raster ends inside page " + std::to_string(pages.size() + 1);
        cupsRasterClose(raster);
        close(fd);
        return std::nullopt;
      }
      if (ink) {
        // Black ink counts the other way round: full ink, 255, becomes 0, and bare paper, 0,
        // becomes 255.
        for (unsigned x = 0; x < page.width; ++x) row[x] = static_cast<unsigned char>(255 - row[x]);
      }
    }
    pages.push_back(std::move(page));
  }
  cupsRasterClose(raster);
  close(fd);
  if (pages.empty()) *why = "the raster has no page";
  if (pages.empty()) return std::nullopt;
  return pages;
}

namespace {

// The pages of a PGM file (P5, 8-bit), or nothing.
std::optional<GrayPage> readPgm(const std::string& bytes, unsigned dpi) {
  std::size_t at = 0;
  std::vector<unsigned long> fields;
  if (bytes.compare(0, 2, "P5") != 0) return std::nullopt;
  at = 2;
  // Reads width, height and the largest value, which may be separated by any white space and by
  // comment lines: "P5", "# note", "595 842", "255" gives 595, 842 and 255.
  while (fields.size() < 3 && at < bytes.size()) {
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    if (at < bytes.size() && bytes[at] == '#') {
      // A comment that never ends sets `at` to npos, which stops the loop with too few fields, so
      // the file is refused below.
      at = bytes.find('\n', at);
      continue;
    }
    const std::size_t start = at;
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]))) ++at;
    if (at == start) return std::nullopt;
    fields.push_back(std::stoul(bytes.substr(start, at - start)));
  }
  ++at;  // the one white-space byte before the pixels
  if (fields.size() != 3 || fields[2] != 255) return std::nullopt;
  GrayPage page;
  page.width = static_cast<unsigned>(fields[0]);
  page.height = static_cast<unsigned>(fields[1]);
  // PGM does not record a resolution, so the caller passes the one it rendered with.
  page.xdpi = page.ydpi = dpi;
  const std::size_t size = std::size_t{page.width} * page.height;
  // The remaining length is compared with the size, so a file cut short is refused instead of read
  // past its end. Bytes behind the first page are ignored.
  if (at > bytes.size() || bytes.size() - at < size) return std::nullopt;
  page.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
  return page;
}

// Runs `argv`, which writes PGM pages as PREFIX-N.pgm (N from 1) into `dir`; the pages in order.
std::optional<std::vector<GrayPage>> renderToPgm(const std::vector<std::string>& argv,
                                                 const TempDir& dir, const std::string& prefix,
                                                 unsigned dpi, std::string* why) {
  const ProgramRun run = runProgram(argv);
  if (run.status != 0) {
    *why = argv[0] + " failed: " + run.err;
    return std::nullopt;
  }
  std::vector<GrayPage> pages;
  // Page numbers run without gaps, so the first number with no file marks the end. Both page-1.pgm
  // and page-01.pgm are tried for page 1; from 10 on, the plain form serves two-digit counts.
  for (int n = 1;; ++n) {
    std::string name = dir.file(prefix + "-" + std::to_string(n) + ".pgm");
    if (!fs::exists(name)) {
      // pdftoppm pads the page number to the width of the page count.
      name = dir.file(prefix + "-0" + std::to_string(n) + ".pgm");
      if (!fs::exists(name)) break;
    }
    std::optional<GrayPage> page = readPgm(readFile(name), dpi);
    if (!page) {
      *why = "cannot read " + name;
      return std::nullopt;
    }
    pages.push_back(std::move(*page));
  }
  if (pages.empty()) *why = argv[0] + " wrote no page";
  if (pages.empty()) return std::nullopt;
  return pages;
}

}  // namespace

// Averages each square of 2 x 2 pixels into one, at half the resolution. An odd last row or column
// is dropped: a width of 5 gives 2.
GrayPage halved(const GrayPage& page) {
  GrayPage half;
  half.width = page.width / 2;
  half.height = page.height / 2;
  half.xdpi = page.xdpi / 2;
  half.ydpi = page.ydpi / 2;
  half.pixels.resize(std::size_t{half.width} * half.height);
  for (unsigned y = 0; y < half.height; ++y) {
    for (unsigned x = 0; x < half.width; ++x) {
      const unsigned sum = 0u + page.at(2 * x, 2 * y) + page.at(2 * x + 1, 2 * y) +
                           page.at(2 * x, 2 * y + 1) + page.at(2 * x + 1, 2 * y + 1);
      // Adding 2 rounds to the nearest value: two white and two black pixels sum to 510, and 512 /
      // 4 gives 128.
      half.pixels[std::size_t{y} * half.width + x] = static_cast<std::uint8_t>((sum + 2) / 4);
    }
  }
  return half;
}

// Picks the reader by the first bytes of the data, not by a file name or a queue's settings. PDF
// and PostScript come out at 300 dpi; raster keeps its own resolution.
std::optional<std::vector<GrayPage>> renderPrinted(const std::string& bytes, std::string* why) {
  if (bytes.compare(0, 4, "RaS2") == 0 || bytes.compare(0, 4, "RaS3") == 0 ||
      bytes.compare(0, 4, "3SaR") == 0 || bytes.compare(0, 7, "UNIRAST") == 0) {
    return decodeRaster(bytes, why);
  }
  TempDir dir;
  writeBytes(dir.file("printed"), bytes);
  if (bytes.compare(0, 5, "%PDF-") == 0) {
    return renderToPgm({"pdftoppm", "-r", "300", "-gray", dir.file("printed"), dir.file("page")},
                       dir, "page", 300, why);
  }
  if (bytes.compare(0, 2, "%!") == 0) {
    // Rendered at 600 dpi and then halved, so each pixel of the 300 dpi result is the mean of four
    // and a fine halftone is partly smoothed into gray.
    std::optional<std::vector<GrayPage>> fine =
        renderToPgm({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw", "-r600",
                     "-sOutputFile=" + dir.file("page-%d.pgm"), dir.file("printed")},
                    dir, "page", 600, why);
    if (!fine) return std::nullopt;
    std::vector<GrayPage> pages;
    for (const GrayPage& page : *fine) pages.push_back(halved(page));
    return pages;
  }
  *why = "neither raster, PDF nor PostScript (starts with \"" + bytes.substr(0, 8) + "\")";
  return std::nullopt;
}

Ink inkOf(const GrayPage& page, int threshold, const Box& exclude) {
  Ink ink;
  ink.box = Box{};
  // The box starts inside out, with left and top past the page and right and bottom at -1, so the
  // first ink pixel sets all four sides. They are inclusive afterwards.
  ink.box.left = static_cast<long>(page.width);
  ink.box.top = static_cast<long>(page.height);
  ink.box.right = -1;
  ink.box.bottom = -1;
  for (unsigned y = 0; y < page.height; ++y) {
    for (unsigned x = 0; x < page.width; ++x) {
      const long lx = x, ly = y;
      if (!exclude.empty() && lx >= exclude.left && lx <= exclude.right && ly >= exclude.top &&
          ly <= exclude.bottom) {
        continue;
      }
      const int v = page.at(x, y);
      // A pixel is ink when it is strictly darker than the threshold: with 200, a value of 199
      // counts and 200 does not.
      if (v >= threshold) continue;
      ++ink.count;
      ink.darkest = std::min(ink.darkest, v);
      ink.box.left = std::min(ink.box.left, lx);
      ink.box.right = std::max(ink.box.right, lx);
      ink.box.top = std::min(ink.box.top, ly);
      ink.box.bottom = std::max(ink.box.bottom, ly);
    }
  }
  // Without ink the inside-out start values would be left over, so they are replaced by a default
  // box.
  if (ink.count == 0) ink.box = Box{};
  return ink;
}

std::optional<Ink> rendererInk(const std::string& text, const std::string& settings, long width,
                               long height, int threshold) {
  const std::optional<GrayPage> page = rendererPage(text, settings, width, height);
  if (!page) return std::nullopt;
  return inkOf(*page, threshold);
}

std::optional<GrayPage> rendererPage(const std::string& text, const std::string& settings,
                                     long width, long height) {
  // The pass `watermark TEXT WIDTH HEIGHT SETTINGS 1` would write, rendered in-process.
  const std::string w = std::to_string(width);
  // The numbers are kept in named strings because argv holds only pointers to their characters.
  const std::string h = std::to_string(height);
  const std::vector<const char*> argv = {"watermark", text.c_str(),     w.c_str(),
                                         h.c_str(),   settings.c_str(), "1"};
  const PassPlan plan = planPass(parseArguments(static_cast<int>(argv.size()), argv.data()));
  // A plan that writes no raster or draws no text has no page to compare with, so it gives
  // nothing, as a failed run does.
  if (!plan.writesRaster() || !plan.text || !plan.text->draws()) return std::nullopt;
  GrayPage page;
  page.width = static_cast<unsigned>(plan.width);
  page.height = static_cast<unsigned>(plan.height);
  const Status drawn = runPass(plan, [&page](const RowBlock& block) -> Status {
    // Blocks are appended in the order they arrive, so the page is right only if runPass delivers
    // them from top to bottom.
    page.pixels.insert(page.pixels.end(), block.pixels, block.pixels + block.bytes());
    return {};
  });
  if (!drawn.ok()) return std::nullopt;
  return page;
}

namespace {

bool inside(const std::vector<Box>& boxes, long x, long y) {
  // All four sides belong to the box, as in inkOf. With no boxes nothing is inside.
  return std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) {
    return x >= b.left && x <= b.right && y >= b.top && y <= b.bottom;
  });
}

}  // namespace

WatermarkBlocks watermarkBlocks(const GrayPage& page, const GrayPage& expected,
                                const std::vector<Box>& content) {
  WatermarkBlocks blocks;
  const long w = std::min<long>(page.width, expected.width);
  const long h = std::min<long>(page.height, expected.height);
  // Only full blocks are taken: a width of 20 gives blocks at 0 and 8, and the last 4 columns are
  // left out.
  for (long by = 0; by + 8 <= h; by += 8) {
    for (long bx = 0; bx + 8 <= w; bx += 8) {
      double e = 0, p = 0;
      bool whole = true;
      for (long y = by; y < by + 8 && whole; ++y) {
        for (long x = bx; x < bx + 8 && whole; ++x) {
          const int value = expected.at(static_cast<unsigned>(x), static_cast<unsigned>(y));
          // One pixel that is light in the expected page, or lies in the document's own content,
          // rules the block out and ends both loops; its partial sums are then not used.
          whole = value < 200 && !inside(content, x, y);
          e += value;
          p += page.at(static_cast<unsigned>(x), static_cast<unsigned>(y));
        }
      }
      if (!whole) continue;
      ++blocks.count;
      // A block needs more than a speck to count as inked: one black pixel among 63 white ones
      // leaves a mean of about 251, two bring it to about 247.
      if (p / 64 < 250) ++blocks.inked;
      blocks.expectedMean += e / 64;
      blocks.printedMean += p / 64;
    }
  }
  // With no usable block the means stay as they were, and the division by zero is avoided.
  if (blocks.count > 0) {
    blocks.expectedMean /= static_cast<double>(blocks.count);
    blocks.printedMean /= static_cast<double>(blocks.count);
  }
  return blocks;
}

// A failed ASSERT leaves only this function, not the test that called it. The sizes may differ by
// 2 pixels for rounding; beyond that, pixels would not line up.
void expectWatermarkOf(const GrayPage& page, const GrayPage& expected,
                       const std::vector<Box>& content) {
  ASSERT_LE(std::labs(static_cast<long>(page.width) - static_cast<long>(expected.width)), 2)
      << page.width;
  ASSERT_LE(std::labs(static_cast<long>(page.height) - static_cast<long>(expected.height)), 2)
      << page.height;
  // The renderer's ink, and a margin of 6 pixels around it for edges that land differently.
  const long w = std::min<long>(page.width, expected.width);
  const long h = std::min<long>(page.height, expected.height);
  std::vector<std::uint8_t> near(static_cast<std::size_t>(w * h), 0);
  constexpr long kMargin = 6;
  long inkCount = 0;
  for (long y = 0; y < h; ++y) {
    for (long x = 0; x < w; ++x) {
      if (expected.at(static_cast<unsigned>(x), static_cast<unsigned>(y)) >= 200) continue;
      ++inkCount;
      for (long dy = std::max(0L, y - kMargin); dy <= std::min(h - 1, y + kMargin); ++dy) {
        // Marks one row of the margin, cut off at the page's edges: for x = 3 the run goes from 0
        // to 9, which is 10 pixels.
        std::fill_n(near.begin() + dy * w + std::max(0L, x - kMargin),
                    std::min(w - 1, x + kMargin) - std::max(0L, x - kMargin) + 1, 1);
      }
    }
  }
  long stray = 0;
  for (long y = 0; y < h; ++y) {
    for (long x = 0; x < w; ++x) {
      if (inside(content, x, y) || near[static_cast<std::size_t>(y * w + x)]) continue;
      if (page.at(static_cast<unsigned>(x), static_cast<unsigned>(y)) < 200) ++stray;
    }
  }
  // The limit for stray ink is a share of the expected ink, so there must be enough of it to mean
  // something: with 50000 ink pixels, fewer than 1000 stray ones are accepted.
  ASSERT_GT(inkCount, 10000);
  EXPECT_LT(static_cast<double>(stray), 0.02 * static_cast<double>(inkCount))
      << "ink where the renderer draws none: " << stray << " pixels";
  // Compared in blocks of 8 x 8 pixels inside the renderer's ink: a halftone's dots repeat every
  // 8 device pixels (or 4 of these at twice the resolution), so a block holds their mean.
  const WatermarkBlocks blocks = watermarkBlocks(page, expected, content);
  // The means below need a fair number of blocks; content that covers nearly the whole watermark
  // fails here instead of passing unnoticed.
  ASSERT_GT(blocks.count, 50);
  EXPECT_GT(static_cast<double>(blocks.inked), 0.95 * static_cast<double>(blocks.count))
      << "the watermark is missing where the renderer draws it";
  // The tolerance of 16 is narrow enough to notice a watermark laid on twice: an expected mean of
  // 180 would print as about 127.
  EXPECT_NEAR(blocks.printedMean, blocks.expectedMean, 16.0)
      << "the watermark's gray (one multiply gives the renderer's, two about "
      << blocks.expectedMean * blocks.expectedMean / 255.0 << ")";
}

}  // namespace wm::test
