// Every kind of queue, and every document type it accepts, through a private cupsd: a raster
// driver, a printer that takes raster, a printer that takes PDF (-m everywhere), a PostScript
// printer and a driver that takes PDF and PostScript, each enabled by watermark-queue with
// --require. Each document (PDF, PostScript, plain text, JPEG, PNG, PWG raster, Apple raster) is
// printed to the capture backend through the watermark backend; cupsd's log shows which watermark
// steps ran (exactly one), and the printed pages, rendered, show the watermark where the renderer
// draws it and as dark as one multiply, on every page. Raw jobs are refused; status names the
// step of each type; disable gives each PPD back byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
#include "print/pdf_support.h"
#include "print/print_support.h"
#include "print_documents.h"
#include "print_harness.h"

namespace wm::test {
namespace {

namespace fs = std::filesystem;

constexpr char kPictureSettings[] = "<plist version=\"1.0\"><dict/></plist>\n";

// A4 at 300 dpi, as the stock filters and the renderers make it.
constexpr long kWidth = 2479;
constexpr long kHeight = 3508;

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
    staging_.put("settings/text.plist", kConfidentialSettings);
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

// A PostScript printer at each resolution its PPD offers: PDF documents go through the PDF step
// and pdftops (Ghostscript's ps2write, which flattens a page with transparency into an image at
// the job's resolution): a page drawn by cairo (a transparency group) and a page of text in
// embedded outline fonts under the text, a tiled picture, and the text over the picture. Rendered
// as the printer renders them, at the job's resolution, every block of 8 x 8 pixels inside the
// watermark is as dark as the page multiplied by the renderer's watermark, to a few levels, and the
// page shows between the halftone's dots.
TEST_F(EveryQueue, APostScriptPrinterPrintsTheWatermarkAtEveryResolution) {
  WM_NEED(test::haveProgram("pdftocairo"), "poppler's pdftocairo writes the page of cairo");
  const std::string tile = staging_.put("settings/tile.bmp", "");
  {
    // A small gray square picture, tiled.
    std::string bmp = "BM";
    const auto u32 = [&bmp](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&bmp](std::uint16_t v) {
      bmp.push_back(static_cast<char>(v & 0xFF));
      bmp.push_back(static_cast<char>(v >> 8));
    };
    u32(54 + 96 * 96 * 4), u32(0), u32(54), u32(40), u32(96), u32(96), u16(1), u16(32), u32(0),
        u32(96 * 96 * 4), u32(2835), u32(2835), u32(0), u32(0);
    for (int y = 0; y < 96; ++y) {
      for (int x = 0; x < 96; ++x) {
        const char v = (x < 64 && y < 64) ? static_cast<char>(96) : static_cast<char>(255);
        bmp += std::string{v, v, v, static_cast<char>(255)};
      }
    }
    staging_.put("settings/tile.bmp", bmp);
  }
  staging_.put("settings/pictures.plist",
               "<plist version=\"1.0\"><dict><key>" + tile +
                   "</key><array><string>100</string><string>10</string><string>0</string>"
                   "<string>0</string></array></dict></plist>\n");
  std::string ppd = ppdHeader("Test PostScript at three resolutions") + ppdPageOptions();
  ppd.replace(ppd.find("*DefaultResolution: 300dpi\n"), 27,
              "*DefaultResolution: 300dpi\n"
              "*Resolution 150dpi/150 DPI: \"<</HWResolution[150 150]>>setpagedevice\"\n"
              "*Resolution 600dpi/600 DPI: \"<</HWResolution[600 600]>>setpagedevice\"\n");
  std::string why;
  ASSERT_TRUE(cupsd_->addQueue("ps", ppd, &why, cupsd_->captureUri("ps"))) << why;
  ProgramRun run =
      cupsd_->client({watermarkQueue(), "enable", "ps", "--text-settings", staging_.textSettings(),
                      "--picture-settings", staging_.pictureSettings()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  // A page of Times text from top to bottom, its font embedded by Ghostscript; and the same page
  // drawn again by cairo, which puts it in a transparency group.
  std::string lines = "%!PS\n/Times-Roman findfont 12 scalefont setfont\n";
  for (int l = 0; l < 60; ++l) {
    lines += "56 " + std::to_string(800 - l * 12) +
             " moveto (Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do) show\n";
  }
  lines += "showpage\n";
  run = runProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                    "-sPAPERSIZE=a4", "-dFIXEDMEDIA",
                    "-sOutputFile=" + staging_.root().string() + "/docs/text.pdf",
                    staging_.put("docs/text.ps", lines)});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = staging_.root().string() + "/docs/text.pdf";
  const std::string cairo = staging_.root().string() + "/docs/cairo.pdf";
  run = runProgram({"pdftocairo", "-pdf", text, cairo});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_NE(readFile(cairo).find("/Group"), std::string::npos) << "cairo wrote no group";
  ::chmod(cairo.c_str(), 0644);
  ::chmod(text.c_str(), 0644);

  const test::ExpectedWatermark textOnly{"CONFIDENTIAL", staging_.textSettings(), {}, ""};
  const test::ExpectedWatermark pictureOnly{{}, "", tile, staging_.pictureSettings()};
  const test::ExpectedWatermark both{"CONFIDENTIAL", staging_.textSettings(), tile,
                                     staging_.pictureSettings()};
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> options;
    const test::ExpectedWatermark* watermark;
  };
  const std::vector<Case> cases = {
      {"a page of cairo, with a transparency group",
       cairo,
       {"watermark-text=CONFIDENTIAL"},
       &textOnly},
      {"a page of text", text, {"watermark-text=CONFIDENTIAL"}, &textOnly},
      {"a tiled picture", text, {"watermark-picture=" + tile}, &pictureOnly},
      {"the text over a tiled picture",
       cairo,
       {"watermark-text=CONFIDENTIAL", "watermark-picture=" + tile},
       &both},
  };
  for (const int dpi : {150, 300, 600}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(dpi) + " dpi");
      std::vector<std::string> options = c.options;
      options.push_back("Resolution=" + std::to_string(dpi) + "dpi");
      const std::optional<int> id = cupsd_->print("ps", c.file, options, &why);
      ASSERT_TRUE(id.has_value()) << why;
      ASSERT_EQ(cupsd_->waitForJob(*id), kJobCompleted) << jobLines(cupsd_->errorLog(), *id);
      const std::string printed = cupsd_->capturedFile("ps", *id);
      ::chmod(printed.c_str(), 0644);
      const std::vector<test::GrayImage> out =
          test::renderWithGhostscript(printed, dpi, 1, 1, &why);
      const std::vector<test::GrayImage> in = test::renderWithGhostscript(c.file, dpi, 1, 1, &why);
      ASSERT_EQ(out.size(), 1u) << why;
      ASSERT_EQ(in.size(), 1u) << why;
      const auto w = static_cast<std::uint32_t>(out[0].width);
      const auto h = static_cast<std::uint32_t>(out[0].height);
      ASSERT_EQ(in[0].width, out[0].width);
      ASSERT_EQ(in[0].height, out[0].height);
      const std::vector<std::uint8_t> watermark = test::renderExpected(
          *c.watermark, w, h, static_cast<std::uint32_t>(dpi), static_cast<std::uint32_t>(dpi));
      // The page multiplied by the watermark, and what printed, in blocks of 8 x 8 pixels where
      // both are one gray throughout.
      GrayPage printedPage, expectedPage;
      printedPage.width = expectedPage.width = w;
      printedPage.height = expectedPage.height = h;
      printedPage.pixels = out[0].pixels;
      expectedPage.pixels.resize(watermark.size());
      for (std::size_t i = 0; i < watermark.size(); ++i) {
        expectedPage.pixels[i] =
            static_cast<std::uint8_t>((in[0].pixels[i] * watermark[i] + 127) / 255);
      }
      const WatermarkBlocks blocks = watermarkBlocks(printedPage, expectedPage, {});
      ASSERT_GT(blocks.count, 20);
      EXPECT_GT(blocks.inked, blocks.count * 95 / 100) << "the watermark is missing";
      EXPECT_NEAR(blocks.printedMean, blocks.expectedMean, 8.0)
          << "the watermark is lighter or darker than the multiplied page";
      // The page shows: where it has ink of its own under the watermark, some pixels between the
      // dots keep the page's own value.
      long under = 0, shows = 0;
      for (std::size_t i = 0; i < watermark.size(); ++i) {
        if (watermark[i] == 255 || in[0].pixels[i] > 128) continue;
        ++under;
        if (std::abs(out[0].pixels[i] - in[0].pixels[i]) < 16) ++shows;
      }
      ASSERT_GT(under, 1000);
      EXPECT_GT(shows, under / 4) << "the page is hidden under the watermark";
    }
  }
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
