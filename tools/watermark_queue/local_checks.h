// Checks on this machine's files that watermark-queue makes before it changes a queue: can the
// filter, running as the server's filter user (lp), read the settings files and the pictures
// they name, and is the filter installed where the server runs filters from.
#pragma once

#include <string>

#include "errors/result.h"

namespace wm::queue {

// Whether the user `user` can read the regular file `path`. Fails with fileUnreadable, its words
// saying why not (a folder on the way it cannot enter, a file it may not read, no such file).
Status userCanRead(const std::string& path, const std::string& user);

// Whether CUPS would run `program`. Fails with fileUnreadable, its words saying why not (missing,
// not executable, or it or its folder writable by someone other than root).
Status cupsRunsFilter(const std::string& program);

// Whether root alone can change `path`. Fails with fileUnreadable, its words saying who else could
// (the file, or a folder on the way, writable by another user).
Status rootAloneChanges(const std::string& path);

}  // namespace wm::queue
