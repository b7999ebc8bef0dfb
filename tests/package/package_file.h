// The Debian package that scripts/package builds, as the package tests find and read it: where
// it lies, and what `dpkg-deb` says of its files and control fields.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wm::test {

// watermark_VERSION_ARCH.deb at the top of the checkout, where scripts/package leaves it; its
// architecture is this machine's.
std::string packageFile();

// One entry of `dpkg-deb --contents`: "-rwxr-xr-x", "root/root", "./usr/bin/watermark".
struct PackageEntry {
  std::string mode;
  std::string owner;
  std::string path;
};
std::vector<PackageEntry> parseContents(const std::string& listing);

// The fields of a control file ("Name: value", continuation lines joined with line ends).
std::map<std::string, std::string> parseControl(const std::string& control);

// The names in a Depends field, alternatives and versions left out: "libc6 (>= 2.34), cups" is
// {"libc6", "cups"}.
std::vector<std::string> dependencyNames(const std::string& depends);

}  // namespace wm::test
