// A print job as a hostile user would write it, through a private cupsd: a watermark key long
// enough that the filter's message about it would run past the 2047 bytes cupsd reads as one line,
// with a "PPD:" line hidden where the next line would start. The queue's PPD must stay exactly as
// the administrator left it, and the next jobs must read the administrator's settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ppd_fixtures.h"
#include "print/pdf_support.h"
#include "print_harness.h"

namespace wm::test {
namespace {

TEST(HostileJob, AKeyCannotWriteTheQueuesPpd) {
  const std::optional<std::string> missing = missingForPrintTests();
  WM_NEED(!missing, missing.value_or(""));
  Staging staging;
  WM_NEED(staging.ok(), "cannot make a root-owned staging folder under /tmp");
  staging.put("settings/text.plist", kConfidentialSettings);
  staging.put("settings/pictures.plist", "<plist><dict></dict></plist>");
  // What the attacker would have the queue read instead.
  staging.put("elsewhere/x.plist", kConfidentialSettings);
  const std::string pdf = staging.put("square.pdf", squarePdf());
  PrivateCupsd cupsd(staging);
  std::string why;
  ASSERT_TRUE(cupsd.start(&why)) << why;
  ASSERT_TRUE(cupsd.addQueue("office", rasterDriverPpd("rastertopwg"), &why)) << why;
  const ProgramRun enabled = cupsd.client({std::string(WM_BUILD_DIR) + "/watermark-queue", "enable",
                                           "office", "--text-settings", staging.textSettings(),
                                           "--picture-settings", staging.pictureSettings()});
  ASSERT_EQ(enabled.status, 0) << enabled.out << enabled.err;
  const std::string before = readFile(cupsd.ppdFile("office"));
  ASSERT_NE(before.find("*WatermarkTextSettings: \"" + staging.textSettings() + "\""),
            std::string::npos);

  // cupsd reads the first 2047 bytes of a longer line as a line and the rest as the next one.
  // Before the key the message had "ERROR: The job's watermark cannot be drawn: watermark text
  // \"" (60 bytes): paddings around 1987 put "PPD:" at the start of that next line, or a byte off.
  const std::string injected =
      "PPD: DefaultWatermarkText=None WatermarkTextSettings=" + staging.root().string() +
      "/elsewhere/x.plist";
  for (const std::size_t padding : {1987u, 1984u, 1990u}) {
    SCOPED_TRACE("padding " + std::to_string(padding));
    const std::optional<int> job = cupsd.print(
        "office", pdf, {"watermark-text='" + std::string(padding, 'x') + injected + "'"}, &why);
    ASSERT_TRUE(job.has_value()) << why;
    EXPECT_EQ(cupsd.waitForJob(*job), kJobStopped) << cupsd.errorLog();
    EXPECT_EQ(readFile(cupsd.ppdFile("office")), before) << "the job rewrote the queue's PPD";
  }
  // The error is in the log, escaped and cut short, on one line.
  const std::string log = cupsd.errorLog();
  EXPECT_NE(log.find("...[cut]"), std::string::npos) << log;

  // The next job reads the administrator's settings and is watermarked.
  const std::optional<int> plain =
      cupsd.print("office", pdf, {"watermark-text=CONFIDENTIAL"}, &why);
  ASSERT_TRUE(plain.has_value()) << why;
  EXPECT_EQ(cupsd.waitForJob(*plain), kJobCompleted) << cupsd.errorLog();
  const std::string after = cupsd.errorLog();
  EXPECT_NE(after.find("Watermark settings: text " + staging.textSettings()), std::string::npos)
      << after;
  EXPECT_EQ(after.find("elsewhere/x.plist\n"), std::string::npos) << after;
  EXPECT_EQ(readFile(cupsd.ppdFile("office")), before);
}

// A user's own PDF sent past pdftopdf (as the type the PDF step reads) to a PostScript printer
// (Ghostscript's and poppler's pdftops) and to a printer that takes PDF, through a private cupsd:
// pages written to hide what is drawn after them all come out with the watermark.
TEST(HostileJob, PagesWrittenToHideTheWatermarkShowIt) {
  const std::optional<std::string> missing = missingForPrintTests();
  WM_NEED(!missing, missing.value_or(""));
  Staging staging;
  WM_NEED(staging.ok(), "cannot make a root-owned staging folder under /tmp");
  staging.put("settings/text.plist", kConfidentialSettings);
  staging.put("settings/pictures.plist", "<plist><dict></dict></plist>");
  const HostilePdf hostile = hostilePdf();
  const std::string pdf = staging.put("hostile.pdf", hostile.bytes);
  PrivateCupsd cupsd(staging);
  std::string why;
  ASSERT_TRUE(cupsd.start(&why)) << why;
  for (const auto& [queue, ppd] :
       {std::pair{"postscript", postscriptPpd()}, std::pair{"everywhere", driverlessPpd()}}) {
    ASSERT_TRUE(cupsd.addQueue(queue, ppd, &why, cupsd.captureUri(queue))) << why;
    ProgramRun run = cupsd.client({std::string(WM_BUILD_DIR) + "/watermark-queue", "enable", queue,
                                   "--require", "--text-settings", staging.textSettings()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    run = cupsd.client(
        {std::string(WM_BUILD_DIR) + "/watermark-queue", "default", queue, "text", "CONFIDENTIAL"});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  struct Job {
    std::string queue;
    std::vector<std::string> options;
  };
  const std::vector<Job> jobs = {
      {"postscript", {"document-format=application/vnd.cups-pdf"}},
      {"postscript", {"document-format=application/vnd.cups-pdf", "pdftops-renderer=pdftops"}},
      {"everywhere", {"document-format=application/vnd.cups-pdf"}},
  };
  std::optional<GrayPage> expected;
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.queue + " " + job.options.back());
    const std::optional<int> id = cupsd.printAs("nobody", job.queue, {pdf}, job.options, &why);
    ASSERT_TRUE(id.has_value()) << why;
    ASSERT_EQ(cupsd.waitForJob(*id), kJobCompleted) << cupsd.errorLog();
    const auto pages = renderPrinted(readFile(cupsd.capturedFile(job.queue, *id)), &why);
    ASSERT_TRUE(pages.has_value()) << why;
    ASSERT_EQ(pages->size(), hostile.pages.size());
    for (std::size_t p = 0; p < pages->size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1) + ": " + hostile.pages[p].what);
      const GrayPage& page = (*pages)[p];
      if (!expected) {
        const std::optional<GrayPage> drawn =
            rendererPage("CONFIDENTIAL", staging.textSettings(), 2L * page.width, 2L * page.height);
        ASSERT_TRUE(drawn.has_value());
        expected = halved(*drawn);
      }
      // The square, 1 to 3 inches in from the bottom-left corner, is the page's own ink.
      const long h = static_cast<long>(page.height);
      const WatermarkBlocks blocks =
          watermarkBlocks(page, *expected, {Box{290, h - 910, 910, h - 290}});
      ASSERT_GT(blocks.count, 100);
      EXPECT_GT(blocks.inked, blocks.count * 95 / 100) << "the watermark is hidden";
      EXPECT_NEAR(blocks.printedMean, blocks.expectedMean, 16.0);
      if (hostile.pages[p].squareShows) {
        EXPECT_LT(page.at(600, static_cast<unsigned>(h - 600)), 64) << "the page's own square";
      }
    }
  }
}

}  // namespace
}  // namespace wm::test
