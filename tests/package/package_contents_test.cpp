// The Debian package as dpkg-deb reads it: every file where Debian puts it, with its mode and
// owner, the settings files marked as configuration files, the control fields (version,
// dependencies), the maintainer scripts; and lintian's verdict.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "package_file.h"
#include "print_harness.h"
#include "queue/queue_contract.h"
#include "watermark_version.h"

namespace wm::test {
namespace {

namespace fs = std::filesystem;

// Modes are compared as text, exactly as the listing prints them, so the type letter in front
// counts too: "-" for a regular file, "d" for a folder.
constexpr char kProgram[] = "-rwxr-xr-x";
constexpr char kRootProgram[] = "-rwx------";  // a CUPS backend that cupsd runs as root
constexpr char kData[] = "-rw-r--r--";
constexpr char kFolder[] = "drwxr-xr-x";

// Every regular file the package holds, with its mode. A program added to the install rules
// (cmake/Install.cmake) gets its line here.
std::map<std::string, std::string> expectedFiles() {
  std::map<std::string, std::string> files = {
      {"/usr/bin/watermark", kProgram},
      {"/usr/bin/watermark-explain", kProgram},
      {"/usr/bin/watermark-preview", kProgram},
      {"/usr/sbin/watermark-queue", kProgram},
      {"/usr/lib/cups/filter/rastertowatermark", kProgram},
      {"/usr/lib/cups/filter/pdftowatermark", kProgram},
      {"/usr/lib/cups/filter/pstowatermark", kProgram},
      {"/usr/lib/cups/backend/watermark", kRootProgram},
      {"/usr/share/man/man1/watermark.1.gz", kData},
      {"/usr/share/man/man1/watermark-explain.1.gz", kData},
      {"/usr/share/man/man1/watermark-preview.1.gz", kData},
      {"/usr/share/man/man8/watermark-queue.8.gz", kData},
      {"/usr/share/man/man8/rastertowatermark.8.gz", kData},
      {"/usr/share/man/man8/pdftowatermark.8.gz", kData},
      {"/usr/share/man/man8/pstowatermark.8.gz", kData},
      {"/usr/share/doc/watermark/README.md.gz", kData},
      {"/usr/share/doc/watermark/changelog.gz", kData},
      {"/usr/share/doc/watermark/copyright", kData},
      {kQueueTextSettingsPath, kData},
      {kQueuePictureSettingsPath, kData},
  };
  // The examples (but the script that drew the logos) and the README's pictures, as they are in
  // the checkout.
  const fs::path source = WM_SOURCE_DIR;
  // Reading the checkout while the test runs means that a new example is expected in the package
  // without a line here. Only the folder's own entries are listed, each expected as a regular
  // file, and a missing folder throws, which fails the test.
  for (const auto& entry : fs::directory_iterator(source / "examples")) {
    const std::string name = entry.path().filename();
    if (name != "make-logos.py") files["/usr/share/doc/watermark/examples/" + name] = kData;
  }
  for (const auto& entry : fs::directory_iterator(source / "docs" / "images")) {
    files["/usr/share/doc/watermark/docs/images/" + entry.path().filename().string()] = kData;
  }
  return files;
}

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    deb_ = packageFile();
    WM_NEED(fs::exists(deb_), deb_ + " is not there: run scripts/package first");
  }

  // The package's path goes last, so args holds the action alone and must not be empty: the
  // failure message reads its first element. A failed run is recorded but does not stop the test,
  // and the caller still gets whatever was printed.
  ProgramRun dpkgDeb(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"dpkg-deb"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(deb_);
    ProgramRun run = runProgram(argv);
    EXPECT_EQ(run.status, 0) << "dpkg-deb " << args.front() << ": " << run.err;
    return run;
  }

  std::string deb_;
};

TEST_F(Package, HoldsEachFileWhereDebianPutsItWithItsModeAndOwner) {
  const std::vector<PackageEntry> entries = parseContents(dpkgDeb({"--contents"}).out);
  // Lines that parseContents cannot read are left out, so a changed listing format would end here
  // as an empty list.
  ASSERT_FALSE(entries.empty());
  std::map<std::string, std::string> files;
  for (const PackageEntry& e : entries) {
    SCOPED_TRACE(e.path);
    EXPECT_EQ(e.owner, "root/root");
    // With the start position 0, rfind is a prefix test. It has to hold before the dot is cut off:
    // "./usr/bin/watermark" becomes "/usr/bin/watermark", the form expectedFiles() uses.
    ASSERT_EQ(e.path.rfind("./", 0), 0u);
    const std::string path = e.path.substr(1);
    // Folders are checked for their mode and owner but not kept, so expectedFiles() needs no entry
    // for them.
    if (e.mode[0] == 'd') {
      EXPECT_EQ(e.mode, kFolder);
      continue;
    }
    EXPECT_EQ(e.mode[0], '-') << "only folders and regular files";
    files[path] = e.mode;
  }
  const std::map<std::string, std::string> expected = expectedFiles();
  // The two loops together demand equal sets: this one reports missing files and wrong modes, the
  // next one files that nobody listed. The lookup uses find because operator[] would add the
  // missing path to the map that the next loops walk.
  for (const auto& [path, mode] : expected) {
    const auto found = files.find(path);
    if (found == files.end()) {
      ADD_FAILURE() << "missing from the package: " << path;
    } else {
      EXPECT_EQ(found->second, mode) << path;
    }
  }
  for (const auto& [path, mode] : files) {
    EXPECT_TRUE(expected.count(path)) << "a file this test does not know: " << path << " (" << mode
                                      << "); add it to expectedFiles()";
  }
  // Each program under bin and sbin has its man page.
  for (const auto& [path, mode] : files) {
    // For example, "/usr/bin/watermark-explain" calls for
    // "/usr/share/man/man1/watermark-explain.1.gz". The folder must match exactly, so the filters
    // and the backend under /usr/lib/cups are not held to this.
    const fs::path p = path;
    const std::string folder = p.parent_path().string();
    if (folder == "/usr/bin") {
      EXPECT_TRUE(files.count("/usr/share/man/man1/" + p.filename().string() + ".1.gz")) << path;
    }
    if (folder == "/usr/sbin") {
      EXPECT_TRUE(files.count("/usr/share/man/man8/" + p.filename().string() + ".8.gz")) << path;
    }
  }
}

TEST_F(Package, MarksTheSettingsFilesAsConfigurationFiles) {
  // The control archive's conffiles, as `dpkg-deb --info PACKAGE conffiles` prints it.
  const ProgramRun run = runProgram({"dpkg-deb", "--info", deb_, "conffiles"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> conffiles;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) conffiles.push_back(line);
  }
  // Sorting makes the order inside the package irrelevant; the expected list therefore has to be
  // in sorted order as well.
  std::sort(conffiles.begin(), conffiles.end());
  EXPECT_EQ(conffiles,
            (std::vector<std::string>{kQueuePictureSettingsPath, kQueueTextSettingsPath}));
}

TEST_F(Package, ControlFieldsNameTheVersionAndTheDependencies) {
  // Without field names, --field prints the whole control file.
  const std::map<std::string, std::string> control = parseControl(dpkgDeb({"--field"}).out);
  // An absent field reads as an empty string, so the checks below fail alike for a missing field
  // and an empty one.
  const auto field = [&control](const std::string& name) {
    const auto found = control.find(name);
    return found == control.end() ? std::string() : found->second;
  };
  EXPECT_EQ(field("Package"), "watermark");
  EXPECT_EQ(field("Version"), kVersion) << "the programs' version, from CMakeLists.txt";
  // Ties the file's name to the fields inside it. packageFile() built that name from kVersion and
  // dpkg's architecture, so this also compares the package's architecture with the machine's.
  EXPECT_EQ(deb_.substr(deb_.rfind('/') + 1),
            "watermark_" + field("Version") + "_" + field("Architecture") + ".deb");
  EXPECT_NE(field("Architecture"), "all");
  EXPECT_FALSE(field("Maintainer").empty());
  EXPECT_FALSE(field("Description").empty());
  EXPECT_FALSE(field("Installed-Size").empty());

  const std::vector<std::string> depends = dependencyNames(field("Depends"));
  // Compares bare names: dependencyNames() has dropped the version limits and kept just the first
  // of several alternatives.
  const auto dependsOn = [&depends](const std::string& name) {
    return std::find(depends.begin(), depends.end(), name) != depends.end();
  };
  // From dpkg-shlibdeps: the libraries the programs link.
  for (const char* library : {"libc6", "libstdc++6", "libcups2", "libfreetype6", "libharfbuzz0b",
                              "libfontconfig1", "libplist3", "libpng16-16", "liblcms2-2"}) {
    EXPECT_TRUE(dependsOn(library)) << library << " in " << field("Depends");
  }
  // The print server the filter runs in, and the fonts the starter settings and examples name.
  for (const char* package :
       {"cups", "fonts-dejavu-core", "fonts-liberation2", "fonts-droid-fallback"}) {
    EXPECT_TRUE(dependsOn(package)) << package << " in " << field("Depends");
  }
}

TEST_F(Package, HasExecutableMaintainerScripts) {
  // The maintainer scripts lie in the control archive, which --contents does not list. Here tar
  // prints that archive in the same columns, so parseContents() reads it too. The path is passed
  // as $1, with the second "sh" filling $0, so blanks or quotes in it cannot change the command.
  const ProgramRun run =
      runProgram({"sh", "-c", "dpkg-deb --ctrl-tarfile \"$1\" | tar -tvf -", "sh", deb_});
  // The status of a pipeline is that of its last command, here tar.
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<std::string, std::string> modes;
  for (const PackageEntry& e : parseContents(run.out)) modes[e.path] = e.mode;
  for (const char* script : {"./prerm", "./postrm", "./postinst"}) {
    // For a member that is not in the archive, operator[] gives an empty mode, so a missing script
    // fails here just as a wrong mode does.
    EXPECT_EQ(modes[script], kProgram) << script;
  }
  EXPECT_EQ(modes["./conffiles"], kData);
  EXPECT_EQ(modes["./md5sums"], kData);
}

TEST_F(Package, LintianFindsNoErrors) {
  // Asking for the version first tells a machine without lintian apart from a package that lintian
  // objects to.
  const ProgramRun version = runProgram({"lintian", "--version"});
  WM_NEED(version.status == 0, "lintian is not installed (scripts/install-deps installs it)");
  // Warnings do not change the exit status, as --fail-on names errors alone. Without colour codes,
  // a line about an error begins with "E: ", which the loop below relies on.
  const ProgramRun run = runProgram(
      {"lintian", "--fail-on", "error", "--no-tag-display-limit", "--color", "never", deb_}, {},
      std::chrono::seconds(600));
  std::string errors;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("E: ", 0) == 0) errors += line + "\n";
  }
  EXPECT_EQ(errors, "");
  // Checked besides the collected lines because lintian can also fail without printing an "E: "
  // line.
  EXPECT_EQ(run.status, 0) << run.out << run.err;
}

}  // namespace
}  // namespace wm::test
