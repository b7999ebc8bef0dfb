/*
 * Answers questions about file access by computing the answer from owner, group and mode bits,
 * without opening the file or switching to the user in question. userCanRead builds the user's
 * Identity once, then tests it with bitsFor against each folder that foldersOf lists and last
 * against the file itself. The other two checks need no Identity, since they look at who owns a
 * path and who may write to it. Each check stops at its first obstacle and returns that as words
 * made by cannot.
 */
#include "local_checks.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "queue/cups_server.h"

namespace wm::queue {

namespace {

struct Identity {
  uid_t uid = 0;
  std::vector<gid_t> groups;
};

// Returns nothing for a user name the system does not know, which userCanRead reports as its own
// failure.
std::optional<Identity> identityOf(const std::string& user) {
  struct passwd* pw = getpwnam(user.c_str());
  if (!pw) return std::nullopt;
  Identity id;
  id.uid = pw->pw_uid;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // When 64 slots are too few, getgrouplist returns a negative number and leaves the needed count
  // in `count`, so the second call has room for them all.
  if (getgrouplist(user.c_str(), pw->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    getgrouplist(user.c_str(), pw->pw_gid, groups.data(), &count);
  }
  // Trims the unused slots: with 3 groups, the other 61 entries would still be 0, and group 0
  // would wrongly count as one of the user's.
  groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  id.groups = groups;
  return id;
}

// The permission bits (r=4, w=2, x=1) that apply to `id` on a file with `st`.
unsigned bitsFor(const Identity& id, const struct stat& st) {
  if (id.uid == 0) return 7;
  // The first class that matches decides, even when a later one grants more: with mode 0604, a
  // member of the file's group gets 0 here and not the 4 of the others.
  if (st.st_uid == id.uid) return (st.st_mode >> 6) & 7u;
  if (std::find(id.groups.begin(), id.groups.end(), st.st_gid) != id.groups.end()) {
    return (st.st_mode >> 3) & 7u;
  }
  return st.st_mode & 7u;
}

// The folders from / down to the one holding `path`.
std::vector<std::filesystem::path> foldersOf(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> folders;
  // The parent of "/" is "/" itself, which ends the loop. "/etc/a/b.conf" gives "/", "/etc",
  // "/etc/a" once reversed.
  for (std::filesystem::path p = path.parent_path();; p = p.parent_path()) {
    folders.push_back(p);
    if (p == p.parent_path()) break;
  }
  std::reverse(folders.begin(), folders.end());
  return folders;
}

Failure cannot(const std::string& why) { return Failure(Error::fileUnreadable, why); }

}  // namespace

Status userCanRead(const std::string& path, const std::string& user) {
  const std::optional<Identity> id = identityOf(user);
  if (!id) return cannot("there is no user " + user + " on this machine");
  for (const auto& folder : foldersOf(path)) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return cannot("there is no folder " + folder.string());
    // On a folder the x bit is what lets a user pass through to a name inside; being able to list
    // it (r) is not needed.
    if ((bitsFor(*id, st) & 1u) == 0) {
      return cannot("user " + user + " may not enter the folder " + folder.string());
    }
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return cannot("there is no such file");
  if (!S_ISREG(st.st_mode)) return cannot("it is not a regular file");
  if ((bitsFor(*id, st) & 4u) == 0) return cannot("user " + user + " may not read it");
  return {};
}

Status cupsRunsFilter(const std::string& program) {
  struct stat st {};
  if (stat(program.c_str(), &st) != 0) return cannot("it is not installed at " + program);
  if (!S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0)
    return cannot(program + " is not a program");
  if (notRootsAlone(st)) {
    return cannot(program + " must belong to root and be writable by root alone (CUPS skips it)");
  }
  // Replacing a file takes write permission on its folder, not on the file, so the folder has to
  // pass the same test.
  const std::string folder = std::filesystem::path(program).parent_path().string();
  if (stat(folder.c_str(), &st) != 0 || notRootsAlone(st)) {
    return cannot(folder +
                  " must belong to root and be writable by root alone (CUPS skips its filters)");
  }
  return {};
}

Status rootAloneChanges(const std::string& path) {
  std::vector<std::filesystem::path> chain = foldersOf(path);
  chain.emplace_back(path);
  for (const auto& p : chain) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) continue;
    // In a sticky folder such as /tmp (mode 1777) users may add names but not rename or delete
    // those of others, so its write bit for everyone is accepted.
    const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    if (st.st_uid != 0 && p != chain.back()) {
      return cannot(p.string() + " belongs to a user other than root");
    }
    if ((st.st_mode & 0002) != 0 && !sticky)
      return cannot(p.string() + " is writable by every user");
    if (p == chain.back() && st.st_uid != 0 && !S_ISLNK(st.st_mode)) {
      return cannot(p.string() + " belongs to a user other than root");
    }
  }
  return {};
}

}  // namespace wm::queue
