// The Debian package installed, used and removed on this machine as a new administrator would:
// `apt install`, `watermark-queue enable` on a queue of a private cupsd, a job printed with the
// watermark, `apt remove` (which takes the filter out of the queue, or names the queue when CUPS
// is not running), `apt purge`, which deletes the package's configuration files as dpkg does, and
// installing again, which asks nothing. The machine is left as it was: the package gone, and
// nothing of it left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "package_file.h"
#include "ppd_fixtures.h"
#include "print_harness.h"
#include "queue/queue_contract.h"
#include "watermark_version.h"

namespace wm::test {
namespace {

namespace fs = std::filesystem;

constexpr char kSettingsFolder[] = "/etc/cups/watermark";
constexpr char kStateFolder[] = "/var/lib/watermark";
constexpr char kInstalledFilters[] = "/usr/lib/cups/filter";
constexpr char kQueue[] = "office";
constexpr int kJobCompleted = 9;  // IPP job-state "completed"

// The page the stock filters make of the test's PDF: A4 at 300 dpi.
constexpr long kPageWidth = 2479;
constexpr long kPageHeight = 3508;
constexpr int kInk = 200;  // pixels darker than this count as ink

// The PDF's black square, 1 to 3 inches from the bottom-left corner, with a margin.
Box squareBox() { return Box{297, kPageHeight - 903, 903, kPageHeight - 297}; }

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// dpkg's word for the package's state: "installed", "config-files", or "" when dpkg does not
// know it (never installed, or purged).
std::string packageState(const std::string& package) {
  const ProgramRun run = runProgram({"dpkg-query", "-W", "-f", "${db:Status-Status}", package});
  return run.status == 0 ? run.out : std::string();
}

class InstalledPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    WM_NEED(geteuid() == 0, "installing a package needs root");
    deb_ = packageFile();
    WM_NEED(fs::exists(deb_), deb_ + " is not there: run scripts/package first");
    const std::optional<std::string> missing = missingForPrintTests();
    WM_NEED(!missing, missing.value_or(""));
    // The test installs and removes the package: it leaves an installed one, and an
    // administrator's settings, alone.
    WM_NEED(packageState("watermark").empty(),
            "the watermark package is on this machine (" + packageState("watermark") +
                "); the test installs and purges it, so it runs only where it is not");
    WM_NEED(!fs::exists(kSettingsFolder), std::string(kSettingsFolder) +
                                              " exists; the test would change the "
                                              "administrator's settings there");
    WM_NEED(!fs::exists(kStateFolder), std::string(kStateFolder) + " exists");
    // Every dependency is there already: apt needs no network, and removing the package
    // leaves no package behind that it brought.
    const ProgramRun depends = runProgram({"dpkg-deb", "--field", deb_, "Depends"});
    ASSERT_EQ(depends.status, 0) << depends.err;
    for (const std::string& name : dependencyNames(depends.out)) {
      WM_NEED(
          packageState(name) == "installed",
          name + " is not installed, and apt would fetch it (scripts/install-deps installs it)");
    }
    const ProgramRun contents = runProgram({"dpkg-deb", "--contents", deb_});
    ASSERT_EQ(contents.status, 0) << contents.err;
    for (const PackageEntry& e : parseContents(contents.out)) {
      if (e.mode[0] != 'd') files_.push_back(e.path.substr(1));
    }
    ASSERT_FALSE(files_.empty());
    for (const std::string& file : files_) {
      WM_NEED(!fs::exists(file), file + " exists, though the package is not installed");
    }
    owned_ = true;  // from here on, TearDown puts the machine back as it was

    WM_NEED(staging_.ok(), "cannot make a root-owned staging folder under /tmp");
    pdf_ = staging_.put("square.pdf", squarePdf());
    cupsd_ = std::make_unique<PrivateCupsd>(staging_);
    std::string why;
    ASSERT_TRUE(cupsd_->start(&why)) << why;
    ASSERT_TRUE(cupsd_->addQueue(kQueue, rasterDriverPpd("rastertopwg"), &why)) << why;
    ppdBefore_ = readFile(cupsd_->ppdFile(kQueue));
    ASSERT_FALSE(ppdBefore_.empty());
  }

  void TearDown() override {
    if (cupsd_) cupsd_->stop();
    if (!owned_) return;
    // Whatever failed: the package purged (its scripts pointed at the private server, so that
    // they touch no queue of the machine's own), and what it left removed.
    if (!packageState("watermark").empty()) apt({"purge", "watermark"});
    std::error_code ignored;
    fs::remove_all(kSettingsFolder, ignored);
    fs::remove_all(kStateFolder, ignored);
  }

  // Runs apt as an administrator would, without questions, against the private cupsd.
  ProgramRun apt(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"apt", "-y", "-o", "DPkg::Lock::Timeout=300"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = cupsd_ ? cupsd_->clientEnv() : std::vector<std::string>{};
    env.push_back("DEBIAN_FRONTEND=noninteractive");
    return runProgram(argv, env, std::chrono::seconds(600));
  }

  // The private cupsd runs its filters from the staging folder: there, the installed filters
  // take the place of the build's.
  void useInstalledFilters() {
    for (const auto& entry : fs::directory_iterator(kInstalledFilters)) {
      const std::string name = entry.path().filename();
      if (name.find("watermark") == std::string::npos) continue;
      const fs::path link = staging_.serverBin() / "filter" / name;
      std::error_code ec;
      fs::remove(link, ec);
      fs::create_symlink(entry.path(), link, ec);
      ASSERT_FALSE(ec) << link << ": " << ec.message();
    }
  }

  ProgramRun queueTool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/sbin/watermark-queue"};
    argv.insert(argv.end(), args.begin(), args.end());
    return cupsd_->client(argv);
  }

  void install(const std::string& deb) {
    const ProgramRun run = apt({"install", deb});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_EQ(packageState("watermark"), "installed");
  }

  void installAndEnable() {
    install(deb_);
    const ProgramRun version = runProgram({"/usr/bin/watermark", "--version"});
    EXPECT_EQ(version.out, std::string("watermark ") + kVersion + "\n");
    struct stat filter {};
    ASSERT_EQ(stat("/usr/lib/cups/filter/rastertowatermark", &filter), 0);
    EXPECT_EQ(filter.st_uid, 0u);
    EXPECT_EQ(filter.st_mode & 07777, 0755u);
    EXPECT_EQ(readFile(kQueueTextSettingsPath),
              readFile(fs::path(WM_SOURCE_DIR) / "config" / "text.plist"));
    useInstalledFilters();

    // The starter settings offer their keys as the queue's choices.
    const ProgramRun enabled = queueTool({"enable", kQueue});
    ASSERT_EQ(enabled.status, 0) << enabled.out << enabled.err;
    EXPECT_NE(enabled.out.find("office: watermark enabled"), std::string::npos) << enabled.out;
    EXPECT_NE(enabled.out.find(std::string("text settings: ") + kQueueTextSettingsPath),
              std::string::npos)
        << enabled.out;
    EXPECT_NE(enabled.out.find("\"CONFIDENTIAL\""), std::string::npos) << enabled.out;
    EXPECT_NE(readFile(cupsd_->ppdFile(kQueue)), ppdBefore_);
  }

  // Prints the square PDF on the queue and waits for the job; the job's id.
  int printAndWait(const std::vector<std::string>& options) {
    std::string why;
    const std::optional<int> id = cupsd_->print(kQueue, pdf_, options, &why);
    EXPECT_TRUE(id.has_value()) << why;
    if (!id) return -1;
    EXPECT_EQ(cupsd_->waitForJob(*id), kJobCompleted) << cupsd_->errorLog();
    return *id;
  }

  bool filterStartedFor(int job) const {
    return cupsd_->errorLog().find("[Job " + std::to_string(job) + "] Started filter " +
                                   staging_.serverBin().string() + "/filter/rastertowatermark") !=
           std::string::npos;
  }

  // The printed page: the document's square, and the ink outside it.
  Ink printedInk() {
    std::string why;
    const auto pages = decodeRaster(readFile(cupsd_->outputFile(kQueue)), &why);
    EXPECT_TRUE(pages.has_value()) << why;
    if (!pages || pages->size() != 1) return Ink{};
    const GrayPage& page = pages->front();
    EXPECT_EQ(page.width, static_cast<unsigned>(kPageWidth));
    EXPECT_EQ(page.height, static_cast<unsigned>(kPageHeight));
    if (page.width != kPageWidth || page.height != kPageHeight) return Ink{};
    EXPECT_LT(page.at(600, kPageHeight - 600), 30) << "the document's own square";
    return inkOf(page, kInk, squareBox());
  }

  void expectNothingOfThePackageLeft() {
    EXPECT_EQ(packageState("watermark"), "");
    for (const std::string& file : files_) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(kStateFolder));
  }

  std::string deb_;
  std::vector<std::string> files_;  // the package's files, folders left out
  bool owned_ = false;
  Staging staging_;
  std::string pdf_;
  std::unique_ptr<PrivateCupsd> cupsd_;
  std::string ppdBefore_;  // the queue's PPD before the watermark
};

TEST_F(InstalledPackage, InstallPrintRemoveAndPurgeLeaveTheMachineAsItWas) {
  installAndEnable();
  if (HasFatalFailure()) return;

  // A job with the watermark, drawn by the installed filter where the renderer draws it.
  const int stamped = printAndWait({"watermark-text=CONFIDENTIAL"});
  EXPECT_TRUE(filterStartedFor(stamped)) << cupsd_->errorLog();
  const Ink ink = printedInk();
  const std::optional<Ink> expected =
      rendererInk("CONFIDENTIAL", kQueueTextSettingsPath, 2 * kPageWidth, 2 * kPageHeight, kInk);
  ASSERT_TRUE(expected.has_value());
  ASSERT_GT(ink.count, 1000) << "no watermark on the page";
  constexpr long kEdge = 6;  // pixels: the page is at 300 dpi, the renderer's at 600
  EXPECT_LE(std::labs(ink.box.left - expected->box.left / 2), kEdge);
  EXPECT_LE(std::labs(ink.box.right - expected->box.right / 2), kEdge);
  EXPECT_LE(std::labs(ink.box.top - expected->box.top / 2), kEdge);
  EXPECT_LE(std::labs(ink.box.bottom - expected->box.bottom / 2), kEdge);

  // A queue whose watermark block was damaged by hand: it cannot be taken out, and is named.
  std::string why;
  ASSERT_TRUE(cupsd_->addQueue("damaged",
                               rasterDriverPpd("rastertopwg") + "*% watermark-queue begin\n", &why))
      << why;

  // Removing takes the filter out of the queue, giving back its PPD byte for byte, and keeps the
  // settings. Every queue that keeps a watermark block is named.
  const ProgramRun removed = apt({"remove", "watermark"});
  ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
  EXPECT_NE(removed.out.find("office: watermark disabled"), std::string::npos)
      << removed.out << removed.err;
  for (const std::string queue : {"office", "damaged"}) {
    if (readFile(cupsd_->ppdFile(queue)).find("*% watermark-queue begin") != std::string::npos) {
      // apt shows what the package's scripts write to either stream on its standard output.
      EXPECT_NE((removed.out + removed.err).find("queue " + queue + " keeps the watermark filter"),
                std::string::npos)
          << removed.out << removed.err;
    }
  }
  EXPECT_EQ(packageState("watermark"), "config-files");
  EXPECT_EQ(readFile(cupsd_->ppdFile(kQueue)), ppdBefore_);
  EXPECT_FALSE(fs::exists("/usr/lib/cups/filter/rastertowatermark"));
  EXPECT_TRUE(fs::exists(kQueueTextSettingsPath));

  // The queue prints as before, without a filter that is no longer there.
  const int plain = printAndWait({"watermark-text=CONFIDENTIAL"});
  EXPECT_FALSE(filterStartedFor(plain)) << cupsd_->errorLog();
  EXPECT_EQ(printedInk().count, 0) << "a watermark after removal";

  // Purging takes the unchanged settings and their folder away: nothing of the package is left.
  const ProgramRun purged = apt({"purge", "watermark"});
  ASSERT_EQ(purged.status, 0) << purged.out << purged.err;
  EXPECT_FALSE(fs::exists(kSettingsFolder));
  expectNothingOfThePackageLeft();
}

TEST_F(InstalledPackage, UpgradeKeepsEditsPurgeDeletesThemAndInstallingAgainAsksNothing) {
  installAndEnable();
  if (HasFatalFailure()) return;

  // The administrator changes the text settings and adds a picture of their own.
  std::string text = readFile(kQueueTextSettingsPath);
  const std::size_t size = text.find("<string>48</string>");
  ASSERT_NE(size, std::string::npos);
  text.replace(size, 19, "<string>60</string>");
  writeFile(kQueueTextSettingsPath, text);
  const std::string logo = std::string(kSettingsFolder) + "/logo.png";
  fs::copy_file(fs::path(WM_SOURCE_DIR) / "examples" / "logo.png", logo);

  // An upgrade whose picture settings changed: the administrator's text settings stay, the
  // unchanged picture settings follow the package, and the queue keeps its watermark.
  const fs::path unpacked = staging_.root() / "upgrade";
  ProgramRun run = runProgram({"dpkg-deb", "--raw-extract", deb_, unpacked.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string version = std::string(kVersion) + "+upgrade1";
  std::string control = readFile(unpacked / "DEBIAN" / "control");
  const std::size_t at = control.find("Version: ");
  ASSERT_NE(at, std::string::npos);
  control.replace(at, control.find('\n', at) - at, "Version: " + version);
  writeFile(unpacked / "DEBIAN" / "control", control);
  const fs::path pictures = unpacked / fs::path(kQueuePictureSettingsPath).relative_path();
  const std::string newPictures = readFile(pictures) + "<!-- a later release -->\n";
  writeFile(pictures, newPictures);
  const std::string upgrade = (staging_.root() / "watermark-upgrade.deb").string();
  run = runProgram({"dpkg-deb", "--root-owner-group", "--build", unpacked.string(), upgrade});
  ASSERT_EQ(run.status, 0) << run.err;
  install(upgrade);
  EXPECT_EQ(readFile(kQueueTextSettingsPath), text);
  EXPECT_EQ(readFile(kQueuePictureSettingsPath), newPictures);
  EXPECT_EQ(queueTool({"status", kQueue}).status, 0) << "an upgrade keeps the queue's watermark";

  // With CUPS stopped, removal names the queue that keeps the filter, and goes on.
  cupsd_->stop();
  const ProgramRun removed = apt({"remove", "watermark"});
  ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
  const std::string said = removed.out + removed.err;
  EXPECT_NE(said.find("CUPS is not running, so queue office keeps the watermark filter"),
            std::string::npos)
      << said;
  EXPECT_EQ(packageState("watermark"), "config-files");
  EXPECT_NE(readFile(cupsd_->ppdFile(kQueue)).find("*% watermark-queue begin"), std::string::npos);

  // Purging deletes the package's configuration files, the changed text settings too, as dpkg
  // deletes every package's; what the administrator added stays.
  const ProgramRun purged = apt({"purge", "watermark"});
  ASSERT_EQ(purged.status, 0) << purged.out << purged.err;
  EXPECT_FALSE(fs::exists(kQueueTextSettingsPath));
  EXPECT_FALSE(fs::exists(kQueuePictureSettingsPath));
  EXPECT_TRUE(fs::exists(logo));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(kSettingsFolder)) {
    left.push_back(entry.path().filename());
  }
  EXPECT_EQ(left, (std::vector<std::string>{"logo.png"}));
  expectNothingOfThePackageLeft();

  // Installing again asks nothing: dpkg, with no terminal and no --force-conf option, would stop
  // at a question about a configuration file it finds in place, and fail half installed.
  const ProgramRun again = runProgram(
      {"dpkg", "--install", deb_}, {"DEBIAN_FRONTEND=noninteractive"}, std::chrono::seconds(600));
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ((again.out + again.err).find("Configuration file"), std::string::npos)
      << again.out << again.err;
  EXPECT_EQ(packageState("watermark"), "installed");
  EXPECT_EQ(readFile(kQueueTextSettingsPath),
            readFile(fs::path(WM_SOURCE_DIR) / "config" / "text.plist"));
  EXPECT_TRUE(fs::exists(logo));

  // And purging that leaves only the administrator's picture behind.
  const ProgramRun purgedAgain = apt({"purge", "watermark"});
  ASSERT_EQ(purgedAgain.status, 0) << purgedAgain.out << purgedAgain.err;
  expectNothingOfThePackageLeft();
  EXPECT_TRUE(fs::exists(logo));
}

}  // namespace
}  // namespace wm::test
