// The watermark filter in the real CUPS: through cupsfilter and the stock filters, and through a
// private cupsd with queues set up by watermark-queue, printing with lp. Each test checks that
// the filter ran, and the watermark's ink on the printed page: where it lies, how much of it
// there is and how dark it is, against the renderer's own drawing of the same watermark.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ppd_fixtures.h"
#include "ppd_watermark.h"
#include "print_harness.h"

namespace wm::test {
namespace {

namespace fs = std::filesystem;

constexpr char kTextSettings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CONFIDENTIAL</key>
	<array>
		<string>DejaVu Sans Bold</string><string>48</string><string>25</string><string>45</string>
		<string>0</string><string>0</string><string>FALSE</string><string>FALSE</string><string>FALSE</string>
	</array>
	<key>DRAFT</key>
	<array>
		<string>DejaVu Sans Bold</string><string>72</string><string>50</string><string>0</string>
		<string>0</string><string>40</string><string>FALSE</string><string>FALSE</string><string>FALSE</string>
	</array>
</dict>
</plist>
)";

constexpr char kPictureSettings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
</dict>
</plist>
)";

// The page the stock filters make of the PDF: A4 at 300 dpi, 2479 x 3508 pixels.
constexpr long kPageWidth = 2479;
constexpr long kPageHeight = 3508;
constexpr int kInk = 200;         // pixels darker than this count as ink
constexpr int kJobCompleted = 9;  // IPP job-state "completed"

// The PDF's black square, 1 to 3 inches from the bottom-left corner, in page pixels (top row 0),
// with a margin for the edges' anti-aliasing.
Box squareBox() { return Box{300 - 3, kPageHeight - 900 - 3, 900 + 3, kPageHeight - 300 + 3}; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string watermarkQueue() { return std::string(WM_BUILD_DIR) + "/watermark-queue"; }

class PrintSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> missing = missingForPrintTests();
    WM_NEED(!missing, missing.value_or(""));
    WM_NEED(staging_.ok(), "cannot make a root-owned staging folder under /tmp");
    staging_.put("settings/text.plist", kTextSettings);
    staging_.put("settings/pictures.plist", kPictureSettings);
    pdf_ = staging_.put("square.pdf", squarePdf());
  }

  // The renderer's ink for `text` at 600 dpi on the same page, halved to 300 dpi.
  Ink expectedInk(const std::string& text) {
    const std::optional<Ink> ink =
        rendererInk(text, staging_.textSettings(), 2 * kPageWidth, 2 * kPageHeight, kInk);
    if (!ink) return Ink{};
    Ink half = *ink;
    half.box = Box{ink->box.left / 2, ink->box.top / 2, ink->box.right / 2, ink->box.bottom / 2};
    half.count = ink->count / 4;
    return half;
  }

  // The page came through with its own content, and with the watermark `text` where the
  // renderer draws it (the real filter), or untouched (the stand-in).
  void expectWatermarkedPage(const std::string& raster, const std::string& text,
                             const std::string& where) {
    SCOPED_TRACE(where + ", watermark " + text);
    std::string why;
    const auto pages = decodeRaster(raster, &why);
    ASSERT_TRUE(pages.has_value()) << why;
    ASSERT_EQ(pages->size(), 1u);
    const GrayPage& page = pages->front();
    EXPECT_EQ(page.xdpi, 300u);
    ASSERT_EQ(page.width, static_cast<unsigned>(kPageWidth));
    ASSERT_EQ(page.height, static_cast<unsigned>(kPageHeight));
    // The document's own square, black and in its place.
    EXPECT_LT(page.at(600, kPageHeight - 600), 30);
    EXPECT_LT(page.at(310, kPageHeight - 310), 30);
    EXPECT_GT(page.at(290, kPageHeight - 600), 225);
    EXPECT_GT(page.at(910, kPageHeight - 600), 225);

    const Ink ink = inkOf(page, kInk, squareBox());
    if (!realFilter()) {
      EXPECT_EQ(ink.count, 0) << "the stand-in draws nothing";
      return;
    }
    const Ink expected = expectedInk(text);
    ASSERT_GT(expected.count, 1000) << "the renderer could not draw the expected watermark";
    ASSERT_GT(ink.count, 0) << "no watermark on the page";
    constexpr long kEdge = 6;  // pixels: the filter renders at 300 dpi, the reference at 600
    EXPECT_LE(std::labs(ink.box.left - expected.box.left), kEdge)
        << "left edge " << ink.box.left << ", expected " << expected.box.left;
    EXPECT_LE(std::labs(ink.box.right - expected.box.right), kEdge)
        << "right edge " << ink.box.right << ", expected " << expected.box.right;
    EXPECT_LE(std::labs(ink.box.top - expected.box.top), kEdge)
        << "top edge " << ink.box.top << ", expected " << expected.box.top;
    EXPECT_LE(std::labs(ink.box.bottom - expected.box.bottom), kEdge)
        << "bottom edge " << ink.box.bottom << ", expected " << expected.box.bottom;
    EXPECT_NEAR(static_cast<double>(ink.count), static_cast<double>(expected.count),
                0.2 * static_cast<double>(expected.count));
    EXPECT_NEAR(ink.darkest, expected.darkest, 8) << "the watermark's gray";
  }

  std::string writePpd(const std::string& name, const std::string& ppd) {
    return staging_.put(name, ppd);
  }

  wm::queue::EnableRequest settingsRequest() {
    wm::queue::EnableRequest r;
    r.textSettings = staging_.textSettings();
    r.pictureSettings = staging_.pictureSettings();
    r.textKeys = {"CONFIDENTIAL", "DRAFT"};
    return r;
  }

  std::vector<std::string> cupsfilterEnv() const {
    return {"CUPS_SERVERBIN=" + staging_.serverBin().string()};
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) out.push_back(line);
    }
    return out;
  }

  Staging staging_;
  std::string pdf_;
};

TEST_F(PrintSystem, CupsfilterRunsTheFilterBeforeTheRasterDriver) {
  const Result<wm::queue::EnableResult> enabled =
      wm::queue::enableWatermark(rasterDriverPpd("rastertopwg"), settingsRequest());
  ASSERT_TRUE(enabled.ok()) << enabled.failure().words();
  const std::string ppd = writePpd("raster.ppd", enabled->ppd);

  // The chain CUPS builds: the filter between the PDF's rasteriser and the driver, also with a
  // stock printer driver.
  ProgramRun list =
      runProgram({"cupsfilter", "--list-filters", "-p", ppd, "-m", "printer/test", "-e", pdf_},
                 cupsfilterEnv());
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(lines(list.out), (std::vector<std::string>{"pdftopdf", "gstoraster",
                                                       "rastertowatermark", "rastertopwg"}));
  const std::string hp = writePpd(
      "hp.ppd",
      wm::queue::enableWatermark(rasterDriverPpd("rastertohp"), settingsRequest()).value().ppd);
  list = runProgram({"cupsfilter", "--list-filters", "-p", hp, "-m", "printer/test", "-e", pdf_},
                    cupsfilterEnv());
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(lines(list.out), (std::vector<std::string>{"pdftopdf", "gstoraster",
                                                       "rastertowatermark", "rastertohp"}));

  const ProgramRun run = runProgram({"cupsfilter", "-p", ppd, "-m", "printer/test", "-e", "-o",
                                     "watermark-text=CONFIDENTIAL", pdf_},
                                    cupsfilterEnv());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("INFO: rastertowatermark (PID"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("ERROR:"), std::string::npos) << run.err;
  expectWatermarkedPage(run.out, "CONFIDENTIAL", "cupsfilter, raster driver");
}

TEST_F(PrintSystem, CupsfilterRunsTheFilterLastOnADriverlessQueue) {
  const Result<wm::queue::EnableResult> enabled =
      wm::queue::enableWatermark(driverlessPpd(), settingsRequest());
  ASSERT_TRUE(enabled.ok()) << enabled.failure().words();
  const std::string ppd = writePpd("driverless.ppd", enabled->ppd);

  ProgramRun list =
      runProgram({"cupsfilter", "--list-filters", "-p", ppd, "-m", "printer/test", "-e", pdf_},
                 cupsfilterEnv());
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(lines(list.out),
            (std::vector<std::string>{"pdftopdf", "gstoraster", "rastertowatermark"}));

  const ProgramRun run = runProgram(
      {"cupsfilter", "-p", ppd, "-m", "printer/test", "-e", "-o", "watermark-text=DRAFT", pdf_},
      cupsfilterEnv());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("INFO: rastertowatermark (PID"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("ERROR:"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.compare(0, 4, "RaS2"), 0) << "PWG raster for the printer";
  expectWatermarkedPage(run.out, "DRAFT", "cupsfilter, driverless");
}

// A private cupsd with two queues set up by watermark-queue, one with a raster driver and one
// driverless; a test starts it and stops it by its process id.
class PrivateServer : public PrintSystem {
 protected:
  void SetUp() override {
    PrintSystem::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    cupsd_ = std::make_unique<PrivateCupsd>(staging_);
    std::string why;
    ASSERT_TRUE(cupsd_->start(&why)) << why;
    ASSERT_TRUE(cupsd_->addQueue("raster", rasterDriverPpd("rastertopwg"), &why)) << why;
    ASSERT_TRUE(cupsd_->addQueue("driverless", driverlessPpd(), &why)) << why;
    rasterPpdBefore_ = readFile(cupsd_->ppdFile("raster"));
    ASSERT_FALSE(rasterPpdBefore_.empty());
    for (const char* queue : {"raster", "driverless"}) {
      const ProgramRun run = cupsd_->client({watermarkQueue(), "enable", queue, "--text-settings",
                                             staging_.textSettings(), "--picture-settings",
                                             staging_.pictureSettings()});
      ASSERT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_NE(run.out.find(std::string(queue) + ": watermark enabled"), std::string::npos)
          << run.out;
    }
  }
  void TearDown() override {
    if (cupsd_) cupsd_->stop();
  }

  // Prints the square PDF on `queue`; the job id.
  int print(const std::string& queue, const std::vector<std::string>& options) {
    std::string why;
    const std::optional<int> id = cupsd_->print(queue, pdf_, options, &why);
    EXPECT_TRUE(id.has_value()) << why;
    return id.value_or(-1);
  }

  // The filter ran for job `id`, as cupsd's unprivileged filter user, and ended well.
  void expectFilterRan(int id) {
    SCOPED_TRACE("job " + std::to_string(id));
    const std::string log = cupsd_->errorLog();
    const std::string started = "[Job " + std::to_string(id) + "] Started filter " +
                                staging_.serverBin().string() + "/filter/rastertowatermark (PID ";
    const std::size_t at = log.find(started);
    ASSERT_NE(at, std::string::npos) << "the filter did not run";
    const std::string pid =
        log.substr(at + started.size(), log.find(')', at) - at - started.size());
    EXPECT_NE(log.find("PID " + pid + " (" + staging_.serverBin().string() +
                       "/filter/rastertowatermark) exited with no errors."),
              std::string::npos);
    // cupsd says how it started the process: root=0 is as its User, lp.
    const std::string how = "cupsdStartProcess(command=\"" + staging_.serverBin().string() +
                            "/filter/rastertowatermark\"";
    bool unprivileged = false;
    for (std::size_t p = log.find(how); p != std::string::npos; p = log.find(how, p + 1)) {
      const std::string line = log.substr(p, log.find('\n', p) - p);
      if (line.find("(" + std::to_string(id) + ")") != std::string::npos) {
        unprivileged = line.find("root=0") != std::string::npos;
      }
    }
    EXPECT_TRUE(unprivileged) << "cupsd did not start the filter as its filter user";
    if (!realFilter()) {
      EXPECT_NE(log.find("[Job " + std::to_string(id) + "] rastertowatermark stand-in: user lp,"),
                std::string::npos);
    }
  }

  std::unique_ptr<PrivateCupsd> cupsd_;
  std::string rasterPpdBefore_;
};

TEST_F(PrivateServer, TwoJobsAtOnceOnTwoQueuesEachGetTheirOwnWatermark) {
  const ProgramRun status = cupsd_->client({watermarkQueue(), "status", "raster"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("*cupsPreFilter: \"application/vnd.cups-raster 0 rastertowatermark\""),
            std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("T1 \"CONFIDENTIAL\""), std::string::npos) << status.out;
  const ProgramRun driverless = cupsd_->client({watermarkQueue(), "status", "driverless"});
  EXPECT_NE(driverless.out.find(
                "*cupsFilter2: \"image/pwg-raster image/pwg-raster 0 rastertowatermark\""),
            std::string::npos)
      << driverless.out;

  const int confidential = print("raster", {"watermark-text=CONFIDENTIAL"});
  const int draft = print("driverless", {"watermark-text=DRAFT"});
  EXPECT_EQ(cupsd_->waitForJob(confidential), kJobCompleted) << cupsd_->errorLog();
  EXPECT_EQ(cupsd_->waitForJob(draft), kJobCompleted) << cupsd_->errorLog();
  expectFilterRan(confidential);
  expectFilterRan(draft);
  if (!realFilter()) {
    EXPECT_NE(cupsd_->errorLog().find("watermark-text=CONFIDENTIAL"), std::string::npos);
  }
  expectWatermarkedPage(readFile(cupsd_->outputFile("raster")), "CONFIDENTIAL",
                        "cupsd, raster driver queue");
  expectWatermarkedPage(readFile(cupsd_->outputFile("driverless")), "DRAFT",
                        "cupsd, driverless queue");
}

TEST_F(PrivateServer, TheQueueDefaultAppliesAndDisableGivesTheQueueBack) {
  // The administrator's default, set as for any PPD option.
  ProgramRun run = cupsd_->client({"lpadmin", "-p", "raster", "-o", "WatermarkText=T1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(readFile(cupsd_->ppdFile("raster")).find("*DefaultWatermarkText: T1\n"),
            std::string::npos);
  const int job = print("raster", {});
  EXPECT_EQ(cupsd_->waitForJob(job), kJobCompleted) << cupsd_->errorLog();
  expectFilterRan(job);
  if (!realFilter()) {
    EXPECT_NE(cupsd_->errorLog().find("rastertowatermark stand-in: PPD *DefaultWatermarkText: T1"),
              std::string::npos);
  }
  expectWatermarkedPage(readFile(cupsd_->outputFile("raster")), "CONFIDENTIAL",
                        "cupsd, the queue's default");

  // Enabling again keeps the default; disabling gives the PPD back as lpadmin installed it.
  run = cupsd_->client({watermarkQueue(), "enable", "raster"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("WatermarkText: default T1 \"CONFIDENTIAL\""), std::string::npos)
      << run.out;
  run = cupsd_->client({watermarkQueue(), "disable", "raster"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(cupsd_->ppdFile("raster")), rasterPpdBefore_);
  run = cupsd_->client({watermarkQueue(), "status", "raster"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("raster: watermark not enabled"), std::string::npos) << run.out;

  const int plain = print("raster", {"watermark-text=CONFIDENTIAL"});
  EXPECT_EQ(cupsd_->waitForJob(plain), kJobCompleted) << cupsd_->errorLog();
  EXPECT_EQ(cupsd_->errorLog().find("[Job " + std::to_string(plain) + "] Started filter " +
                                    staging_.serverBin().string() + "/filter/rastertowatermark"),
            std::string::npos)
      << "the filter still runs after disable";
  std::string why;
  const auto pages = decodeRaster(readFile(cupsd_->outputFile("raster")), &why);
  ASSERT_TRUE(pages.has_value()) << why;
  EXPECT_EQ(inkOf(pages->front(), kInk, squareBox()).count, 0);
}

TEST_F(PrivateServer, WatermarkQueueRefusesWhatItCannotChange) {
  ProgramRun run = cupsd_->client({watermarkQueue(), "enable", "nosuchqueue"});
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("there is no queue named nosuchqueue"), std::string::npos) << run.err;

  run = cupsd_->client({"lpadmin", "-p", "rawqueue", "-v", "file:///dev/null", "-E"});
  ASSERT_EQ(run.status, 0) << run.err;
  run = cupsd_->client({watermarkQueue(), "enable", "rawqueue"});
  EXPECT_EQ(run.status, 5);
  EXPECT_NE(run.err.find("rawqueue has no PPD"), std::string::npos) << run.err;

  std::string postscript = rasterDriverPpd();
  postscript.erase(postscript.find("*cupsFilter2:"),
                   postscript.find('\n', postscript.find("*cupsFilter2:")) + 1 -
                       postscript.find("*cupsFilter2:"));
  std::string why;
  ASSERT_TRUE(cupsd_->addQueue("postscript", postscript, &why)) << why;
  const std::string before = readFile(cupsd_->ppdFile("postscript"));
  run = cupsd_->client({watermarkQueue(), "enable", "postscript"});
  EXPECT_EQ(run.status, 6);
  EXPECT_NE(run.err.find("no raster step"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("nothing changed"), std::string::npos) << run.err;
  EXPECT_EQ(readFile(cupsd_->ppdFile("postscript")), before);

  // Another user than root may look, but not change. (The program is copied where that user
  // can run it, wherever the checkout lies.)
  const std::string copy = staging_.put("bin/watermark-queue", readFile(watermarkQueue()));
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  run = runProgram(
      {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", copy, "disable", "raster"},
      cupsd_->clientEnv());
  EXPECT_EQ(run.status, 4) << run.out << run.err;
  EXPECT_NE(run.err.find("does not let this user change the queue"), std::string::npos) << run.err;
  EXPECT_NE(readFile(cupsd_->ppdFile("raster")).find(wm::queue::kBlockBegin), std::string::npos);

  run = runProgram({watermarkQueue(), "status", "raster"},
                   {"CUPS_SERVER=" + staging_.root().string() + "/no-such.sock"});
  EXPECT_EQ(run.status, 7);
  EXPECT_NE(run.err.find("cannot reach the CUPS server"), std::string::npos) << run.err;

  run = cupsd_->client({watermarkQueue(), "enable", "raster", "--text-settings", "text.plist"});
  EXPECT_EQ(run.status, 2);
  run = cupsd_->client({watermarkQueue(), "enable", "bad/name"});
  EXPECT_EQ(run.status, 2);
}

}  // namespace
}  // namespace wm::test
