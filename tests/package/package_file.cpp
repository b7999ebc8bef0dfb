/*
 * Works out where the built package lies and turns the text that dpkg-deb prints into lists and
 * maps. The parsers run no program themselves: a caller runs dpkg-deb, checks its status and hands
 * over the output. Lines without the expected form are skipped silently, so a caller that needs
 * entries has to check for an empty result.
 */
#include "package_file.h"

#include <sstream>

#include "print_harness.h"
#include "watermark_version.h"

namespace wm::test {

namespace {

std::string trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\n") - first + 1);
}

}  // namespace

std::string packageFile() {
  const ProgramRun arch = runProgram({"dpkg", "--print-architecture"});
  return std::string(WM_SOURCE_DIR) + "/watermark_" + kVersion + "_" + trimmed(arch.out) + ".deb";
}

std::vector<PackageEntry> parseContents(const std::string& listing) {
  // "-rwxr-xr-x root/root    567704 2026-12-15 12:00 ./usr/bin/watermark"
  std::vector<PackageEntry> entries;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    PackageEntry e;
    std::string size, date, time;
    // Reading stops at blanks, so a path is cut at its first blank, and the "-> target" of a link
    // is dropped.
    if (fields >> e.mode >> e.owner >> size >> date >> time >> e.path) entries.push_back(e);
  }
  return entries;
}

std::map<std::string, std::string> parseControl(const std::string& control) {
  std::map<std::string, std::string> fields;
  std::string last;
  std::istringstream in(control);
  for (std::string line; std::getline(in, line);) {
    // Tested before the colon is looked for, since a continuation line may hold a colon of its
    // own.
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      if (!last.empty()) fields[last] += "\n" + trimmed(line);
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    last = line.substr(0, colon);
    fields[last] = trimmed(line.substr(colon + 1));
  }
  return fields;
}

std::vector<std::string> dependencyNames(const std::string& depends) {
  std::vector<std::string> names;
  std::istringstream in(depends);
  for (std::string item; std::getline(in, item, ',');) {
    // The alternatives are cut off first, then the version: "a (>= 1) | b" becomes "a (>= 1)",
    // then "a".
    item = trimmed(item.substr(0, item.find('|')));
    item = trimmed(item.substr(0, item.find('(')));
    if (!item.empty()) names.push_back(item);
  }
  return names;
}

}  // namespace wm::test
