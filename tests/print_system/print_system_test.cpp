// The watermark filter in the real CUPS: through cupsfilter and the stock filters, and through a
// private cupsd with queues set up by watermark-queue, printing with lp. Each test checks that
// the filter ran, and the watermark's ink on the printed page: where it lies, how much of it
// there is and how dark it is, against the renderer's own drawing of the same watermark.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "choice_keywords.h"
#include "device_uri.h"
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
	<key>TOP SECRET</key>
	<array>
		<string>DejaVu Sans Bold</string><string>36</string><string>25</string><string>30</string>
		<string>0</string><string>0</string><string>FALSE</string><string>FALSE</string><string>FALSE</string>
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
constexpr int kInk = 200;  // pixels darker than this count as ink

// The PDF's black square, 1 to 3 inches from the bottom-left corner, in page pixels (top row 0),
// with a margin for the edges' anti-aliasing.
Box squareBox() { return Box{300 - 3, kPageHeight - 900 - 3, 900 + 3, kPageHeight - 300 + 3}; }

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

  // The renderer's ink for `text` (from `settings`, the staging text settings when empty) at 600
  // dpi on the same page, halved to 300 dpi: its box and count halved where the raster step drew
  // at 300 dpi itself, or its pixels averaged 2 x 2 where the PDF step placed the 600-dpi drawing
  // (`averaged`), as a renderer at 300 dpi shows it (thin strokes turn light gray).
  Ink expectedInk(const std::string& text, const std::string& settings = "",
                  bool averaged = false) {
    if (averaged) {
      const std::optional<GrayPage> page =
          rendererPage(text, settings.empty() ? staging_.textSettings() : settings, 2 * kPageWidth,
                       2 * kPageHeight);
      if (!page) return Ink{};
      return inkOf(halved(*page), kInk);
    }
    const std::optional<Ink> ink =
        rendererInk(text, settings.empty() ? staging_.textSettings() : settings, 2 * kPageWidth,
                    2 * kPageHeight, kInk);
    if (!ink) return Ink{};
    Ink half = *ink;
    half.box = Box{ink->box.left / 2, ink->box.top / 2, ink->box.right / 2, ink->box.bottom / 2};
    half.count = ink->count / 4;
    return half;
  }

  // The page (raster, or PDF rendered at 300 dpi) came through with its own content, and with the
  // watermark `text` (from `settings`) where the renderer draws it, its ink within
  // `countTolerance` of the renderer's (halving the resolution thins small text's strokes by more
  // than a large text's).
  void expectWatermarkedPage(const std::string& raster, const std::string& text,
                             const std::string& where, const std::string& settings = "",
                             double countTolerance = 0.2) {
    SCOPED_TRACE(where + ", watermark " + text);
    std::string why;
    const auto pages = renderPrinted(raster, &why);
    ASSERT_TRUE(pages.has_value()) << why;
    ASSERT_EQ(pages->size(), 1u);
    const GrayPage& page = pages->front();
    EXPECT_EQ(page.xdpi, 300u);
    // pdftoppm rounds a PDF page's size in pixels up (595 points are 2479.2 pixels at 300 dpi).
    ASSERT_LE(std::labs(static_cast<long>(page.width) - kPageWidth), 1) << page.width;
    ASSERT_LE(std::labs(static_cast<long>(page.height) - kPageHeight), 1) << page.height;
    // The document's own square, black and in its place.
    EXPECT_LT(page.at(600, kPageHeight - 600), 30);
    EXPECT_LT(page.at(310, kPageHeight - 310), 30);
    EXPECT_GT(page.at(290, kPageHeight - 600), 225);
    EXPECT_GT(page.at(910, kPageHeight - 600), 225);

    const Ink ink = inkOf(page, kInk, squareBox());
    const bool pdfStep = raster.rfind("%PDF-", 0) == 0 || raster.rfind("%!", 0) == 0;
    const Ink expected = expectedInk(text, settings, pdfStep);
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
                countTolerance * static_cast<double>(expected.count));
    EXPECT_NEAR(ink.darkest, expected.darkest, 8) << "the watermark's gray";
  }

  std::string writePpd(const std::string& name, const std::string& ppd) {
    return staging_.put(name, ppd);
  }

  wm::queue::EnableRequest settingsRequest() {
    wm::queue::EnableRequest r;
    r.textSettings = *SettingsPath::of(staging_.textSettings());
    r.pictureSettings = *SettingsPath::of(staging_.pictureSettings());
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

// cupsfilter builds the chain cupsd would: the filter between the PDF's rasteriser and a raster
// driver (ours or a stock one), or last on a driverless queue; the page it hands on carries the
// watermark the job names.
TEST_F(PrintSystem, CupsfilterPutsTheFilterWhereEachQueueNeedsIt) {
  struct Case {
    const char* file;
    std::string ppd;
    std::vector<std::string> chain;
    const char* key;    // printed with it; nullptr: the chain alone is checked
    const char* magic;  // how the printed raster starts; nullptr: any raster
  };
  const std::vector<Case> cases = {
      {"raster.ppd",
       rasterDriverPpd("rastertopwg"),
       {"pdftopdf", "gstoraster", "rastertowatermark", "rastertopwg"},
       "CONFIDENTIAL",
       nullptr},
      {"hp.ppd",
       rasterDriverPpd("rastertohp"),
       {"pdftopdf", "gstoraster", "rastertowatermark", "rastertohp"},
       nullptr,
       nullptr},
      {"driverless.ppd",
       driverlessRasterPpd(),
       {"pdftopdf", "gstoraster", "rastertowatermark"},
       "DRAFT",
       "RaS2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Result<wm::queue::EnableResult> enabled =
        wm::queue::enableWatermark(c.ppd, settingsRequest());
    ASSERT_TRUE(enabled.ok()) << enabled.failure().words();
    const std::string ppd = writePpd(c.file, enabled->ppd);
    const ProgramRun list =
        runProgram({"cupsfilter", "--list-filters", "-p", ppd, "-m", "printer/test", "-e", pdf_},
                   cupsfilterEnv());
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(lines(list.out), c.chain);
    if (c.key == nullptr) continue;

    const ProgramRun run = runProgram({"cupsfilter", "-p", ppd, "-m", "printer/test", "-e", "-o",
                                       std::string("watermark-text=") + c.key, pdf_},
                                      cupsfilterEnv());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("INFO: rastertowatermark (PID"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("ERROR:"), std::string::npos) << run.err;
    if (c.magic != nullptr) {
      EXPECT_EQ(run.out.compare(0, 4, c.magic), 0);
    }
    expectWatermarkedPage(run.out, c.key, std::string("cupsfilter, ") + c.file);
  }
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
    ASSERT_TRUE(cupsd_->addQueue("driverless", driverlessRasterPpd(), &why)) << why;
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
  EXPECT_NE(status.out.find(wm::queue::hashKeyword('T', "CONFIDENTIAL") + " \"CONFIDENTIAL\""),
            std::string::npos)
      << status.out;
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
  expectWatermarkedPage(readFile(cupsd_->outputFile("raster")), "CONFIDENTIAL",
                        "cupsd, raster driver queue");
  expectWatermarkedPage(readFile(cupsd_->outputFile("driverless")), "DRAFT",
                        "cupsd, driverless queue");
}

TEST_F(PrivateServer, TheQueueDefaultAppliesAndDisableGivesTheQueueBack) {
  // The administrator's default, set by its key (and as lpadmin sets any PPD option's default).
  const std::string keyword = wm::queue::hashKeyword('T', "CONFIDENTIAL");
  ProgramRun run = cupsd_->client({watermarkQueue(), "default", "raster", "text", "CONFIDENTIAL"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("raster: default WatermarkText is " + keyword + " \"CONFIDENTIAL\""),
            std::string::npos)
      << run.out;
  EXPECT_NE(readFile(cupsd_->ppdFile("raster")).find("*DefaultWatermarkText: " + keyword + "\n"),
            std::string::npos);
  run = cupsd_->client({"lpadmin", "-p", "raster", "-o", "WatermarkText=" + keyword});
  ASSERT_EQ(run.status, 0) << run.err;
  const int job = print("raster", {});
  EXPECT_EQ(cupsd_->waitForJob(job), kJobCompleted) << cupsd_->errorLog();
  expectFilterRan(job);
  expectWatermarkedPage(readFile(cupsd_->outputFile("raster")), "CONFIDENTIAL",
                        "cupsd, the queue's default");

  // Enabling again keeps the default; disabling gives the PPD back as lpadmin installed it.
  run = cupsd_->client({watermarkQueue(), "enable", "raster"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("WatermarkText: default " + keyword + " \"CONFIDENTIAL\""),
            std::string::npos)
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
  EXPECT_NE(run.err.find("nosuchqueue: the server has no such queue"), std::string::npos)
      << run.err;

  run = cupsd_->client({"lpadmin", "-p", "rawqueue", "-v", "file:///dev/null", "-E"});
  ASSERT_EQ(run.status, 0) << run.err;
  run = cupsd_->client({watermarkQueue(), "enable", "rawqueue"});
  EXPECT_EQ(run.status, 5);
  EXPECT_NE(run.err.find("rawqueue: it has no PPD"), std::string::npos) << run.err;

  // A driver of PostScript alone: PostScript jobs would reach it through pstops, past any step.
  std::string why;
  ASSERT_TRUE(cupsd_->addQueue("postscript", postscriptDriverPpd(), &why)) << why;
  const std::string before = readFile(cupsd_->ppdFile("postscript"));
  run = cupsd_->client({watermarkQueue(), "status", "postscript"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("this queue cannot take the watermark: its driver hpps takes PostScript"),
            std::string::npos)
      << run.out;
  run = cupsd_->client({watermarkQueue(), "enable", "postscript"});
  EXPECT_EQ(run.status, 6);
  EXPECT_NE(run.err.find("takes PostScript and no PDF"), std::string::npos) << run.err;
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

std::string replace(std::string s, const std::string& from, const std::string& to) {
  const std::size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// A text settings file with one entry per key: DejaVu Sans Bold at `size` points, angle 0.
std::string textSettingsWith(const std::vector<std::string>& keys, int size = 24) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  for (const std::string& key : keys) {
    std::string escaped;
    for (char c : key) {
      escaped += c == '&'   ? std::string("&amp;")
                 : c == '<' ? std::string("&lt;")
                            : std::string(1, c);
    }
    out += "\t<key>" + escaped + "</key>\n\t<array><string>DejaVu Sans Bold</string><string>" +
           std::to_string(size) +
           "</string><string>25</string><string>0</string><string>0</string><string>0</string>"
           "<string>FALSE</string><string>FALSE</string><string>FALSE</string></array>\n";
  }
  return out + "</dict>\n</plist>\n";
}

// The keyword that watermark-queue's status gives `key` ("    KEYWORD \"KEY\""), or empty.
std::string keywordIn(const std::string& status, const std::string& key) {
  const std::string tail = " \"" + key + "\"\n";
  for (std::size_t at = status.find(tail); at != std::string::npos;
       at = status.find(tail, at + 1)) {
    const std::size_t start = status.rfind('\n', at) + 1;
    const std::string line = status.substr(start, at - start);
    if (line.rfind("    ", 0) == 0) return line.substr(4);
  }
  return "";
}

TEST_F(PrivateServer, PpdsQueueNamesAndKeysThatCupsAcceptsWorkAndComeBackAsTheyWere) {
  // A queue named in UTF-8, a PPD with CR line ends and values over two lines, and a key of 40
  // two-byte letters (80 bytes, all of which libcups keeps).
  std::string longKey;
  for (int i = 0; i < 40; ++i) longKey += "\xC3\xA9";
  const std::string settings =
      staging_.put("settings/names.plist", textSettingsWith({longKey, "CONFIDENTIAL"}, 12));
  const std::string queue = "q\xC3\xA9";
  std::string why;
  const std::string output = cupsd_->outputFile("utf8");
  ASSERT_TRUE(cupsd_->addQueue(queue, withLineEndings(multiLineDriverlessPpd(), "\r"), &why,
                               "file://" + output))
      << why;
  const std::string before = readFile(cupsd_->ppdFile(queue));
  ASSERT_NE(before.find("\r*cupsFilter2: \"image/pwg-raster image/pwg-raster\r0 -\"\r"),
            std::string::npos)
      << "cupsd keeps the PPD as it was given";

  ProgramRun run = cupsd_->client({watermarkQueue(), "enable", queue, "--text-settings", settings});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find(queue + ": watermark enabled"), std::string::npos) << run.out;
  EXPECT_EQ(keywordIn(run.out, longKey), wm::queue::hashKeyword('T', longKey)) << run.out;
  run = cupsd_->client({watermarkQueue(), "default", queue, "text", longKey});
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  const int job = print(queue, {});
  EXPECT_EQ(cupsd_->waitForJob(job), kJobCompleted) << cupsd_->errorLog();
  expectWatermarkedPage(readFile(output), longKey, "a UTF-8 queue's default", settings, 0.3);

  run = cupsd_->client({watermarkQueue(), "disable", queue});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(readFile(cupsd_->ppdFile(queue)), before) << "the PPD back byte for byte";
}

TEST_F(PrivateServer, WhatTheReadmeSaysOfQuotingKeysAndFindingErrorsHolds) {
  // A key with a space, quoted inside the option as the README shows.
  const int quoted = print("raster", {"watermark-text='TOP SECRET'"});
  EXPECT_EQ(cupsd_->waitForJob(quoted), kJobCompleted) << cupsd_->errorLog();
  expectWatermarkedPage(readFile(cupsd_->outputFile("raster")), "TOP SECRET", "a key with a space");

  // A job whose key has no entry stops; its error shows in lpstat -l -o, not -p.
  const int missing = print("raster", {"watermark-text=NO-SUCH-KEY"});
  EXPECT_NE(cupsd_->waitForJob(missing), kJobCompleted);
  // (cupsd may take a moment to set the job's message from the filter's line, longer on a
  // busy machine.)
  ProgramRun jobs;
  for (int i = 0; i < 300; ++i) {
    jobs = cupsd_->client({"lpstat", "-l", "-o", "raster"});
    if (jobs.out.find("NO-SUCH-KEY") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(jobs.out.find("raster-" + std::to_string(missing)), std::string::npos) << jobs.out;
  // cupsd usually keeps the filter's ERROR: line as the job's message; on a busy machine it
  // sometimes replaces it with its own "Filter failed" as the job stops. The line is always in
  // its error log.
  EXPECT_TRUE(jobs.out.find("NO-SUCH-KEY") != std::string::npos ||
              jobs.out.find("Filter failed") != std::string::npos)
      << jobs.out;
  EXPECT_NE(cupsd_->errorLog().find("NO-SUCH-KEY"), std::string::npos);
  const ProgramRun printer = cupsd_->client({"lpstat", "-l", "-p", "raster"});
  EXPECT_EQ(printer.out.find("NO-SUCH-KEY"), std::string::npos) << printer.out;
}

// Through the real lp, a key that begins with "{" never reaches the filter (lp sends it as a
// collection, which cupsd passes to no filter), and TRUE arrives as "true": enable names each such
// key with its choice, and the choice prints it.
TEST_F(PrivateServer, KeysThatLpCannotCarryAreNamedWithTheirChoices) {
  const std::string settings = staging_.put(
      "settings/braces.plist", textSettingsWith({"{{BRACED}}", "TRUE", "CONFIDENTIAL"}, 48));
  const ProgramRun run =
      cupsd_->client({watermarkQueue(), "enable", "raster", "--text-settings", settings});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string braced = wm::queue::hashKeyword('T', "{{BRACED}}");
  const std::string upper = wm::queue::hashKeyword('T', "TRUE");
  EXPECT_NE(run.err.find("key \"{{BRACED}}\" cannot be given as -o watermark-text=KEY: lp reads "
                         "a value that begins with { as a collection"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("; use -o WatermarkText=" + braced + " instead"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("key \"TRUE\" cannot be given"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("; use -o WatermarkText=" + upper + " instead"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("CONFIDENTIAL"), std::string::npos) << run.err;

  struct Case {
    std::string option;
    bool completes;
    bool drawn;
  } cases[] = {
      {"watermark-text='{{BRACED}}'", true, false},  // printed as if it named no key
      {"WatermarkText=" + braced, true, true},
      {"watermark-text=TRUE", false, false},  // "true" has no entry: the job stops
      {"WatermarkText=" + upper, true, true},
      {"watermark-text=CONFIDENTIAL", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    std::error_code ignored;
    fs::remove(cupsd_->outputFile("raster"), ignored);
    const int job = print("raster", {c.option});
    EXPECT_EQ(cupsd_->waitForJob(job) == kJobCompleted, c.completes) << cupsd_->errorLog();
    if (!c.completes) continue;
    std::string why;
    const auto pages = decodeRaster(readFile(cupsd_->outputFile("raster")), &why);
    ASSERT_TRUE(pages.has_value()) << why;
    EXPECT_EQ(inkOf(pages->front(), kInk, squareBox()).count > 1000, c.drawn);
  }
}

TEST_F(PrivateServer, MessagesCarryKeysEscaped) {
  // A key that ends its line and pretends to be the program's next one, and a key with a
  // right-to-left override: neither can be a choice of the ISOLatin1 PPD, so enable names both.
  const std::string settings = staging_.put(
      "settings/hostile.plist", textSettingsWith({"x\nwatermark-queue: raster: watermark disabled",
                                                  "\xE2\x80\xAE"
                                                  "DRAFT"}));
  const ProgramRun run =
      cupsd_->client({watermarkQueue(), "enable", "raster", "--text-settings", settings});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("\"x\\x0Awatermark-queue: raster: watermark disabled\""),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("\"\\u{202E}DRAFT\""), std::string::npos) << run.err;
  for (const std::string& line : lines(run.out + run.err)) {
    EXPECT_NE(line.rfind("watermark-queue: raster: watermark disabled", 0), 0u) << line;
    for (char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\t') << line;
    EXPECT_EQ(line.find("\xE2\x80\xAE"), std::string::npos) << line;
  }
}

TEST_F(PrivateServer, PpdsThatCannotBeEditedSafelyAreRefusedThroughTheServer) {
  struct Case {
    const char* queue;
    std::string ppd;
    const char* words;
  };
  const std::vector<Case> cases = {
      {"unterminated",
       replace(rasterDriverPpd(), "*ColorDevice: False\n", "*ColorDevice: \"False\n"),
       "opens a quoted value that never ends"},
      {"twice",
       replace(driverlessPpd(), "image/pwg-raster 0 -", "image/pwg-raster 0 rastertowatermark"),
       "already runs a watermark step"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    std::string why;
    ASSERT_TRUE(cupsd_->addQueue(c.queue, c.ppd, &why)) << why;
    const std::string before = readFile(cupsd_->ppdFile(c.queue));
    const ProgramRun run = cupsd_->client({watermarkQueue(), "enable", c.queue});
    EXPECT_EQ(run.status, 6) << run.out << run.err;
    EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing changed"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("enabled"), std::string::npos) << run.out;
    EXPECT_EQ(readFile(cupsd_->ppdFile(c.queue)), before);
  }
}

TEST_F(PrivateServer, ChoicesStayPutAndTheDefaultGoesByItsKey) {
  const auto enableWith = [&](const std::vector<std::string>& keys,
                              const std::vector<std::string>& extra = {}) {
    const std::string settings = staging_.put("settings/choices.plist", textSettingsWith(keys));
    std::vector<std::string> argv = {watermarkQueue(), "enable", "raster", "--text-settings",
                                     settings};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return cupsd_->client(argv);
  };
  ProgramRun run = enableWith({"ALPHA", "BRAVO", "CHARLIE"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string alpha = keywordIn(run.out, "ALPHA");
  const std::string bravo = keywordIn(run.out, "BRAVO");
  const std::string charlie = keywordIn(run.out, "CHARLIE");
  ASSERT_FALSE(alpha.empty() || bravo.empty() || charlie.empty()) << run.out;

  // BRAVO leaves and comes back, a new key comes first: nobody's keyword moves.
  run = enableWith({"ALPHA", "CHARLIE"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(keywordIn(run.out, "ALPHA"), alpha);
  EXPECT_EQ(keywordIn(run.out, "CHARLIE"), charlie);
  run = enableWith({"AARDVARK", "ALPHA", "BRAVO", "CHARLIE"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(keywordIn(run.out, "ALPHA"), alpha);
  EXPECT_EQ(keywordIn(run.out, "BRAVO"), bravo);
  EXPECT_EQ(keywordIn(run.out, "CHARLIE"), charlie);

  // The default by its key; a key that is no choice is refused, naming the near match.
  run = cupsd_->client({watermarkQueue(), "default", "raster", "text", "BRAVO"});
  ASSERT_EQ(run.status, 0) << run.err;
  run = cupsd_->client({watermarkQueue(), "default", "raster", "text", "bravo"});
  EXPECT_EQ(run.status, 8);
  EXPECT_NE(run.err.find("did you mean \"BRAVO\"?"), std::string::npos) << run.err;

  // The default's key leaves the settings file: enable stops, naming it, and changes nothing...
  const std::string before = readFile(cupsd_->ppdFile("raster"));
  run = enableWith({"ALPHA", "CHARLIE"});
  EXPECT_EQ(run.status, 8) << run.out << run.err;
  EXPECT_NE(run.err.find("\"BRAVO\""), std::string::npos) << run.err;
  EXPECT_EQ(readFile(cupsd_->ppdFile("raster")), before);
  // ...unless told to drop it.
  run = enableWith({"ALPHA", "CHARLIE"}, {"--drop-missing-default"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("WatermarkText: default None"), std::string::npos) << run.out;
  run = cupsd_->client({watermarkQueue(), "default", "raster", "text", "none"});
  EXPECT_EQ(run.status, 0) << run.err;
}

// Prints on `queue` and waits: the captured output when the job reached the device, or nothing
// when it did not (a refused job must leave nothing there).
class RequiredWatermark : public PrivateServer {
 protected:
  std::optional<std::string> printAndCapture(const std::string& queue,
                                             const std::vector<std::string>& options, int* state,
                                             int* id = nullptr) {
    const int job = print(queue, options);
    if (id) *id = job;
    *state = cupsd_->waitForJob(job);
    const std::string captured = cupsd_->capturedFile(queue, job);
    if (!fs::exists(captured)) return std::nullopt;
    return readFile(captured);
  }
};

TEST_F(RequiredWatermark, NoJobReachesTheDeviceWithoutTheRequiredWatermark) {
  std::string why;
  ASSERT_TRUE(cupsd_->addQueue("guarded", driverlessPpd(), &why, cupsd_->captureUri("guarded")))
      << why;
  ProgramRun run = cupsd_->client({watermarkQueue(), "enable", "guarded", "--require",
                                   "--text-settings", staging_.textSettings()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  run = cupsd_->client({watermarkQueue(), "status", "guarded"});
  EXPECT_NE(run.err.find("guarded requires its watermark, but its defaults are None"),
            std::string::npos)
      << run.err;
  run = cupsd_->client({watermarkQueue(), "default", "guarded", "text", "CONFIDENTIAL"});
  ASSERT_EQ(run.status, 0) << run.err;
  run = cupsd_->client({watermarkQueue(), "status", "guarded"});
  EXPECT_EQ(run.err.find("defaults are None"), std::string::npos) << run.err;
  run = cupsd_->client({"lpstat", "-v", "guarded"});
  EXPECT_NE(run.out.find("watermark://device/capture"), std::string::npos) << run.out;
  EXPECT_NE(readFile(cupsd_->ppdFile("guarded")).find("*WatermarkRequired: \"True\""),
            std::string::npos);

  int state = 0;
  const std::optional<std::string> plain = printAndCapture("guarded", {}, &state);
  EXPECT_EQ(state, kJobCompleted) << cupsd_->errorLog();
  ASSERT_TRUE(plain.has_value()) << "the job did not reach the device";
  expectWatermarkedPage(*plain, "CONFIDENTIAL", "the required default");

  // A raw job is refused, and says why.
  EXPECT_FALSE(printAndCapture("guarded", {"raw"}, &state).has_value())
      << "a raw job reached the device";
  EXPECT_NE(state, kJobCompleted);
  run = cupsd_->client({"lpstat", "-W", "completed", "-l", "-o", "guarded"});
  EXPECT_NE(run.out.find("raw job"), std::string::npos) << run.out;

  // Options that would take the watermark off or put another in its place: each job comes out
  // with the required watermark (the filters read the queue's *WatermarkRequired), and the job's
  // INFO line says that its own choice was not taken (cupsd's log writes quotes as \").
  for (const char* option : {"WatermarkText=None", "watermark-text=", "watermark-text=DRAFT"}) {
    SCOPED_TRACE(option);
    int id = 0;
    const std::optional<std::string> page = printAndCapture("guarded", {option}, &state, &id);
    ASSERT_TRUE(page.has_value()) << cupsd_->errorLog();
    expectWatermarkedPage(*page, "CONFIDENTIAL", option);
    EXPECT_NE(
        cupsd_->errorLog().find("[Job " + std::to_string(id) +
                                "] Drawing the watermark text \\\"CONFIDENTIAL\\\"; the queue "
                                "requires its watermark"),
        std::string::npos)
        << cupsd_->errorLog();
  }

  // disable gives the queue its device back.
  run = cupsd_->client({watermarkQueue(), "disable", "guarded"});
  ASSERT_EQ(run.status, 0) << run.err;
  run = cupsd_->client({"lpstat", "-v", "guarded"});
  EXPECT_NE(run.out.find("capture://localhost"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("watermark:"), std::string::npos) << run.out;
}

// {user} is whatever name a client sends unless the server makes users authenticate to print:
// status says which holds on each queue, and enable --require warns when it is the first.
TEST_F(RequiredWatermark, WhatTheUsersNameMeansIsSaid) {
  std::string why;
  ASSERT_TRUE(cupsd_->addQueue("open", driverlessPpd(), &why, cupsd_->captureUri("open"))) << why;
  ASSERT_TRUE(cupsd_->addQueue("checked", driverlessPpd(), &why, cupsd_->captureUri("checked")))
      << why;
  ProgramRun run =
      cupsd_->client({"lpadmin", "-p", "checked", "-o", "printer-op-policy=authenticated"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* queue : {"open", "checked"}) {
    SCOPED_TRACE(queue);
    const bool checked = std::string(queue) == "checked";
    run = cupsd_->client({watermarkQueue(), "enable", queue, "--require"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err.find("whatever name a job's client sends") != std::string::npos, !checked)
        << run.err;
    run = cupsd_->client({watermarkQueue(), "status", queue});
    EXPECT_NE(run.out.find(checked ? "  who printed: users authenticate to print here"
                                   : "  who printed: the server does not make users "
                                     "authenticate to print here"),
              std::string::npos)
        << run.out;
  }
}

TEST_F(RequiredWatermark, ADevicePasswordStaysHiddenAndReachesTheRealBackend) {
  const std::string device = cupsd_->captureUri("secret", "alice:s3cret");
  std::string why;
  ASSERT_TRUE(cupsd_->addQueue("secret", driverlessPpd(), &why, device)) << why;
  ProgramRun run = cupsd_->client({watermarkQueue(), "enable", "secret", "--require"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ((run.out + run.err).find("s3cret"), std::string::npos) << run.out << run.err;
  // What every user sees of the device.
  run = runProgram(
      {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "lpstat", "-v", "secret"},
      cupsd_->clientEnv());
  EXPECT_NE(run.out.find("watermark://device/"), std::string::npos) << run.out << run.err;
  EXPECT_EQ(run.out.find("s3cret"), std::string::npos) << run.out;

  // The real backend is given the real device URI, password and all.
  int state = 0;
  int job = 0;
  EXPECT_TRUE(printAndCapture("secret", {}, &state, &job).has_value()) << cupsd_->errorLog();
  EXPECT_EQ(cupsd_->capturedDeviceUri("secret", job), device + "\n");

  run = cupsd_->client({watermarkQueue(), "disable", "secret"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string conf = cupsd_->serverRoot() + "/printers.conf";
  bool restored = false;
  for (int i = 0; i < 100 && !restored; ++i) {
    restored = readFile(conf).find("DeviceURI " + device + "\n") != std::string::npos;
    if (!restored) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(restored) << readFile(conf);
}

// Just after lpadmin, cupsd has not yet written the queue's device into printers.conf (a server
// waits its DirtyCleanInterval, 30 seconds by default): enable --require as root waits for it,
// rather than warning that a user name in the device could not be read, and keeps a password.
TEST_F(RequiredWatermark, RequireJustAfterLpadminWaitsForTheServerToSaveTheDevice) {
  PrivateCupsd slow(staging_, "slow", 4);
  std::string why;
  ASSERT_TRUE(slow.start(&why)) << why;
  for (const std::string userInfo : {"", "alice:s3cret"}) {
    const std::string queue = userInfo.empty() ? "plain" : "secret";
    SCOPED_TRACE(queue);
    const std::string device = slow.captureUri(queue, userInfo);
    ASSERT_TRUE(slow.addQueue(queue, driverlessPpd(), &why, device)) << why;
    const ProgramRun run = slow.client({watermarkQueue(), "enable", queue, "--require"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err.find("could not be read"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("as root"), std::string::npos) << run.err;
    EXPECT_EQ((run.out + run.err).find("s3cret"), std::string::npos) << run.out << run.err;
    // The device goes through the watermark backend to the whole real device.
    const std::string saved = "DeviceURI " + wm::queue::wrapDeviceUri(device) + "\n";
    bool found = false;
    for (int i = 0; i < 200 && !found; ++i) {
      found = readFile(slow.serverRoot() + "/printers.conf").find(saved) != std::string::npos;
      if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(found) << readFile(slow.serverRoot() + "/printers.conf");
  }
  slow.stop();
}

TEST_F(PrivateServer, AQueueOfAnotherServersPrinterIsEnabledLikeAnyOther) {
  PrivateCupsd other(staging_, "other");
  std::string why;
  ASSERT_TRUE(other.start(&why)) << why;
  ASSERT_TRUE(other.addQueue("q", driverlessPpd(), &why)) << why;
  // As an administrator adds a queue for a printer shared by another CUPS server.
  ProgramRun run = cupsd_->client(
      {"lpadmin", "-p", "office", "-v", other.ippUri("q"), "-m", "everywhere", "-E"});
  ASSERT_EQ(run.status, 0) << run.err;
  run = cupsd_->client({watermarkQueue(), "enable", "office"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("office: watermark enabled"), std::string::npos) << run.out << run.err;
  other.stop();
}

TEST_F(PrivateServer, DisableAllTakesTheWatermarkOutOfEveryQueue) {
  std::string why;
  ASSERT_TRUE(cupsd_->addQueue("guarded", driverlessPpd(), &why, cupsd_->captureUri("guarded")))
      << why;
  const std::string guardedBefore = readFile(cupsd_->ppdFile("guarded"));
  ASSERT_TRUE(cupsd_->addQueue("plain", driverlessPpd(), &why)) << why;
  const std::string plainBefore = readFile(cupsd_->ppdFile("plain"));
  ProgramRun run = cupsd_->client({watermarkQueue(), "enable", "guarded", "--require"});
  ASSERT_EQ(run.status, 0) << run.err;

  run = cupsd_->client({watermarkQueue(), "disable", "--all"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const char* queue : {"raster", "driverless", "guarded"}) {
    EXPECT_NE(run.out.find(std::string(queue) + ": watermark disabled"), std::string::npos)
        << run.out;
  }
  EXPECT_EQ(run.out.find("plain:"), std::string::npos) << run.out;
  EXPECT_EQ(readFile(cupsd_->ppdFile("raster")), rasterPpdBefore_);
  EXPECT_EQ(readFile(cupsd_->ppdFile("guarded")), guardedBefore);
  EXPECT_EQ(readFile(cupsd_->ppdFile("plain")), plainBefore);
  run = cupsd_->client({"lpstat", "-v", "guarded"});
  EXPECT_NE(run.out.find("capture://localhost"), std::string::npos) << run.out;
  run = cupsd_->client({watermarkQueue(), "disable", "--all"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("no queue of the server has the watermark"), std::string::npos) << run.out;

  // With the server stopped, the queues whose files still have the watermark are named.
  run = cupsd_->client({watermarkQueue(), "enable", "plain"});
  ASSERT_EQ(run.status, 0) << run.err;
  cupsd_->stop();
  run = cupsd_->client({watermarkQueue(), "disable", "--all"});
  EXPECT_EQ(run.status, 7) << run.out << run.err;
  EXPECT_NE(run.out.find("plain: still has the watermark"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("raster:"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace wm::test
