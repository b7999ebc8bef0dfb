// Jobs of several documents on queues whose watermark is required, through a private cupsd, sent
// as a printing user other than root would send them: a banner page before a raw document, a PDF
// followed by a file of printer language, and an IPP job of a PDF and a raw document. cupsd starts
// the watermark backend once for each document there, so the raw document is refused and none of
// it reaches the device, and every page that does reach it shows the watermark. A document sent
// in the type that the printer's driver itself reads passes the watermark step and prints.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ppd_fixtures.h"
#include "print_documents.h"
#include "print_harness.h"

namespace wm::test {
namespace {

namespace fs = std::filesystem;

// What a raw document carries, so that any of it reaching the device shows.
constexpr char kRawMarker[] = "RAW-DOCUMENT-WITHOUT-A-WATERMARK";

std::string watermarkQueue() { return std::string(WM_BUILD_DIR) + "/watermark-queue"; }

// How many times cupsd started `program` from the staging filter folder for job `job`.
int started(const std::string& log, int job, const std::string& folder,
            const std::string& program) {
  const std::string line =
      "[Job " + std::to_string(job) + "] Started filter " + folder + "/" + program + " (PID ";
  int count = 0;
  for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
    ++count;
  }
  return count;
}

class MultiDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> missing = missingForPrintTests();
    WM_NEED(!missing, missing.value_or(""));
    WM_NEED(staging_.ok(), "cannot make a root-owned staging folder under /tmp");
    staging_.put("settings/text.plist", kConfidentialSettings);
    staging_.put("settings/pictures.plist", "<plist version=\"1.0\"><dict/></plist>\n");
    cupsd_ = std::make_unique<PrivateCupsd>(staging_);
    std::string why;
    ASSERT_TRUE(cupsd_->start(&why)) << why;
  }
  void TearDown() override {
    if (cupsd_) cupsd_->stop();
  }

  void addRequiredQueue(const std::string& name, const std::string& ppd) {
    std::string why;
    ASSERT_TRUE(cupsd_->addQueue(name, ppd, &why, cupsd_->captureUri(name))) << why;
    ProgramRun run =
        cupsd_->client({watermarkQueue(), "enable", name, "--require", "--text-settings",
                        staging_.textSettings(), "--picture-settings", staging_.pictureSettings()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    run = cupsd_->client({watermarkQueue(), "default", name, "text", "CONFIDENTIAL"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }

  // `lp` run as user nobody; the job id, or nothing.
  std::optional<int> printAsNobody(const std::string& queue, const std::vector<std::string>& files,
                                   const std::vector<std::string>& options) {
    std::string why;
    const std::optional<int> id = cupsd_->printAs("nobody", queue, files, options, &why);
    EXPECT_TRUE(id.has_value()) << why;
    return id;
  }

  // An IPP job of several documents, each with the format its client names, made with
  // Create-Job and one Send-Document each, by user nobody.
  std::optional<int> sendDocuments(
      const std::string& queue, const std::vector<std::pair<std::string, std::string>>& documents) {
    http_t* http = httpConnect2(cupsd_->socket().c_str(), 0, nullptr, AF_LOCAL,
                                HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    if (http == nullptr) return std::nullopt;
    cupsSetUser("nobody");
    const int id = cupsCreateJob(http, queue.c_str(), "two documents", 0, nullptr);
    bool ok = id > 0;
    for (std::size_t i = 0; ok && i < documents.size(); ++i) {
      const auto& [bytes, format] = documents[i];
      ok = cupsStartDocument(http, queue.c_str(), id, ("document " + std::to_string(i)).c_str(),
                             format.c_str(), i + 1 == documents.size()) == HTTP_STATUS_CONTINUE &&
           cupsWriteRequestData(http, bytes.data(), bytes.size()) == HTTP_STATUS_CONTINUE &&
           cupsFinishDocument(http, queue.c_str()) == IPP_STATUS_OK;
    }
    cupsSetUser(nullptr);
    httpClose(http);
    EXPECT_TRUE(ok) << cupsLastErrorString();
    if (!ok) return std::nullopt;
    return id;
  }

  // The renderer's watermark for a page of this size, at its resolution.
  const GrayPage& expectedFor(const GrayPage& page) {
    const auto key = std::make_pair(page.width, page.height);
    auto found = expected_.find(key);
    if (found == expected_.end()) {
      const std::optional<GrayPage> drawn =
          rendererPage("CONFIDENTIAL", staging_.textSettings(), 2L * page.width, 2L * page.height);
      found = expected_.emplace(key, drawn ? halved(*drawn) : GrayPage{}).first;
    }
    return found->second;
  }

  // Every page the device got shows the watermark, and nothing of the raw document is there.
  void expectOnlyWatermarkedPages(const std::string& queue, int job, bool renders) {
    const std::string printed = readFile(cupsd_->capturedFile(queue, job));
    EXPECT_EQ(printed.find(kRawMarker), std::string::npos) << "the raw document reached the device";
    if (!renders || printed.empty()) return;
    std::string why;
    const auto pages = renderPrinted(printed, &why);
    ASSERT_TRUE(pages.has_value()) << why;
    for (std::size_t p = 0; p < pages->size(); ++p) {
      const GrayPage& expected = expectedFor((*pages)[p]);
      ASSERT_FALSE(expected.pixels.empty());
      const WatermarkBlocks blocks = watermarkBlocks((*pages)[p], expected, {});
      EXPECT_GT(blocks.inked, blocks.count * 9 / 10)
          << "page " << p + 1 << " of job " << job << " lacks the watermark";
    }
  }

  Staging staging_;
  std::unique_ptr<PrivateCupsd> cupsd_;
  std::map<std::pair<unsigned, unsigned>, GrayPage> expected_;
};

TEST_F(MultiDocument, NoDocumentOfAJobReachesARequiredQueuesDeviceWithoutTheWatermark) {
  const ProgramRun laserjet =
      runProgram({"/usr/lib/cups/daemon/cups-driverd", "cat", "drv:///sample.drv/laserjet.ppd"});
  WM_NEED(laserjet.status == 0 && !laserjet.out.empty(), "CUPS' sample LaserJet driver is missing");
  const std::string pxlmono = "/usr/share/ppd/cupsfilters/pxlmono.ppd";
  WM_NEED(fs::exists(pxlmono), pxlmono + " is missing (cups-filters)");
  struct QueueCase {
    std::string name;
    std::string ppd;
    bool renders;  // what it sends the printer can be rendered here
  };
  const std::vector<QueueCase> queues = {
      {"pcl", laserjet.out, false},
      {"everywhere", driverlessPpd(), true},
      {"postscript", postscriptPpd(), true},
      {"pxl", readFile(pxlmono), false},
  };
  for (const QueueCase& q : queues) addRequiredQueue(q.name, q.ppd);
  if (HasFatalFailure()) return;

  const std::string pdf = staging_.put("docs/doc.pdf", squarePdf(1));
  // Printer language that cupsd types as raw: it begins with a PCL reset.
  const std::string rawBytes = std::string(
                                   "\x1b"
                                   "E") +
                               kRawMarker +
                               "\n\x1b"
                               "E";
  const std::string raw = staging_.put("docs/printer.pcl", rawBytes);

  struct Job {
    const QueueCase* queue;
    std::string what;
    int id;
  };
  std::vector<Job> refused;
  for (const QueueCase& q : queues) {
    if (auto id = printAsNobody(q.name, {raw}, {"raw", "job-sheets=standard"})) {
      refused.push_back({&q, "a banner page, then a raw document", *id});
    }
    if (auto id = printAsNobody(q.name, {pdf, raw}, {})) {
      refused.push_back({&q, "a PDF, then printer language", *id});
    }
    if (auto id = sendDocuments(
            q.name, {{readFile(pdf), "application/pdf"}, {rawBytes, "application/vnd.cups-raw"}})) {
      refused.push_back({&q, "Create-Job, then a PDF and a raw document", *id});
    }
  }
  for (const Job& job : refused) {
    SCOPED_TRACE(job.queue->name + ": " + job.what + ", job " + std::to_string(job.id));
    EXPECT_NE(cupsd_->waitForJob(job.id, std::chrono::seconds(300)), kJobCompleted);
    expectOnlyWatermarkedPages(job.queue->name, job.id, job.queue->renders);
    // The document before the raw one passed the step and reached the printer.
    EXPECT_FALSE(readFile(cupsd_->capturedFile(job.queue->name, job.id)).empty());
  }

  // A document in the type the printer's driver reads passes the step before the driver.
  const std::string folder = staging_.serverBin().string() + "/filter";
  struct Accepted {
    std::string queue;
    std::string file;
    std::string format;
    std::string step;
  };
  const std::vector<Accepted> accepted = {
      {"pxl", pdf, "application/vnd.cups-pdf", "pdftowatermark"},
      {"everywhere", pdf, "application/vnd.cups-pdf", "pdftowatermark"},
      {"pcl", staging_.put("docs/page.ras", squareRaster(1, false)), "application/vnd.cups-raster",
       "rastertowatermark"},
  };
  for (const Accepted& a : accepted) {
    SCOPED_TRACE(a.queue + ": a document sent as " + a.format);
    const std::optional<int> id = printAsNobody(a.queue, {a.file}, {"document-format=" + a.format});
    ASSERT_TRUE(id.has_value());
    ASSERT_EQ(cupsd_->waitForJob(*id, std::chrono::seconds(300)), kJobCompleted)
        << cupsd_->errorLog().substr(
               cupsd_->errorLog().size() > 8000 ? cupsd_->errorLog().size() - 8000 : 0);
    EXPECT_EQ(started(cupsd_->errorLog(), *id, folder, a.step), 1);
    expectOnlyWatermarkedPages(a.queue, *id, a.queue == "everywhere");
  }
}

}  // namespace
}  // namespace wm::test
