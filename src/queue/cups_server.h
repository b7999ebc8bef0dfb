// What the CUPS server on this machine does with the programs it runs and the user it runs them
// as, as the backend and watermark-queue both need to know it: its configuration folder, the
// directives of its configuration files, its filter user (cups-files.conf), which programs it
// runs as root, and which it refuses to run.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors/result.h"

namespace wm {

// The server's configuration folder: $CUPS_SERVERROOT, else /etc/cups.
std::string serverRoot();

// The directives of a CUPS configuration file's text, each split into its name and the rest of
// its line (comments and blank lines left out).
std::vector<std::pair<std::string, std::string>> configDirectives(const std::string& text);

// The user and group cupsd runs filters and unprivileged backends as: cups-files.conf's User and
// Group under `root`, "lp" and "lp" where it names none or is not there. Fails (fileUnreadable,
// fileTooLarge, ...) when the file is there but cannot be read: then the user is unknown, never
// guessed.
struct RunIdentity {
  std::string user = "lp";
  std::string group = "lp";
};
Result<RunIdentity> filterIdentity(const std::string& root);

// Whether cupsd runs a backend whose file has `st` as root: it lacks world read or execute
// permission (backend(7)).
bool cupsdRunsAsRoot(const struct stat& st);

// Why cupsd would refuse to run a program (filter or backend) or a program from a folder with
// `st`: it must belong to root and be writable by root alone; nothing when it may.
std::optional<std::string> notRootsAlone(const struct stat& st);

}  // namespace wm
