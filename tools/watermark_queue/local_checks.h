// Checks on this machine's files that watermark-queue makes before it changes a queue: can the
// filter, running as the server's filter user (lp), read the settings files and the pictures
// they name, and is the filter installed where the server runs filters from.
#pragma once

#include <optional>
#include <string>

namespace wm::queue {

// Why the user `user` could not read the regular file `path` (a folder on the way it cannot
// enter, a file it may not read, no such file), or nothing when it can.
std::optional<std::string> userReadProblem(const std::string& path, const std::string& user);

// Why CUPS would not run `program` (missing, not executable, or it or its folder writable by
// someone other than root), or nothing.
std::optional<std::string> filterProblem(const std::string& program);

// Why someone other than root could change `path` (the file, or a folder on the way, writable by
// another user), or nothing.
std::optional<std::string> othersCanChange(const std::string& path);

}  // namespace wm::queue
