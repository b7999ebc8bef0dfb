/*
 * Runs command lines as child processes and measures them. For each command, measureRun opens the
 * output target, starts the child with startChild and lets finish copy any pipe and wait, with
 * reap collecting exit status and peak memory. The commands of a run share one clock start, one
 * deadline, one environment and one log, and the first failure ends the run. captureOutput uses
 * the same start and reap steps but keeps the output in memory. Descriptors live in Fd objects, so
 * every early return closes them.
 */
#include "measure.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "canvas/raster_header.h"

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace bench {

namespace {

// Owns a file descriptor; the destructor closes it.
class Fd {
 public:
  Fd() noexcept = default;
  explicit Fd(int fd) noexcept : fd_(fd) {}
  // The source is left at -1, so exactly one object closes the descriptor.
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    // Without this test a self-move would close the descriptor and then lose it.
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const noexcept { return fd_; }
  void reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The monotonic clock ignores changes to the system date. Its origin is arbitrary, so only
// differences between two readings mean something.
double monotonicSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A write may take fewer bytes than offered, so the loop advances by what was taken. A result of
// zero counts as failure, which keeps the loop from spinning.
bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// The harness's environment with `extra` (NAME=value) added or replacing.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(extra.begin(), extra.end(), [&name](const std::string& e) {
      // The comparison includes the equals sign: an inherited PATH is dropped for an extra
      // "PATH=/x" but not for "PATHS=/x".
      return e.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (!replaced) merged.push_back(text);
  }
  merged.insert(merged.end(), extra.begin(), extra.end());
  return merged;
}

// The result points into `strings`, which must outlive it and stay unchanged while it is used. The
// closing null marks the end of the list for the spawn call.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts argv with standard input from /dev/null and the given output descriptors. Returns 0 or
// the error number of the failed start.
int startChild(std::vector<std::string> argv, std::vector<std::string>& env, int outFd, int errFd,
               pid_t* pid) {
  // With no arguments, args[0] below would be the null terminator instead of a program name.
  if (argv.empty()) return EINVAL;
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  ::posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  std::vector<char*> args = pointers(argv);
  std::vector<char*> envp = pointers(env);
  // The error number is the return value here, not errno. The descriptors that measureRun and
  // captureOutput pass are close-on-exec, but their duplicates on 1 and 2 are not, so the child
  // keeps just those.
  const int rc = ::posix_spawnp(pid, args[0], &actions, nullptr, args.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  return rc;
}

// The status stays -1 when the wait itself fails.
struct Reaped {
  int status = -1;
  std::int64_t peakRssKiB = 0;
};

Reaped reap(pid_t pid) {
  int raw = 0;
  rusage usage{};
  while (::wait4(pid, &raw, 0, &usage) < 0) {
    if (errno != EINTR) return {};
  }
  Reaped out;
  // Linux reports this field in KiB, so it needs no conversion.
  out.peakRssKiB = usage.ru_maxrss;
  if (WIFEXITED(raw)) out.status = WEXITSTATUS(raw);
  // The shell convention: a child ended by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(raw)) out.status = 128 + WTERMSIG(raw);
  return out;
}

struct Finished {
  Reaped reaped;
  bool copied = true;  // everything read from the pipe reached the raster file
  bool timedOut = false;
};

// Waits for the child to exit, meanwhile copying its pipe (when pipeFd is open) into rasterFd.
// A child still running at the deadline is killed. The pipe is always drained to its end, so a
// child never blocks on a full pipe. Without pidfd support the wait has no deadline.
Finished finish(pid_t pid, int pipeFd, int rasterFd, double deadline) {
  Finished out;
  // A pidfd polls as readable once the process has exited, so one poll call can watch both the
  // pipe and the child.
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  std::vector<unsigned char> buffer(pipeFd >= 0 ? std::size_t{1} << 20 : 0);
  bool pipeOpen = pipeFd >= 0;
  bool exited = false;
  // With a pidfd the loop needs both the end of the pipe and the exit. Without one it ends with
  // the pipe, or never starts when there is none, and reap below does the waiting.
  while (pipeOpen || (!exited && pidfd.get() >= 0)) {
    pollfd fds[2];
    nfds_t count = 0;
    if (pipeOpen) fds[count++] = {pipeFd, POLLIN, 0};
    if (!exited && pidfd.get() >= 0) fds[count++] = {pidfd.get(), POLLIN, 0};
    const double left = deadline - monotonicSeconds();
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      out.timedOut = true;
      break;
    }
    // Rounding up matters near the deadline: 0.4 ms left becomes 1 ms, where truncation would give
    // 0 and a busy loop. The cap of 3600 s keeps the milliseconds within an int.
    const int ready =
        ::poll(fds, count, static_cast<int>(std::ceil(std::min(left, 3600.0) * 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (nfds_t i = 0; i < count; ++i) {
      // Any event bit leads to a read, since a closed pipe can report a hang-up without POLLIN;
      // the read then returns 0 and marks the end.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == pidfd.get()) {
        exited = true;
        continue;
      }
      const ssize_t got = ::read(pipeFd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        pipeOpen = false;
        if (got < 0) out.copied = false;
      } else if (out.copied && !writeAll(rasterFd, buffer.data(), static_cast<std::size_t>(got))) {
        out.copied = false;  // keep draining
      }
    }
  }
  // Every way out of the loop comes here, so the child does not remain a zombie. After a timeout
  // the kill has already been sent, so this wait is short.
  out.reaped = reap(pid);
  return out;
}

std::string joined(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& a : argv) out += (out.empty() ? "" : " ") + a;
  return out;
}

}  // namespace

Measurement measureRun(const ToolRun& run, const std::string& logPath, double timeoutSeconds) {
  Measurement result;
  // Keeps the time and peak memory gathered so far and adds the status and the reason.
  auto fail = [&result](int status, std::string problem) {
    result.status = status;
    result.problem = std::move(problem);
    return result;
  };
  std::vector<std::string> env = mergedEnvironment(run.environment);
  // Opened once for the run: the children share its file offset, so later messages follow earlier
  // ones.
  Fd log(::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  Fd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (log.get() < 0 || null.get() < 0) return fail(-1, "cannot open " + logPath + " or /dev/null");

  // Taken once before the loop, so `timeoutSeconds` limits the whole run: if the first command
  // takes 400 s of 600, the second has 200 s left.
  const double start = monotonicSeconds();
  for (const Command& command : run.commands) {
    Fd raster;
    Fd pipeRead;
    Fd pipeWrite;
    int outFd = null.get();
    if (command.out != Stdout::discard) {
      // Creating and truncating the file is part of the tool's work, as it is for the renderer.
      raster = Fd(::open(run.rasterPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      // The header goes out before the child starts. A child given this descriptor shares its
      // offset and so continues right after the header.
      const auto header = wm::rasterHeader(run.width, run.height);
      if (raster.get() < 0 || !writeAll(raster.get(), header.data(), header.size())) {
        return fail(-1, "cannot write " + run.rasterPath);
      }
      outFd = raster.get();
      if (command.out == Stdout::rasterPipe) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return fail(-1, "cannot make a pipe");
        pipeRead = Fd(ends[0]);
        pipeWrite = Fd(ends[1]);
        ::fcntl(pipeWrite.get(), F_SETPIPE_SZ, 1 << 20);  // fewer wake-ups; a hint only
        outFd = pipeWrite.get();
      }
    }
    pid_t pid = 0;
    const int startError = startChild(command.argv, env, outFd, log.get(), &pid);
    if (startError != 0) {
      return fail(127, "cannot start " + command.argv.front() + ": " + std::strerror(startError));
    }
    pipeWrite.reset();  // the child holds the only writer now: its exit ends the copy
    const Finished done = finish(pid, pipeRead.get(), raster.get(), start + timeoutSeconds);
    // The commands run one after another, so the run's peak is the largest single one, not the
    // sum: 300 and 500 KiB give 500.
    result.peakRssKiB = std::max(result.peakRssKiB, done.reaped.peakRssKiB);
    if (done.timedOut) {
      result.seconds = monotonicSeconds() - start;
      char limit[32];
      std::snprintf(limit, sizeof limit, "%g", timeoutSeconds);
      return fail(done.reaped.status,
                  std::string("killed after ") + limit + " s: " + joined(command.argv));
    }
    if (done.reaped.status != 0) {
      result.seconds = monotonicSeconds() - start;
      return fail(done.reaped.status, "exit status " + std::to_string(done.reaped.status) +
                                          " from " + joined(command.argv));
    }
    // Tested after the exit status, so a command's own failure is reported ahead of a copy
    // failure.
    if (!done.copied) return fail(-1, "cannot copy the output of " + command.argv.front());
  }
  result.seconds = monotonicSeconds() - start;
  return result;
}

// There is no deadline here, and the child's standard error is discarded.
std::string captureOutput(const std::vector<std::string>& argv) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  Fd readEnd(ends[0]);
  Fd writeEnd(ends[1]);
  Fd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  std::vector<std::string> env = mergedEnvironment({});
  pid_t pid = 0;
  if (null.get() < 0 || startChild(argv, env, writeEnd.get(), null.get(), &pid) != 0) return {};
  // While this process holds a write end, the read loop below would never see the end of the pipe.
  writeEnd.reset();
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(readEnd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  // Reaping comes after the pipe is drained, because a child blocked on a full pipe could not
  // exit. Partial output of a failed command is dropped.
  return reap(pid).status == 0 ? out : std::string();
}

}  // namespace bench
