// The PPD edits of watermark-queue, read back with CUPS's own PPD reader: the filter lines for
// each kind of queue, the choices and their keys, disable giving back the PPD byte for byte,
// enable run again, and the PPD forms libcups accepts (line endings, values over several lines,
// long keys) or would misread (an unterminated quoted value, a second watermark step, stray
// watermark lines).
#include "ppd_watermark.h"

#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "choice_keywords.h"
#include "filter_steps.h"
#include "option_values.h"
#include "platform/cups/ppd_file.h"
#include "ppd_fixtures.h"
#include "ppd_text.h"
#include "step_routes.h"
#include "support/temp_dir.h"

namespace wm::queue {
namespace {

using test::driverlessPpd;
using test::ppdHeader;
using test::rasterDriverPpd;
using test::withLineEndings;
using Choices = std::vector<std::pair<std::string, std::string>>;

// Owns a PPD opened by libcups from text.
class OpenedPpd {
 public:
  explicit OpenedPpd(const std::string& text) {
    wm::test::writeBytes(dir_.file("q.ppd"), text);
    ppd_ = ppdOpenFile(dir_.file("q.ppd").c_str());
  }
  ~OpenedPpd() {
    if (ppd_) ppdClose(ppd_);
  }
  OpenedPpd(const OpenedPpd&) = delete;
  OpenedPpd& operator=(const OpenedPpd&) = delete;
  ppd_file_t* get() const { return ppd_; }

  // The choice texts of `option` by keyword, as a filter reading the PPD sees them.
  Choices choices(const char* option) const {
    Choices out;
    ppd_option_t* o = ppdFindOption(ppd_, option);
    if (!o) return out;
    for (int i = 0; i < o->num_choices; ++i)
      out.emplace_back(o->choices[i].choice, o->choices[i].text);
    return out;
  }
  // The texts alone, None left out.
  std::vector<std::string> texts(const char* option) const {
    std::vector<std::string> out;
    for (const auto& [keyword, text] : choices(option)) {
      if (keyword != "None") out.push_back(text);
    }
    return out;
  }
  std::vector<std::string> attributes(const char* name) const {
    std::vector<std::string> out;
    for (ppd_attr_t* a = ppdFindAttr(ppd_, name, nullptr); a;
         a = ppdFindNextAttr(ppd_, name, nullptr)) {
      out.emplace_back(a->value ? a->value : "");
    }
    return out;
  }
  std::string defaultChoice(const char* option) const {
    ppd_option_t* o = ppdFindOption(ppd_, option);
    return o ? o->defchoice : "";
  }

 private:
  wm::test::TempDir dir_;
  ppd_file_t* ppd_ = nullptr;
};

EnableRequest request(std::vector<std::string> text, std::vector<std::string> pictures = {}) {
  EnableRequest r;
  r.textKeys = std::move(text);
  r.pictureKeys = std::move(pictures);
  return r;
}

// Enables, failing the test when that fails.
EnableResult enabled(const std::string& ppd, const EnableRequest& r) {
  Result<EnableResult> result = enableWatermark(ppd, r);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.failure().words());
  return result.ok() ? result.value() : EnableResult{};
}

std::string keywordOf(const WatermarkState& state, const std::string& key) {
  for (const WatermarkChoice& c : state.textChoices) {
    if (c.key == key) return c.keyword;
  }
  return "";
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  const std::size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(PpdWatermark, RasterDriverGetsAPreFilterAndOneChoicePerKey) {
  const std::string before = rasterDriverPpd();
  const EnableResult r =
      enabled(before, request({"CONFIDENTIAL", "DRAFT"}, {"/srv/logos/company.png"}));
  ASSERT_FALSE(r.ppd.empty());
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_EQ(r.ppd.compare(0, before.size(), before), 0)
      << "the driver's own lines stay as they were";

  OpenedPpd ppd(r.ppd);
  ASSERT_NE(ppd.get(), nullptr) << "CUPS cannot read the edited PPD";
  EXPECT_EQ(ppd.attributes("cupsPreFilter"),
            std::vector<std::string>{"application/vnd.cups-raster 0 rastertowatermark"});
  EXPECT_EQ(ppd.attributes("WatermarkTextSettings"),
            std::vector<std::string>{"/etc/cups/watermark/text.plist"});
  EXPECT_EQ(ppd.attributes("WatermarkPictureSettings"),
            std::vector<std::string>{"/etc/cups/watermark/pictures.plist"});
  EXPECT_TRUE(ppd.attributes("WatermarkRequired").empty());
  EXPECT_EQ(ppd.choices("WatermarkText"),
            (Choices{{"None", "None"},
                     {hashKeyword('T', "CONFIDENTIAL"), "CONFIDENTIAL"},
                     {hashKeyword('T', "DRAFT"), "DRAFT"}}));
  EXPECT_EQ(ppd.choices("WatermarkPicture"),
            (Choices{{"None", "None"},
                     {hashKeyword('P', "/srv/logos/company.png"), "/srv/logos/company.png"}}));
  ppd_option_t* text = ppdFindOption(ppd.get(), "WatermarkText");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->defchoice, "None");
  EXPECT_EQ(text->section, PPD_ORDER_ANY);
  // The driver still takes the raster: the pre-filter comes before it, nothing is turned off.
  EXPECT_NE(r.ppd.find("\n*cupsFilter2: \"application/vnd.cups-raster "
                       "application/vnd.cups-printer-specific 0 rastertotest\"\n"),
            std::string::npos);
  EXPECT_EQ(r.ppd.find(kOffPrefix), std::string::npos);
  EXPECT_FALSE(unwatermarkedRoute(readPpdText(r.ppd)).has_value());
}

TEST(PpdWatermark, DriverlessRasterTurnsThePassThroughOffAndEndsWithTheFilter) {
  const std::string before = test::driverlessRasterPpd();
  const EnableResult r = enabled(before, request({"CONFIDENTIAL"}));
  ASSERT_FALSE(r.ppd.empty());
  OpenedPpd ppd(r.ppd);
  ASSERT_NE(ppd.get(), nullptr);
  // CUPS removes "-" filters before it adds pre-filters, so the filter replaces the "-" of the
  // raster lines instead; JPEG would reach the printer without raster, so it is off.
  EXPECT_EQ(ppd.attributes("cupsFilter2"),
            (std::vector<std::string>{
                "application/vnd.cups-command application/postscript 50 commandtops",
                "image/pwg-raster image/pwg-raster 0 rastertowatermark",
                "image/urf image/urf 100 rastertowatermark"}));
  EXPECT_TRUE(ppd.attributes("cupsPreFilter").empty());
  EXPECT_TRUE(ppd.attributes(kPdfDrawingAttribute).empty());
  EXPECT_NE(r.ppd.find("\n*%watermark-queue-off *cupsFilter2: \"image/jpeg image/jpeg 0 -\"\n"),
            std::string::npos);
  EXPECT_NE(
      r.ppd.find(
          "\n*%watermark-queue-off *cupsFilter2: \"image/pwg-raster image/pwg-raster 0 -\"\n"),
      std::string::npos);
  EXPECT_NE(r.ppd.find("\n*cupsFilter2: \"application/vnd.cups-command application/postscript 50 "
                       "commandtops\"\n"),
            std::string::npos)
      << "printer commands are not pages and stay as they are";
  const WatermarkState state = readWatermarkState(r.ppd);
  EXPECT_TRUE(state.enabled);
  EXPECT_EQ(state.offLines.size(), 3u);
  EXPECT_FALSE(unwatermarkedRoute(readPpdText(r.ppd)).has_value());
  EXPECT_TRUE(unwatermarkedRoute(readPpdText(before)).has_value());
}

// Each kind of queue gets one kind of step, at the place where every document passes it, and the
// lines that would skip it are turned off.
TEST(PpdWatermark, EachKindOfQueueGetsOneKindOfStep) {
  struct Case {
    const char* what;
    std::string ppd;
    QueueKind kind;
    WatermarkStep step;
    std::vector<std::string> preFilters;  // as libcups reads them
    std::vector<std::string> filters;     // the cupsFilter2 (else cupsFilter) lines it reads
    std::size_t linesOff;
    std::string drawing;  // *WatermarkPdfDrawing
    std::string where;    // the step's place, as status says it
  };
  const std::vector<Case> cases = {
      {"raster driver",
       rasterDriverPpd("rastertopwg"),
       QueueKind::rasterDriver,
       WatermarkStep::raster,
       {"application/vnd.cups-raster 0 rastertowatermark"},
       {"application/vnd.cups-raster application/vnd.cups-printer-specific 0 rastertopwg"},
       0,
       "",
       "before rastertopwg"},
      {"printer that takes raster",
       test::driverlessRasterPpd(),
       QueueKind::rasterPrinter,
       WatermarkStep::raster,
       {},
       {"application/vnd.cups-command application/postscript 50 commandtops",
        "image/pwg-raster image/pwg-raster 0 rastertowatermark",
        "image/urf image/urf 100 rastertowatermark"},
       3,
       "",
       "last, before the printer"},
      {"printer that takes PDF (-m everywhere)",
       driverlessPpd(),
       QueueKind::pdfPrinter,
       WatermarkStep::pdf,
       {},
       {"application/vnd.cups-command application/postscript 50 commandtops",
        "application/vnd.cups-pdf application/pdf 10 pdftowatermark"},
       4,
       "",
       "last, before the printer"},
      {"a CUPS server's shared printer (PDF as it is)",
       replaced(driverlessPpd(), "application/vnd.cups-pdf application/pdf 10 -",
                "application/pdf application/pdf 0 -"),
       QueueKind::pdfPrinter,
       WatermarkStep::pdf,
       {},
       {"application/vnd.cups-command application/postscript 50 commandtops",
        "application/pdf application/pdf 0 pdftowatermark"},
       4,
       "",
       "last, before the printer"},
      {"PostScript printer",
       test::postscriptPpd(),
       QueueKind::pdfDriver,
       WatermarkStep::pdf,
       {"application/vnd.cups-pdf 0 pdftowatermark"},
       {"application/vnd.cups-pdf application/vnd.cups-postscript 0 pdftops"},
       0,
       "Stencil",
       "before pdftops"},
      {"PostScript printer passing PostScript on by a line of its own",
       ppdHeader("PS") + "*cupsFilter2: \"application/vnd.cups-postscript application/postscript 0 "
                         "-\"\n",
       QueueKind::pdfDriver,
       WatermarkStep::pdf,
       {"application/vnd.cups-pdf 0 pdftowatermark"},
       {"application/vnd.cups-pdf application/postscript 0 pdftops",
        "application/vnd.cups-command application/postscript 100 commandtops"},
       1,
       "Stencil",
       "before pdftops"},
      {"driver that takes PDF and PostScript (pxlmono)",
       test::pdfDriverPpd(),
       QueueKind::pdfDriver,
       WatermarkStep::pdf,
       {"application/vnd.cups-pdf 0 pdftowatermark"},
       {"application/vnd.cups-pdf 0 gstopxl", "application/vnd.cups-command 100 commandtops"},
       1,
       "Stencil",
       "before gstopxl"},
      {"driver that takes PDF as submitted",
       ppdHeader("PDF") + "*cupsFilter: \"application/pdf 100 Inkjet\"\n",
       QueueKind::pdfDriver,
       WatermarkStep::pdf,
       {"application/pdf 0 pdftowatermark"},
       {"application/pdf 100 Inkjet"},
       0,
       "Stencil",
       "before Inkjet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StepPlan plan = planWatermarkSteps(readPpdText(c.ppd));
    ASSERT_TRUE(plan.anyStep()) << plan.whyNone;
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.step, c.step);
    // Required: every document of a PostScript printer goes through PDF (the next test has
    // the PostScript step of one whose watermark is not required).
    EnableRequest required = request({"CONFIDENTIAL"});
    required.require = true;
    const EnableResult r = enabled(c.ppd, required);
    OpenedPpd ppd(r.ppd);
    ASSERT_NE(ppd.get(), nullptr) << "CUPS cannot read the edited PPD";
    EXPECT_EQ(ppd.attributes("cupsPreFilter"), c.preFilters);
    const bool filter2 = !ppd.attributes("cupsFilter2").empty();
    EXPECT_EQ(ppd.attributes(filter2 ? "cupsFilter2" : "cupsFilter"), c.filters);
    EXPECT_EQ(r.state.offLines.size(), c.linesOff);
    EXPECT_EQ(r.state.pdfDrawing, c.drawing);
    EXPECT_EQ(ppd.attributes(kPdfDrawingAttribute),
              c.drawing.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.drawing});
    const PpdText text = readPpdText(r.ppd);
    EXPECT_FALSE(unwatermarkedRoute(text).has_value()) << *unwatermarkedRoute(text);
    EXPECT_FALSE(twoStepRoute(text).has_value()) << *twoStepRoute(text);
    const std::vector<StepPlace> places = stepPlaces(text);
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].step, c.step);
    EXPECT_EQ(places[0].where, c.where);
    EXPECT_EQ(removeWatermark(r.ppd).value(), c.ppd) << "disable gives the PPD back";
    EXPECT_EQ(enabled(r.ppd, required).ppd, r.ppd) << "enabling twice is once";
  }
}

// A PostScript printer whose watermark is not required keeps PostScript jobs on their own way
// (pstops), through the PostScript step last; PDF and the rest reach its pdftops through the PDF
// step, by a line that costs cupsd more than pstops' way does PostScript.
TEST(PpdWatermark, PostScriptPrintersKeepPostScriptOnItsOwnWayWhereNotRequired) {
  struct Case {
    const char* what;
    std::string ppd;
    std::vector<std::string> filters;
  };
  const Case cases[] = {
      {"no filter line",
       test::postscriptPpd(),
       {"application/vnd.cups-pdf application/vnd.cups-postscript 10 pdftops",
        "application/vnd.cups-postscript application/postscript 0 pstowatermark"}},
      {"PostScript passed on by a line of its own",
       ppdHeader("PS") +
           "*cupsFilter2: \"application/vnd.cups-postscript application/postscript 0 -\"\n",
       {"application/vnd.cups-postscript application/postscript 0 pstowatermark",
        "application/vnd.cups-pdf application/postscript 10 pdftops"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StepPlan plan = planWatermarkSteps(readPpdText(c.ppd), false);
    ASSERT_TRUE(plan.anyStep()) << plan.whyNone;
    EXPECT_EQ(plan.step, WatermarkStep::pdf);
    const EnableResult r = enabled(c.ppd, request({"CONFIDENTIAL"}));
    OpenedPpd ppd(r.ppd);
    ASSERT_NE(ppd.get(), nullptr);
    EXPECT_EQ(ppd.attributes("cupsPreFilter"),
              std::vector<std::string>{"application/vnd.cups-pdf 0 pdftowatermark"});
    EXPECT_EQ(ppd.attributes("cupsFilter2"), c.filters);
    const PpdText text = readPpdText(r.ppd);
    EXPECT_FALSE(unwatermarkedRoute(text).has_value()) << *unwatermarkedRoute(text);
    EXPECT_FALSE(twoStepRoute(text).has_value()) << *twoStepRoute(text);
    std::map<WatermarkStep, std::string> places;
    for (const StepPlace& place : stepPlaces(text)) places[place.step] = place.where;
    EXPECT_EQ(places, (std::map<WatermarkStep, std::string>{
                          {WatermarkStep::pdf, "before pdftops"},
                          {WatermarkStep::postscript, "last, before the printer"}}));
    EXPECT_EQ(removeWatermark(r.ppd).value(), c.ppd);
    // Required again: PostScript goes through PDF, and the PostScript step is gone.
    EnableRequest required = request({"CONFIDENTIAL"});
    required.require = true;
    const EnableResult again = enabled(r.ppd, required);
    EXPECT_EQ(again.ppd.find("pstowatermark"), std::string::npos);
    EXPECT_EQ(stepPlaces(readPpdText(again.ppd)).size(), 1u);
  }
}

// The backend of a required queue reads cupsd's FINAL_CONTENT_TYPE: the type the last filter
// writes (cupsFilter2) or reads (cupsFilter) must be one that only a watermark step delivers. A
// document sent in the type a cupsFilter line reads comes with the printer's own type, and then
// its own type says which line it took. Types compare without regard to case, as in cupsd.
TEST(PpdWatermark, AJobsFinalTypeShowsWhetherItPassedAStep) {
  const PpdText everywhere = readPpdText(enabled(driverlessPpd(), request({"A"})).ppd);
  const PpdText postscript = readPpdText(enabled(test::postscriptPpd(), request({"A"})).ppd);
  const PpdText pxl = readPpdText(enabled(test::pdfDriverPpd(), request({"A"})).ppd);
  const PpdText raster = readPpdText(enabled(rasterDriverPpd(), request({"A"})).ppd);
  const PpdText pcl =
      readPpdText(enabled(test::ppdHeader("Old-style raster driver") +
                              "*cupsFilter: \"application/vnd.cups-raster 0 rastertohp\"\n" +
                              test::ppdPageOptions(),
                          request({"A"}))
                      .ppd);
  struct Case {
    const PpdText* ppd;
    JobTypes job;
    bool passes;
  };
  const Case cases[] = {
      {&everywhere, {"application/pdf", "application/pdf", "q"}, true},
      {&everywhere, {"application/pdf", "Application/PDF", "q"}, true},
      {&everywhere, {"image/jpeg", "image/jpeg", "q"}, false},
      {&everywhere, {"image/pwg-raster", "image/pwg-raster", "q"}, false},
      {&everywhere, {"application/pdf", "", "q"}, false},
      {&postscript, {"application/pdf", "application/vnd.cups-postscript", "q"}, true},
      {&postscript, {"application/pdf", "application/vnd.cups-raw", "q"}, false},
      {&pxl, {"application/pdf", "application/vnd.cups-pdf", "q"}, true},
      {&pxl, {"application/postscript", "application/vnd.cups-postscript", "q"}, false},
      // Sent as the driver's own PDF: the PDF step runs before the driver.
      {&pxl, {"application/vnd.cups-pdf", "printer/q", "q"}, true},
      {&pxl, {"application/vnd.cups-pdf", "printer/Q", "q"}, true},
      {&pxl, {"application/vnd.cups-pdf", "printer/other", "q"}, false},
      {&pxl, {"application/vnd.cups-postscript", "printer/q", "q"}, false},
      {&raster, {"application/pdf", "application/vnd.cups-printer-specific", "q"}, true},
      {&raster, {"application/pdf", "application/pdf", "q"}, false},
      {&pcl, {"application/pdf", "application/vnd.cups-raster", "q"}, true},
      {&pcl, {"application/vnd.cups-raster", "printer/q", "q"}, true},
      {&pcl, {"application/pdf", "printer/q", "q"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job.contentType + " ending in " + c.job.finalType);
    EXPECT_EQ(finalTypePassesStep(*c.ppd, c.job), c.passes);
  }
}

TEST(PpdWatermark, StepsThatWouldMeetOnOneWayAreFound) {
  // A chain that makes raster of PDF runs a PDF pre-filter before gstoraster and a raster one
  // before the driver; pdftopdf reads one PDF type and writes the other.
  const std::string raster = rasterDriverPpd();
  EXPECT_FALSE(twoStepRoute(readPpdText(raster)).has_value());
  EXPECT_TRUE(
      twoStepRoute(
          readPpdText(raster +
                      "*cupsPreFilter: \"application/vnd.cups-raster 0 rastertowatermark\"\n"
                      "*cupsPreFilter: \"application/vnd.cups-pdf 0 pdftowatermark\"\n"))
          .has_value());
  EXPECT_TRUE(
      twoStepRoute(readPpdText(raster + "*cupsPreFilter: \"application/pdf 0 pdftowatermark\"\n"
                                        "*cupsPreFilter: \"application/vnd.cups-pdf 0 "
                                        "pdftowatermark\"\n"))
          .has_value());
  EXPECT_TRUE(twoStepRoute(readPpdText(replaced(driverlessPpd(), "image/pwg-raster 0 -",
                                                "image/pwg-raster 0 rastertowatermark") +
                                       "*cupsPreFilter: \"application/vnd.cups-pdf 0 "
                                       "pdftowatermark\"\n"))
                  .has_value());
}

TEST(PpdWatermark, DisableGivesThePpdBackByteForByte) {
  // Every line ending libcups reads (LF, CRLF, CR alone, mixed), a last line without one, one
  // that ends in a CR, and values over several lines.
  std::vector<std::string> originals = {
      rasterDriverPpd(),
      driverlessPpd(),
      withLineEndings(rasterDriverPpd(), "\r\n"),
      withLineEndings(driverlessPpd(), "\r"),
      withLineEndings(rasterDriverPpd(), "\r") + "*% no ending",
      driverlessPpd() + "*% the end, without a line ending",
      replaced(withLineEndings(driverlessPpd(), "\r"), "\r*cupsFilter2", "\r\n*cupsFilter2"),
      test::multiLineDriverlessPpd(),
      withLineEndings(test::multiLineDriverlessPpd(), "\r"),
  };
  for (const std::string& before : originals) {
    SCOPED_TRACE(::testing::PrintToString(before.substr(before.size() - 40)));
    const EnableResult r = enabled(before, request({"CONFIDENTIAL", "Über/Draft: <1>"}));
    ASSERT_NE(r.ppd, before);
    OpenedPpd opened(r.ppd);
    ASSERT_NE(opened.get(), nullptr);
    EXPECT_EQ(opened.texts("WatermarkText"),
              (std::vector<std::string>{"CONFIDENTIAL", "Über/Draft: <1>"}));
    EXPECT_FALSE(unwatermarkedRoute(readPpdText(r.ppd)).has_value());
    const Result<std::string> after = removeWatermark(r.ppd);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(*after, before);
    // What `lpadmin -p Q -o WatermarkText=...` does to the block is taken out with it.
    const std::string keyword = keywordOf(r.state, "CONFIDENTIAL");
    const std::string withDefault =
        replaced(r.ppd, "*DefaultWatermarkText: None", "*DefaultWatermarkText: " + keyword);
    ASSERT_NE(withDefault, r.ppd);
    EXPECT_EQ(removeWatermark(withDefault).value(), before);
    // Enabling twice is enabling once.
    EXPECT_EQ(enabled(r.ppd, request({"CONFIDENTIAL", "Über/Draft: <1>"})).ppd, r.ppd);
  }
}

TEST(PpdWatermark, ValuesOverSeveralLinesAreTurnedOffWholeAndKeptWhereTheyAre) {
  const std::string before = test::multiLineDriverlessPpd();
  ASSERT_NE(OpenedPpd(before).get(), nullptr) << "libcups reads the fixture";
  const EnableResult r = enabled(before, request({"A"}));
  OpenedPpd ppd(r.ppd);
  ASSERT_NE(ppd.get(), nullptr);
  EXPECT_EQ(ppd.attributes("cupsFilter2"),
            (std::vector<std::string>{
                "application/vnd.cups-command application/postscript 50 commandtops",
                "application/vnd.cups-pdf application/pdf 10 pdftowatermark"}));
  // Both lines of each turned-off value are comments: a bare second line would be a line
  // without '*', which libcups refuses.
  EXPECT_NE(r.ppd.find("*%watermark-queue-off *cupsFilter2: \"application/vnd.cups-pdf "
                       "application/pdf\n*%watermark-queue-off 10 -\"\n"),
            std::string::npos)
      << r.ppd;
  // The page size's PostScript over three lines is no filter line and stays as it was.
  EXPECT_NE(r.ppd.find("*InputSlot Auto/Automatic: \"\n<</ManualFeed false>>\nsetpagedevice\"\n"),
            std::string::npos);
  ppd_option_t* slot = ppdFindOption(ppd.get(), "InputSlot");
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(slot->num_choices, 1);
  EXPECT_STREQ(slot->choices[0].code, "\n<</ManualFeed false>>\nsetpagedevice");
}

TEST(PpdWatermark, KeysAreWrittenSoThatCupsReadsThemBackExactly) {
  const std::vector<std::string> keys = {
      "a/b:c<d>\"e\\f~g",              // every byte that could end or confuse a translation
      "Entwurf \xC3\xBC\xC3\x9F",      // Latin-1 letters
      "\xE6\x9C\xBA\xE5\xAF\x86",      // Chinese: not in Latin-1
      "two\nlines",                    // a newline cannot be in a choice text
      std::string(80, 'x'),            // kept whole in UTF-8, one byte too long in ISOLatin1
      std::string(79, 'y'),            // kept whole in both
      "",                              // an empty text would read as the keyword
      test::repeated("\xC3\xA9", 40),  // 40 x "é": 80 bytes, kept whole in both
  };
  // ISOLatin1 (the PPD's LanguageEncoding): the Chinese key cannot be written.
  EnableResult r = enabled(rasterDriverPpd(), request(keys));
  EXPECT_EQ(r.warnings.size(), 4u);
  OpenedPpd latin(r.ppd);
  ASSERT_NE(latin.get(), nullptr);
  EXPECT_EQ(latin.texts("WatermarkText"),
            (std::vector<std::string>{keys[0], keys[1], keys[5], keys[7]}));

  // UTF-8: it can.
  const std::string utf8 = replaced(rasterDriverPpd(), "ISOLatin1", "UTF-8");
  r = enabled(utf8, request(keys));
  EXPECT_EQ(r.warnings.size(), 2u);
  OpenedPpd unicode(r.ppd);
  ASSERT_NE(unicode.get(), nullptr);
  EXPECT_EQ(unicode.texts("WatermarkText"),
            (std::vector<std::string>{keys[0], keys[1], keys[2], keys[4], keys[5], keys[7]}));
  for (const PpdLine& line : readPpdText(r.ppd).lines) EXPECT_LE(line.text.size(), kPpdMaxLine);
}

TEST(PpdWatermark, TheChoiceTextLimitIsTheOneLibcupsKeeps) {
  // For each text and encoding: does libcups keep the text whole, as the edit predicts?
  const std::string e = "\xC3\xA9";  // é
  std::string e40;
  for (int i = 0; i < 40; ++i) e40 += e;
  const std::vector<std::string> texts = {
      std::string(79, 'a'),
      std::string(80, 'a'),
      std::string(81, 'a'),
      std::string(78, 'a') + e,
      std::string(79, 'a') + e,
      e40,
      e40 + e,
      std::string(77, 'a') + "\xE2\x80\x9C",  // a three-byte character at the end (UTF-8 only)
      std::string(78, 'a') + "\xE2\x80\x9C",
  };
  EXPECT_EQ(kPpdChoiceTextBytes, static_cast<std::size_t>(PPD_MAX_TEXT - 1));
  for (const char* name : {"ISOLatin1", "UTF-8", "ISOLatin2"}) {
    const std::string ppd = replaced(rasterDriverPpd(), "ISOLatin1", name);
    const PpdEncoding encoding = ppdEncoding(readPpdText(ppd));
    for (const std::string& text : texts) {
      SCOPED_TRACE(std::string(name) + ", " + std::to_string(text.size()) + " bytes");
      // The text in the PPD's own encoding, written as it is (é is 0xE9 in both Latin sets).
      std::string bytes;
      bool representable = true;
      for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (encoding == PpdEncoding::utf8 || b < 0x80) {
          bytes += text[i];
        } else if (b == 0xC3 && i + 1 < text.size()) {
          bytes += static_cast<char>(0xC0 | (text[++i] & 0x3F));
        } else {
          representable = false;
        }
      }
      if (!representable) continue;
      OpenedPpd opened(ppd + "*OpenUI *Probe/Probe: PickOne\n*DefaultProbe: C\n*Probe C/" + bytes +
                       ": \"\"\n*CloseUI: *Probe\n");
      ASSERT_NE(opened.get(), nullptr);
      const Choices choices = opened.choices("Probe");
      ASSERT_EQ(choices.size(), 1u);
      EXPECT_EQ(choices[0].second == text, choiceTextKeptWhole(text, encoding))
          << "libcups kept " << choices[0].second.size() << " bytes";
    }
  }
}

// Keys that lp cannot carry in -o watermark-text=KEY, as lp and cupsd were seen to treat them:
// a leading "{" (a collection, dropped), "true" or "false" in other letter case (a boolean,
// lowercased). Everything else arrives as written.
TEST(OptionValues, KeysLpCannotCarryAreFound) {
  struct Case {
    const char* key;
    bool carried;
  } cases[] = {
      {"{user} {date} p.{page}", false},
      {"{", false},
      {"{{BRACED}}", false},
      {"TRUE", false},
      {"False", false},
      {"true", true},
      {"false", true},
      {" {user}", true},
      {"Printed by {user}", true},
      {"}x", true},
      {"TRUE COPY", true},
      {"Yes", true},
      {"no", true},
      {"a,b", true},
      {"q\"uote", true},
      {"b\\s", true},
      {"CONFIDENTIAL", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(optionValueCarried(c.key).ok(), c.carried) << c.key;
  }
  EXPECT_NE(optionValueCarried("{x}").failure().words().find("collection"), std::string::npos);
  EXPECT_NE(optionValueCarried("TRUE").failure().words().find("lowercase"), std::string::npos);
}

TEST(PpdWatermark, ChoiceKeywordsStayWithTheirKeys) {
  const EnableResult first = enabled(rasterDriverPpd(), request({"A", "B", "C"}));
  const std::string a = keywordOf(first.state, "A");
  const std::string b = keywordOf(first.state, "B");
  const std::string c = keywordOf(first.state, "C");
  EXPECT_EQ(a, hashKeyword('T', "A"));
  EXPECT_NE(a, b);
  // B leaves the settings file and comes back; a new key D comes before the others.
  const EnableResult without = enabled(first.ppd, request({"A", "C"}));
  EXPECT_EQ(keywordOf(without.state, "A"), a);
  EXPECT_EQ(keywordOf(without.state, "C"), c);
  const EnableResult back = enabled(without.ppd, request({"0D", "A", "B", "C"}));
  EXPECT_EQ(keywordOf(back.state, "A"), a);
  EXPECT_EQ(keywordOf(back.state, "B"), b);
  EXPECT_EQ(keywordOf(back.state, "C"), c);
  // The same key has the same keyword on another queue.
  EXPECT_EQ(keywordOf(enabled(driverlessPpd(), request({"B"})).state, "B"), b);

  // Keywords an older watermark-queue gave ("T1", "T2") stay with their keys.
  std::string old = first.ppd;
  old = replaced(old, "*WatermarkText " + a + "/", "*WatermarkText T1/");
  old = replaced(old, "*WatermarkText " + b + "/", "*WatermarkText T2/");
  const EnableResult kept = enabled(old, request({"A", "B", "E"}));
  EXPECT_EQ(keywordOf(kept.state, "A"), "T1");
  EXPECT_EQ(keywordOf(kept.state, "B"), "T2");
  EXPECT_EQ(keywordOf(kept.state, "E"), hashKeyword('T', "E"));

  // Two keys whose short hash keywords would meet keep distinct keywords.
  const auto keywords = assignChoiceKeywords('T', {"X", "Y"}, {{"X", hashKeyword('T', "Y")}});
  EXPECT_EQ(keywords.at("X"), hashKeyword('T', "Y"));
  EXPECT_EQ(keywords.at("Y"), hashKeyword('T', "Y", 16));
  EXPECT_TRUE(usableChoiceKeyword(keywords.at("Y")));
  EXPECT_FALSE(usableChoiceKeyword("none"));
  EXPECT_FALSE(usableChoiceKeyword("T1/x"));
}

TEST(PpdWatermark, ADefaultWhoseKeyLeftIsKeptUnlessDroppedOnPurpose) {
  const EnableResult first = enabled(rasterDriverPpd(), request({"CONFIDENTIAL", "DRAFT"}));
  Result<std::string> chosen =
      setWatermarkDefault(first.ppd, WatermarkKind::text, std::string("DRAFT"));
  ASSERT_TRUE(chosen.ok()) << chosen.failure().words();
  EXPECT_EQ(OpenedPpd(*chosen).defaultChoice("WatermarkText"), keywordOf(first.state, "DRAFT"));
  EXPECT_EQ(readWatermarkState(*chosen).defaultKey(WatermarkKind::text), "DRAFT");

  // Enabling again with a new key keeps the default on its key.
  const EnableResult again = enabled(*chosen, request({"COPY", "CONFIDENTIAL", "DRAFT"}));
  EXPECT_EQ(again.state.defaultKey(WatermarkKind::text), "DRAFT");
  EXPECT_TRUE(again.warnings.empty());

  // The default's key leaves the settings file: enable refuses, naming it...
  Result<EnableResult> refused = enableWatermark(again.ppd, request({"COPY", "CONFIDENTIAL"}));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), Error::choiceMissing);
  EXPECT_NE(refused.failure().words().find("\"DRAFT\""), std::string::npos)
      << refused.failure().words();
  // ...unless told to drop it.
  EnableRequest drop = request({"COPY", "CONFIDENTIAL"});
  drop.dropMissingDefault = true;
  const EnableResult dropped = enabled(again.ppd, drop);
  EXPECT_EQ(dropped.state.textDefault, "None");
  ASSERT_EQ(dropped.warnings.size(), 1u);
  EXPECT_NE(dropped.warnings[0].find("\"DRAFT\""), std::string::npos);
  EXPECT_EQ(OpenedPpd(dropped.ppd).defaultChoice("WatermarkText"), "None");

  // Setting the default by a key that is no choice says so, with the near match.
  Result<std::string> missing =
      setWatermarkDefault(first.ppd, WatermarkKind::text, std::string("draft "));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), Error::choiceMissing);
  EXPECT_NE(missing.failure().words().find("did you mean \"DRAFT\"?"), std::string::npos)
      << missing.failure().words();
  // None, and a queue without the watermark.
  Result<std::string> none = setWatermarkDefault(*chosen, WatermarkKind::text, std::nullopt);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, first.ppd);
  EXPECT_EQ(setWatermarkDefault(rasterDriverPpd(), WatermarkKind::text, std::nullopt).error(),
            Error::watermarkNotEnabled);
}

TEST(PpdWatermark, RequireWritesTheAttributeAndEnablingWithoutItTakesItOut) {
  EnableRequest r = request({"CONFIDENTIAL"});
  r.require = true;
  const EnableResult required = enabled(driverlessPpd(), r);
  EXPECT_TRUE(required.state.required);
  EXPECT_EQ(OpenedPpd(required.ppd).attributes(kRequiredAttribute),
            std::vector<std::string>{"True"});
  EXPECT_EQ(removeWatermark(required.ppd).value(), driverlessPpd());
  const EnableResult plain = enabled(required.ppd, request({"CONFIDENTIAL"}));
  EXPECT_FALSE(plain.state.required);
  EXPECT_TRUE(OpenedPpd(plain.ppd).attributes(kRequiredAttribute).empty());
}

// cupsd starts the backend once for each document of a job only when the PPD's first
// *cupsSingleFile is True: a required queue's block says so, and a line of the PPD's own that
// says otherwise is turned off until disable.
TEST(PpdWatermark, RequireMakesCupsdRunTheBackendForEachDocument) {
  EnableRequest r = request({"CONFIDENTIAL"});
  r.require = true;
  const std::string own = test::ppdHeader("Own") + "*cupsSingleFile: False\n" +
                          "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 10 -\"\n" +
                          test::ppdPageOptions();
  for (const std::string& ppd : {driverlessPpd(), own}) {
    const EnableResult required = enabled(ppd, r);
    EXPECT_TRUE(required.state.singleFile);
    EXPECT_EQ(OpenedPpd(required.ppd).attributes(kSingleFileAttribute),
              std::vector<std::string>{"True"});
    EXPECT_EQ(removeWatermark(required.ppd).value(), ppd);
    const EnableResult plain = enabled(required.ppd, request({"CONFIDENTIAL"}));
    EXPECT_FALSE(plain.state.singleFile);
    EXPECT_EQ(removeWatermark(plain.ppd).value(), ppd);
  }
  EXPECT_FALSE(readWatermarkState(own).singleFile);
}

// cupsd reads MIME types without regard to case: a filter line in capitals is planned as any.
TEST(PpdWatermark, FilterLinesInCapitalsArePlannedAsTheyAreRead) {
  const std::string ppd = test::ppdHeader("Caps") +
                          "*cupsFilter: \"Application/Vnd.Cups-PDF 0 gstopxl\"\n" +
                          test::ppdPageOptions();
  const StepPlan plan = planWatermarkSteps(readPpdText(ppd));
  ASSERT_TRUE(plan.anyStep()) << plan.whyNone;
  EXPECT_EQ(plan.kind, QueueKind::pdfDriver);
  const EnableResult r = enabled(ppd, request({"CONFIDENTIAL"}));
  EXPECT_EQ(OpenedPpd(r.ppd).attributes("cupsPreFilter"),
            std::vector<std::string>{"application/vnd.cups-pdf 0 pdftowatermark"});
}

TEST(PpdWatermark, StrayWatermarkLinesAreTakenOutSoTheBlockIsWhatTheFilterReads) {
  // Lines an earlier hand edit left before where the block goes: libcups takes the first of each
  // attribute, and merges the option's lines with the block's.
  const std::string stray =
      "*WatermarkTextSettings: \"/home/mallory/x.plist\"\n"
      "*fr.Translation WatermarkText/Filigrane: \"\"\n"
      "*OpenUI *WatermarkText/Old: PickOne\n"
      "*OrderDependency: 10 AnySetup *WatermarkText\n"
      "*DefaultWatermarkText: Old\n"
      "*WatermarkText Old/SECRET: \"\"\n"
      "*CloseUI: *WatermarkText\n"
      "*WatermarkRequired: \"False\"\n"
      "*OpenUI *Watermark/Vendor watermark: PickOne\n"  // a vendor's own option stays
      "*DefaultWatermark: Off\n"
      "*Watermark Off/Off: \"\"\n"
      "*CloseUI: *Watermark\n";
  const std::string before =
      replaced(rasterDriverPpd(), "*% End of the test PPD\n", stray + "*% End of the test PPD\n");
  const EnableResult r = enabled(before, request({"CONFIDENTIAL"}));
  EXPECT_EQ(r.warnings.size(), 8u);
  OpenedPpd ppd(r.ppd);
  ASSERT_NE(ppd.get(), nullptr);
  EXPECT_EQ(ppd.attributes("WatermarkTextSettings"),
            std::vector<std::string>{"/etc/cups/watermark/text.plist"});
  EXPECT_TRUE(ppd.attributes("WatermarkRequired").empty());
  EXPECT_EQ(ppd.texts("WatermarkText"), std::vector<std::string>{"CONFIDENTIAL"});
  EXPECT_EQ(ppd.defaultChoice("WatermarkText"), "None");
  EXPECT_EQ(ppd.defaultChoice("Watermark"), "Off");
  EXPECT_EQ(readWatermarkState(r.ppd).textSettings, "/etc/cups/watermark/text.plist");
  EXPECT_EQ(removeWatermark(r.ppd).value(), before);
}

TEST(PpdWatermark, PpdsThatCannotBeEditedSafelyAreRefusedAndSaySo) {
  struct Case {
    const char* what;
    std::string ppd;
    Error error;
    const char* words;
  };
  std::string postscript = rasterDriverPpd();
  postscript.erase(postscript.find("*cupsFilter2:"),
                   postscript.find('\n', postscript.find("*cupsFilter2:")) -
                       postscript.find("*cupsFilter2:") + 1);
  std::string damaged = enabled(rasterDriverPpd(), request({"A"})).ppd;
  damaged.erase(damaged.find(kBlockEnd));
  const std::vector<Case> cases = {
      {"a driver of PostScript alone", test::postscriptDriverPpd(), Error::ppdNoWatermarkStep,
       "its driver hpps takes PostScript and no PDF"},
      {"a driver of another type", postscript + "*cupsFilter: \"text/plain 0 texttoembosser\"\n",
       Error::ppdNoWatermarkStep, "takes text/plain, not raster, PDF or PostScript"},
      {"only lines cupsd cannot read", postscript + "*cupsFilter2: \"nonsense\"\n",
       Error::ppdNoWatermarkStep, "(a filter line cupsd cannot read)"},
      {"a block whose end line was lost", damaged, Error::ppdCannotEdit, "damaged"},
      {"an unterminated quoted value",
       replaced(rasterDriverPpd(), "*ColorDevice: False\n", "*ColorDevice: \"False\n"),
       Error::ppdCannotEdit, "line 14, \"*ColorDevice: \"False\" opens a quoted value"},
      {"the filter already last",
       replaced(driverlessPpd(), "image/pwg-raster 0 -", "image/pwg-raster 0 rastertowatermark"),
       Error::ppdCannotEdit, "already runs a watermark step"},
      {"the filter as a pre-filter by its path",
       rasterDriverPpd() + "*cupsPreFilter: \"application/vnd.cups-raster 0 /usr/lib/cups/filter/"
                           "rastertowatermark\"\n",
       Error::ppdCannotEdit, "already runs a watermark step"},
      {"the filter in a cupsFilter line cupsd ignores",
       rasterDriverPpd() + "*cupsFilter: \"application/vnd.cups-raster 0 rastertowatermark\"\n",
       Error::ppdCannotEdit, "already runs a watermark step"},
      {"a line longer than libcups reads", rasterDriverPpd() + "*% " + std::string(260, 'x') + "\n",
       Error::ppdCannotEdit, "longer than the 255 bytes"},
      {"libcups stops reading", rasterDriverPpd() + "*%APLWORKSET START\n*% data\n",
       Error::ppdCannotEdit, "stop reading"},
      {"a line of its own that reads as an edit's",
       rasterDriverPpd() + kOffPrefix + kOffPrefix + "*% twice\n", Error::ppdCannotEdit,
       "begins as watermark-queue's own lines do"},
      // Found by the fuzz target: a line without its asterisk, which libcups refuses.
      {"a PPD libcups cannot read", rasterDriverPpd() + "FileName: \"x\"\n", Error::ppdCannotEdit,
       "CUPS cannot read it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<EnableResult> r = enableWatermark(c.ppd, request({"CONFIDENTIAL"}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_NE(r.failure().words().find(c.words), std::string::npos) << r.failure().words();
  }
  // cupsFilter lines count only when there is no cupsFilter2 line.
  const EnableResult ignored = enabled(
      rasterDriverPpd() + "*cupsFilter: \"application/vnd.cups-postscript 0 foomatic-rip\"\n",
      request({"CONFIDENTIAL"}));
  EXPECT_EQ(ignored.ppd.find(kOffPrefix), std::string::npos);
  EXPECT_FALSE(removeWatermark(damaged).ok());
  EXPECT_TRUE(readWatermarkState(damaged).damaged);
}

TEST(PpdWatermark, AnyRasterTypeADriverReadsGetsThePreFilterNotASecondStep) {
  // The printer takes PWG and Apple raster as they are and a driver also reads PWG raster: a
  // pre-filter for PWG raster runs before every program that reads it (rastertopdf too, on a way
  // from PWG raster through PDF to Apple raster), so the pass-through lines are turned off rather
  // than given the filter as their program (which could draw the watermark twice).
  const std::string both = driverlessPpd() +
                           "*cupsFilter2: \"image/pwg-raster application/vnd.cups-printer-specific "
                           "0 pwgtotest\"\n";
  const EnableResult r = enabled(both, request({"A"}));
  OpenedPpd ppd(r.ppd);
  ASSERT_NE(ppd.get(), nullptr);
  EXPECT_EQ(ppd.attributes("cupsPreFilter"),
            std::vector<std::string>{"image/pwg-raster 0 rastertowatermark"});
  for (const std::string& line : ppd.attributes("cupsFilter2")) {
    EXPECT_EQ(line.find("image/pwg-raster image/pwg-raster"), std::string::npos) << line;
    EXPECT_EQ(line.find("image/urf image/urf"), std::string::npos) << line;
  }
  EXPECT_FALSE(unwatermarkedRoute(readPpdText(r.ppd)).has_value());
  EXPECT_FALSE(twoStepRoute(readPpdText(r.ppd)).has_value()) << *twoStepRoute(readPpdText(r.ppd));
}

TEST(PpdText, LinesSplitAsLibcupsSplitsThemAndJoinBack) {
  const std::string text = "*A: 1\r*B: \"x\r\ny\"\n\r\n*C: 2";
  const PpdText ppd = readPpdText(text);
  ASSERT_EQ(ppd.lines.size(), 5u);
  EXPECT_EQ(ppd.lines[0].ending, "\r");
  EXPECT_EQ(ppd.lines[1].ending, "\r\n");
  EXPECT_TRUE(ppd.lines[2].continuation);
  EXPECT_EQ(ppd.lines[4].ending, "");
  EXPECT_EQ(joinPpdLines(ppd.lines), text);
  ASSERT_EQ(ppd.entries.size(), 3u);
  EXPECT_EQ(ppd.entries[1].keyword, "B");
  EXPECT_EQ(ppd.entries[1].value, "x\ny");
  EXPECT_EQ(ppd.entries[1].first, 1u);
  EXPECT_EQ(ppd.entries[1].last, 2u);
  EXPECT_FALSE(ppd.unterminatedQuote);
  // A SUB byte is dropped, as libcups drops it: this is a filter line.
  EXPECT_EQ(readPpdText("*cupsFilter2\x1A: \"a/b a/b 0 -\"\n").entries.at(0).keyword,
            "cupsFilter2");
  EXPECT_EQ(readPpdText("*A: 1\n*B: \"open\n*C: 2\n").unterminatedQuote, 1u);
}

}  // namespace
}  // namespace wm::queue
