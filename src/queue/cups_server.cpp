/*
 * Answers how cupsd would run a program, from its configuration and from file modes. serverRoot
 * picks the folder, and filterIdentity reads cups-files.conf under the root it is given, splitting
 * the text with configDirectives. The two mode checks judge a stat that the caller has already
 * taken and touch no file themselves.
 */
#include "queue/cups_server.h"

#include <cstdlib>
#include <sstream>

#include "platform/files/regular_file.h"

namespace wm {

namespace {

constexpr std::size_t kConfigLimit = 16u << 20;

}  // namespace

std::string serverRoot() {
  if (const char* env = std::getenv("CUPS_SERVERROOT"); env && *env) return env;
  return "/etc/cups";
}

std::vector<std::pair<std::string, std::string>> configDirectives(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t b = line.find_first_not_of(" \t");
    // Only a # that starts the line's text makes a comment; one further along stays in the value.
    if (b == std::string::npos || line[b] == '#') continue;
    const std::size_t e = line.find_first_of(" \t", b);
    std::string name = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
    std::string value;
    if (e != std::string::npos) {
      const std::size_t v = line.find_first_not_of(" \t", e);
      if (v != std::string::npos) value = line.substr(v);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    }
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

Result<RunIdentity> filterIdentity(const std::string& root) {
  RunIdentity id;
  const std::string path = root + "/cups-files.conf";
  Result<std::string> text = readWholeFile(path, kConfigLimit);
  if (!text) {
    // A missing file leaves the defaults of RunIdentity standing; any other failure goes back with
    // the path in front of its words.
    if (text.error() == Error::fileMissing) return id;
    return Failure(text.error(), path + ": " + text.failure().words());
  }
  for (const auto& [name, value] : configDirectives(*text)) {
    // The last line with a value wins, and an empty value leaves what was there.
    if (name == "User" && !value.empty()) id.user = value;
    // Just the first word counts: "lp sys" gives "lp".
    if (name == "Group" && !value.empty()) id.group = value.substr(0, value.find_first_of(" \t"));
  }
  return id;
}

// 05 is read and execute for others, and both bits must be set to give false: 0755 leaves 05,
// while 0744 leaves 04 and gives true.
bool cupsdRunsAsRoot(const struct stat& st) { return (st.st_mode & 05) != 05; }

std::optional<std::string> notRootsAlone(const struct stat& st) {
  if (st.st_uid != 0) return "it belongs to a user other than root";
  // 022 is write permission for group and others, so 0775 leaves 020 and is refused.
  if ((st.st_mode & 022) != 0) return "users other than root may change it";
  return std::nullopt;
}

}  // namespace wm
