// Every kind of queue, and every document type it accepts, through a private cupsd: a raster
// driver, a printer that takes raster, a printer that takes PDF (-m everywhere), a PostScript
// printer and a driver that takes PDF and PostScript, each enabled by watermark-queue with
// --require. Each document (PDF, PostScript, plain text, JPEG, PNG, PWG raster, Apple raster) is
// printed to the capture backend through the watermark backend; cupsd's log shows which watermark
// steps ran (exactly one), and the printed pages, rendered, show the watermark where the renderer
// draws it and as dark as one multiply, on every page. Raw jobs are refused; status names the
// step of each type; disable gives each PPD back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

constexpr char kTextSettings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CONFIDENTIAL</key>
	<array>
		<string>DejaVu Sans Bold</string><string>48</string><string>25</string><string>45</string>
		<string>0</string><string>0</string><string>FALSE</string><string>FALSE</string><string>FALSE</string>
	</array>
</dict>
</plist>
)";
constexpr char kPictureSettings[] = "<plist version=\"1.0\"><dict/></plist>\n";

constexpr int kJobCompleted = 9;
// A4 at 300 dpi, as the stock filters and the renderers make it.
constexpr long kWidth = 2479;
constexpr long kHeight = 3508;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string watermarkQueue() { return std::string(WM_BUILD_DIR) + "/watermark-queue"; }

struct QueueCase {
  std::string name;
  std::string ppd;
  std::string step;   // the program of the queue's watermark step
  std::string where;  // where status says it runs
};

struct Document {
  std::string type;  // as status names it
  std::string file;
  int pages = 1;
  std::vector<Box> content;  // where the document's own ink lies on a page
};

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

// The log's lines of job `job`, for a failure's message.
std::string jobLines(const std::string& log, int job) {
  const std::string tag = "[Job " + std::to_string(job) + "]";
  std::string out;
  std::size_t start = 0;
  while (start < log.size()) {
    const std::size_t end = log.find('\n', start);
    const std::string line = log.substr(start, end - start);
    if (line.find(tag) != std::string::npos && line.find("envp[") == std::string::npos)
      out += line + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out.size() > 6000 ? out.substr(out.size() - 6000) : out;
}

class EveryQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> missing = missingForPrintTests();
    WM_NEED(!missing, missing.value_or(""));
    WM_NEED(staging_.ok(), "cannot make a root-owned staging folder under /tmp");
    staging_.put("settings/text.plist", kTextSettings);
    staging_.put("settings/pictures.plist", kPictureSettings);
    cupsd_ = std::make_unique<PrivateCupsd>(staging_);
    std::string why;
    ASSERT_TRUE(cupsd_->start(&why)) << why;
  }
  void TearDown() override {
    if (cupsd_) cupsd_->stop();
  }

  // The renderer's page for the watermark at 600 dpi on an A4 page, at 300 dpi.
  const GrayPage& expectedPage() {
    if (expected_.pixels.empty()) {
      const std::optional<GrayPage> page =
          rendererPage("CONFIDENTIAL", staging_.textSettings(), 2 * kWidth, 2 * kHeight);
      if (page) expected_ = halved(*page);
    }
    return expected_;
  }

  // The page shows the watermark once (see print_harness.h).
  void expectWatermarkedOnce(const GrayPage& page, const std::vector<Box>& content,
                             const std::string& where) {
    SCOPED_TRACE(where);
    ASSERT_FALSE(expectedPage().pixels.empty()) << "the renderer drew no watermark";
    expectWatermarkOf(page, expectedPage(), content);
  }

  Staging staging_;
  std::unique_ptr<PrivateCupsd> cupsd_;
  GrayPage expected_;
};

TEST_F(EveryQueue, EachDocumentTypePassesExactlyOneWatermarkStepOnEachKindOfQueue) {
  const std::string folder = staging_.serverBin().string() + "/filter";
  const Box square{297, kHeight - 903, 903, kHeight - 297};
  std::vector<Document> documents = {
      {"PDF", staging_.put("docs/doc.pdf", squarePdf(2)), 2, {square}},
      {"PostScript", staging_.put("docs/doc.ps", squarePostScript(2)), 2, {square}},
      // Numbered lines down the left margin of two pages.
      {"plain text", staging_.put("docs/doc.txt", plainText(90)), 2, {Box{0, 0, 560, kHeight}}},
      {"PWG raster", staging_.put("docs/doc.pwg", squareRaster(2, false)), 2, {square}},
      {"Apple raster", staging_.put("docs/doc.urf", squareRaster(2, true)), 2, {square}},
  };
  for (const char* format : {"jpeg", "png"}) {
    const std::optional<std::string> picture = whitePicture(format);
    ASSERT_TRUE(picture.has_value()) << "Ghostscript wrote no " << format;
    documents.push_back({std::string(format) == "png" ? "PNG" : "JPEG",
                         staging_.put(std::string("docs/picture.") + format, *picture),
                         1,
                         {}});
  }
  const std::vector<QueueCase> queues = {
      {"raster", rasterDriverPpd("rastertopwg"), "rastertowatermark", "before rastertopwg"},
      {"rasterprinter", driverlessRasterPpd(), "rastertowatermark", "last, before the printer"},
      {"everywhere", driverlessPpd(), "pdftowatermark", "last, before the printer"},
      {"postscript", postscriptPpd(), "pdftowatermark", "before pdftops"},
      {"pdfdriver", pdfDriverPpd("pdftops"), "pdftowatermark", "before pdftops"},
  };
  std::map<std::string, std::string> before;
  for (const QueueCase& q : queues) {
    SCOPED_TRACE(q.name);
    std::string why;
    ASSERT_TRUE(cupsd_->addQueue(q.name, q.ppd, &why, cupsd_->captureUri(q.name))) << why;
    before[q.name] = readFile(cupsd_->ppdFile(q.name));
    ProgramRun run =
        cupsd_->client({watermarkQueue(), "enable", q.name, "--require", "--text-settings",
                        staging_.textSettings(), "--picture-settings", staging_.pictureSettings()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    run = cupsd_->client({watermarkQueue(), "default", q.name, "text", "CONFIDENTIAL"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // status names the step of each document type.
    run = cupsd_->client({watermarkQueue(), "status", q.name});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no warning on a queue enabled as it should be";
    const std::string step = q.step == "pdftowatermark" ? "PDF step" : "raster step";
    for (const Document& d : documents) {
      EXPECT_NE(
          run.out.find("    " + d.type + ": " + step + " (" + q.step + "), " + q.where + "\n"),
          std::string::npos)
          << run.out;
    }
    EXPECT_NE(run.out.find("    raw (lp -o raw): refused"), std::string::npos) << run.out;
  }

  // Every document on every queue, all at once: cupsd runs one job per queue at a time.
  struct Job {
    const QueueCase* queue;
    const Document* document;
    int id;
  };
  std::vector<Job> jobs;
  for (const QueueCase& q : queues) {
    for (const Document& d : documents) {
      std::string why;
      const std::optional<int> id = cupsd_->print(q.name, d.file, {}, &why);
      ASSERT_TRUE(id.has_value()) << why;
      jobs.push_back({&q, &d, *id});
    }
  }
  std::vector<std::pair<const QueueCase*, int>> raw;
  for (const QueueCase& q : queues) {
    std::string why;
    const std::optional<int> id = cupsd_->print(q.name, documents[0].file, {"raw"}, &why);
    ASSERT_TRUE(id.has_value()) << why;
    raw.emplace_back(&q, *id);
  }

  for (const Job& job : jobs) {
    SCOPED_TRACE(job.queue->name + ", " + job.document->type + ", job " + std::to_string(job.id));
    const int state = cupsd_->waitForJob(job.id, std::chrono::seconds(300));
    const std::string log = cupsd_->errorLog();
    ASSERT_EQ(state, kJobCompleted) << jobLines(log, job.id);
    // Exactly one watermark step ran, the queue's.
    const std::string other =
        job.queue->step == "pdftowatermark" ? "rastertowatermark" : "pdftowatermark";
    EXPECT_EQ(started(log, job.id, folder, job.queue->step), 1) << jobLines(log, job.id);
    EXPECT_EQ(started(log, job.id, folder, other), 0) << jobLines(log, job.id);
    std::string why;
    const auto pages = renderPrinted(readFile(cupsd_->capturedFile(job.queue->name, job.id)), &why);
    ASSERT_TRUE(pages.has_value()) << why;
    ASSERT_EQ(pages->size(), static_cast<std::size_t>(job.document->pages));
    for (std::size_t p = 0; p < pages->size(); ++p) {
      expectWatermarkedOnce((*pages)[p], job.document->content, "page " + std::to_string(p + 1));
    }
  }
  for (const auto& [queue, id] : raw) {
    SCOPED_TRACE(queue->name + ", raw job " + std::to_string(id));
    EXPECT_NE(cupsd_->waitForJob(id), kJobCompleted);
    EXPECT_FALSE(fs::exists(cupsd_->capturedFile(queue->name, id)))
        << "a raw job reached the device";
  }

  // disable gives each PPD back byte for byte.
  for (const QueueCase& q : queues) {
    SCOPED_TRACE(q.name);
    const ProgramRun run = cupsd_->client({watermarkQueue(), "disable", q.name});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(readFile(cupsd_->ppdFile(q.name)), before[q.name]);
  }
}

// A PostScript printer whose watermark is not required: PostScript jobs keep their own way
// (pstops) through the PostScript step, which adds only the drawing (and nothing when the job
// asks for none); PDF jobs go through the PDF step before pdftops. Each job passes one step, and
// its pages show the watermark once.
TEST_F(EveryQueue, APostScriptPrinterKeepsPostScriptJobsOnTheirOwnWay) {
  std::string why;
  ASSERT_TRUE(cupsd_->addQueue("ps", postscriptPpd(), &why, cupsd_->captureUri("ps"))) << why;
  ProgramRun run =
      cupsd_->client({watermarkQueue(), "enable", "ps", "--text-settings", staging_.textSettings(),
                      "--picture-settings", staging_.pictureSettings()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  run = cupsd_->client({watermarkQueue(), "default", "ps", "text", "CONFIDENTIAL"});
  ASSERT_EQ(run.status, 0) << run.err;
  run = cupsd_->client({watermarkQueue(), "status", "ps"});
  EXPECT_NE(
      run.out.find("    PostScript: PostScript step (pstowatermark), last, before the printer\n"),
      std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("    PDF: PDF step (pdftowatermark), before pdftops\n"), std::string::npos)
      << run.out;

  const Box square{297, kHeight - 903, 903, kHeight - 297};
  const std::string folder = staging_.serverBin().string() + "/filter";
  const std::string ps = staging_.put("docs/doc.ps", squarePostScript(2));
  const std::string pdf = staging_.put("docs/doc.pdf", squarePdf(2));
  struct Job {
    std::string file;
    std::vector<std::string> options;
    const char* step;
  };
  const std::vector<Job> jobs = {{ps, {}, "pstowatermark"},
                                 {pdf, {}, "pdftowatermark"},
                                 {ps, {"WatermarkText=None"}, "pstowatermark"}};
  std::vector<std::string> printed;
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.file + (job.options.empty() ? "" : " " + job.options[0]));
    const std::optional<int> id = cupsd_->print("ps", job.file, job.options, &why);
    ASSERT_TRUE(id.has_value()) << why;
    const int state = cupsd_->waitForJob(*id);
    const std::string log = cupsd_->errorLog();
    ASSERT_EQ(state, kJobCompleted) << jobLines(log, *id);
    EXPECT_EQ(started(log, *id, folder, job.step), 1) << jobLines(log, *id);
    for (const char* other : {"pstowatermark", "pdftowatermark", "rastertowatermark"}) {
      if (std::string(other) != job.step) {
        EXPECT_EQ(started(log, *id, folder, other), 0) << jobLines(log, *id);
      }
    }
    printed.push_back(readFile(cupsd_->capturedFile("ps", *id)));
    if (!job.options.empty()) continue;
    const auto pages = renderPrinted(printed.back(), &why);
    ASSERT_TRUE(pages.has_value()) << why;
    ASSERT_EQ(pages->size(), 2u);
    for (std::size_t p = 0; p < pages->size(); ++p) {
      expectWatermarkedOnce((*pages)[p], {square}, "page " + std::to_string(p + 1));
    }
  }
  // The PostScript job keeps its size: the drawing is a few KB more than the job without it.
  EXPECT_LT(printed[0].size(), printed[2].size() + 20000)
      << printed[0].size() << " bytes with the watermark, " << printed[2].size() << " without";
  EXPECT_EQ(printed[2].find("WmDict"), std::string::npos) << "None adds nothing";
}

TEST_F(EveryQueue, CupsFiltersOwnPdfPrinterGetsThePdfStepLast) {
  // cups-filters' generic PDF printer passes PDF through by an old-style line,
  // *cupsFilter: "application/vnd.cups-pdf 0 -": the PDF step takes the "-" place, and PDF,
  // PostScript and JPEG jobs all reach the printer through it, drawn once on every page.
  const std::string generic = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
  WM_NEED(fs::exists(generic), generic + " is missing (cups-filters)");
  std::string why;
  ASSERT_TRUE(
      cupsd_->addQueue("pdfprinter", readFile(generic), &why, cupsd_->captureUri("pdfprinter")))
      << why;
  const std::string before = readFile(cupsd_->ppdFile("pdfprinter"));
  ProgramRun run =
      cupsd_->client({watermarkQueue(), "enable", "pdfprinter", "--text-settings",
                      staging_.textSettings(), "--picture-settings", staging_.pictureSettings()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("filter: *cupsFilter: \"application/vnd.cups-pdf 0 pdftowatermark\""),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("PDF step draws:"), std::string::npos) << "multiplied, the default";

  const Box square{297, kHeight - 903, 903, kHeight - 297};
  const std::optional<std::string> jpeg = whitePicture("jpeg");
  ASSERT_TRUE(jpeg.has_value());
  const std::vector<Document> documents = {
      {"PDF", staging_.put("docs/generic.pdf", squarePdf(2)), 2, {square}},
      {"PostScript", staging_.put("docs/generic.ps", squarePostScript(2)), 2, {square}},
      {"JPEG", staging_.put("docs/generic.jpg", *jpeg), 1, {}},
  };
  const std::string folder = staging_.serverBin().string() + "/filter";
  for (const Document& d : documents) {
    SCOPED_TRACE(d.type);
    const std::optional<int> id =
        cupsd_->print("pdfprinter", d.file, {"watermark-text=CONFIDENTIAL", "PageSize=A4"}, &why);
    ASSERT_TRUE(id.has_value()) << why;
    const int state = cupsd_->waitForJob(*id);
    const std::string log = cupsd_->errorLog();
    ASSERT_EQ(state, kJobCompleted) << jobLines(log, *id);
    EXPECT_EQ(started(log, *id, folder, "pdftowatermark"), 1) << jobLines(log, *id);
    EXPECT_EQ(started(log, *id, folder, "rastertowatermark"), 0) << jobLines(log, *id);
    const auto pages = renderPrinted(readFile(cupsd_->capturedFile("pdfprinter", *id)), &why);
    ASSERT_TRUE(pages.has_value()) << why;
    ASSERT_EQ(pages->size(), static_cast<std::size_t>(d.pages));
    for (std::size_t p = 0; p < pages->size(); ++p) {
      expectWatermarkedOnce((*pages)[p], d.content, "page " + std::to_string(p + 1));
    }
  }

  run = cupsd_->client({watermarkQueue(), "disable", "pdfprinter"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(cupsd_->ppdFile("pdfprinter")), before);
}

TEST_F(EveryQueue, GhostscriptsPclXlDriverGetsThePdfStepBeforeIt) {
  const std::string pxlmono = "/usr/share/ppd/cupsfilters/pxlmono.ppd";
  WM_NEED(fs::exists(pxlmono), pxlmono + " is missing (cups-filters)");
  std::string why;
  ASSERT_TRUE(cupsd_->addQueue("pxl", readFile(pxlmono), &why, cupsd_->captureUri("pxl"))) << why;
  const std::string before = readFile(cupsd_->ppdFile("pxl"));
  ProgramRun run =
      cupsd_->client({watermarkQueue(), "enable", "pxl", "--text-settings", staging_.textSettings(),
                      "--picture-settings", staging_.pictureSettings()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("filter: *cupsPreFilter: \"application/vnd.cups-pdf 0 pdftowatermark\""),
            std::string::npos)
      << run.out;
  // The PPD's tab between keyword and value is shown escaped, as all PPD text is.
  EXPECT_NE(
      run.out.find("turned off: *cupsFilter:\\x09\"application/vnd.cups-postscript 100 gstopxl\""),
      std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("PDF step draws: Stencil"), std::string::npos) << run.out;

  // A PostScript job goes through PDF to the PDF step, and from there to the driver.
  const std::string ps = staging_.put("docs/pxl.ps", squarePostScript(1));
  const std::optional<int> id = cupsd_->print("pxl", ps, {"watermark-text=CONFIDENTIAL"}, &why);
  ASSERT_TRUE(id.has_value()) << why;
  const int state = cupsd_->waitForJob(*id);
  const std::string log = cupsd_->errorLog();
  ASSERT_EQ(state, kJobCompleted) << jobLines(log, *id);
  const std::string folder = staging_.serverBin().string() + "/filter";
  std::vector<std::size_t> order;
  for (const char* program : {"gstopdf", "pdftopdf", "pdftowatermark", "gstopxl"}) {
    const std::string line =
        "[Job " + std::to_string(*id) + "] Started filter " + folder + "/" + program + " (PID ";
    order.push_back(log.find(line));
    EXPECT_NE(order.back(), std::string::npos) << program << " did not run\n" << jobLines(log, *id);
  }
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << jobLines(log, *id);
  EXPECT_EQ(started(log, *id, folder, "pstops"), 0) << jobLines(log, *id);
  EXPECT_NE(log.find("[Job " + std::to_string(*id) +
                     "] The watermark is drawn, its text as glyph outlines filled with black dots"),
            std::string::npos)
      << jobLines(log, *id);
  // PCL XL for the printer: a PJL job header, then the stream's own header line.
  const std::string printed = readFile(cupsd_->capturedFile("pxl", *id));
  EXPECT_EQ(printed.rfind("\x1b%-12345X", 0), 0u) << printed.substr(0, 40);
  EXPECT_NE(printed.find(") HP-PCL XL;"), std::string::npos) << printed.substr(0, 200);

  run = cupsd_->client({watermarkQueue(), "disable", "pxl"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(cupsd_->ppdFile("pxl")), before);
}

}  // namespace
}  // namespace wm::test
