// Running a piece of a test with little memory: in a forked child whose address space is capped
// at what it already maps plus a little, so that a large allocation fails there as it would on a
// machine without memory, and the test process itself is untouched.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace wm::test {

// The exit status of `body` run in a child with `roomBytes` of address space beyond what it maps
// at the start; -1 when the child could not run or did not exit normally.
inline int exitStatusWithMemoryCap(std::uint64_t roomBytes, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    struct rlimit limit {};
    ::getrlimit(RLIMIT_AS, &limit);
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    limit.rlim_cur = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + roomBytes;
    ::setrlimit(RLIMIT_AS, &limit);
    std::_Exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace wm::test
