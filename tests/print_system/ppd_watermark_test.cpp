// The PPD edits of watermark-queue, read back with CUPS's own PPD reader: the filter lines for
// each kind of queue, the choices and their keys, disable giving back the PPD byte for byte,
// and enable run again.
#include "ppd_watermark.h"

#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ppd_fixtures.h"
#include "ppd_text.h"
#include "support/temp_dir.h"

namespace wm::queue {
namespace {

using test::driverlessPpd;
using test::rasterDriverPpd;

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
  std::vector<std::pair<std::string, std::string>> choices(const char* option) const {
    std::vector<std::pair<std::string, std::string>> out;
    ppd_option_t* o = ppdFindOption(ppd_, option);
    if (!o) return out;
    for (int i = 0; i < o->num_choices; ++i)
      out.emplace_back(o->choices[i].choice, o->choices[i].text);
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

 private:
  wm::test::TempDir dir_;
  ppd_file_t* ppd_ = nullptr;
};

EnableRequest request(std::vector<std::string> text, std::vector<std::string> pictures = {}) {
  EnableRequest r;
  r.textSettings = "/etc/cups/watermark/text.plist";
  r.pictureSettings = "/etc/cups/watermark/pictures.plist";
  r.textKeys = std::move(text);
  r.pictureKeys = std::move(pictures);
  return r;
}

TEST(PpdWatermark, RasterDriverGetsAPreFilterAndOneChoicePerKey) {
  const std::string before = rasterDriverPpd();
  const EnableResult r =
      enableWatermark(before, request({"CONFIDENTIAL", "DRAFT"}, {"/srv/logos/company.png"}));
  ASSERT_FALSE(r.ppd.empty()) << r.error;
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
  using Choices = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ppd.choices("WatermarkText"),
            (Choices{{"None", "None"}, {"T1", "CONFIDENTIAL"}, {"T2", "DRAFT"}}));
  EXPECT_EQ(ppd.choices("WatermarkPicture"),
            (Choices{{"None", "None"}, {"P1", "/srv/logos/company.png"}}));
  ppd_option_t* text = ppdFindOption(ppd.get(), "WatermarkText");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->defchoice, "None");
  EXPECT_EQ(text->section, PPD_ORDER_ANY);
  // The driver still takes the raster: the pre-filter comes before it, nothing is turned off.
  EXPECT_NE(r.ppd.find("\n*cupsFilter2: \"application/vnd.cups-raster "
                       "application/vnd.cups-printer-specific 0 rastertotest\"\n"),
            std::string::npos);
  EXPECT_EQ(r.ppd.find(kOffPrefix), std::string::npos);
}

TEST(PpdWatermark, DriverlessRasterTurnsThePassThroughOffAndEndsWithTheFilter) {
  const std::string before = driverlessPpd();
  const EnableResult r = enableWatermark(before, request({"CONFIDENTIAL"}));
  ASSERT_FALSE(r.ppd.empty()) << r.error;
  OpenedPpd ppd(r.ppd);
  ASSERT_NE(ppd.get(), nullptr);
  // CUPS removes "-" filters before it adds pre-filters, so the filter replaces the "-" of the
  // raster line instead; PDF and JPEG would reach the printer without raster, so they are off.
  EXPECT_EQ(ppd.attributes("cupsFilter2"),
            (std::vector<std::string>{
                "application/vnd.cups-command application/postscript 50 commandtops",
                "image/pwg-raster image/pwg-raster 0 rastertowatermark",
                "image/urf image/urf 100 rastertowatermark"}));
  EXPECT_TRUE(ppd.attributes("cupsPreFilter").empty());
  EXPECT_NE(r.ppd.find("\n*%watermark-queue-off *cupsFilter2: \"application/vnd.cups-pdf "
                       "application/pdf 10 -\"\n"),
            std::string::npos);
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
  EXPECT_EQ(state.offLines.size(), 4u);
}

TEST(PpdWatermark, DisableGivesThePpdBackByteForByte) {
  std::vector<std::string> originals = {rasterDriverPpd(), driverlessPpd()};
  std::string crlf;
  for (char c : rasterDriverPpd()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  originals.push_back(crlf);
  std::string noFinalNewline = driverlessPpd();
  noFinalNewline += "*% the end, without a line ending";
  originals.push_back(noFinalNewline);
  for (const std::string& before : originals) {
    const EnableResult r = enableWatermark(before, request({"CONFIDENTIAL", "Über/Draft: <1>"}));
    ASSERT_FALSE(r.ppd.empty()) << r.error;
    ASSERT_NE(r.ppd, before);
    EXPECT_NE(OpenedPpd(r.ppd).get(), nullptr);
    const std::optional<std::string> after = removeWatermark(r.ppd);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, before);
    // What `lpadmin -p Q -o WatermarkText=T2` does to the block is taken out with it.
    std::string withDefault = r.ppd;
    const std::size_t at = withDefault.find("*DefaultWatermarkText: None");
    ASSERT_NE(at, std::string::npos);
    withDefault.replace(at, 27, "*DefaultWatermarkText: T2");
    EXPECT_EQ(removeWatermark(withDefault), before);
  }
}

TEST(PpdWatermark, KeysAreWrittenSoThatCupsReadsThemBackExactly) {
  const std::vector<std::string> keys = {
      "a/b:c<d>\"e\\f~g",          // every byte that could end or confuse a translation
      "Entwurf \xC3\xBC\xC3\x9F",  // Latin-1 letters
      "\xE6\x9C\xBA\xE5\xAF\x86",  // Chinese: not in Latin-1
      "two\nlines",                // a newline cannot be in a choice text
      std::string(80, 'x'),        // longer than CUPS keeps of a choice text
      std::string(79, 'y'),        // exactly as long as CUPS keeps
      "",                          // an empty text would read as the keyword
  };
  // ISOLatin1 (the PPD's LanguageEncoding): the Chinese key cannot be written.
  EnableResult r = enableWatermark(rasterDriverPpd(), request(keys));
  ASSERT_FALSE(r.ppd.empty()) << r.error;
  EXPECT_EQ(r.warnings.size(), 4u);
  OpenedPpd latin(r.ppd);
  ASSERT_NE(latin.get(), nullptr);
  using Choices = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(latin.choices("WatermarkText"),
            (Choices{{"None", "None"}, {"T1", keys[0]}, {"T2", keys[1]}, {"T3", keys[5]}}));

  // UTF-8: it can.
  std::string utf8 = rasterDriverPpd();
  utf8.replace(utf8.find("ISOLatin1"), 9, "UTF-8");
  r = enableWatermark(utf8, request(keys));
  ASSERT_FALSE(r.ppd.empty()) << r.error;
  EXPECT_EQ(r.warnings.size(), 3u);
  OpenedPpd unicode(r.ppd);
  ASSERT_NE(unicode.get(), nullptr);
  EXPECT_EQ(
      unicode.choices("WatermarkText"),
      (Choices{
          {"None", "None"}, {"T1", keys[0]}, {"T2", keys[1]}, {"T3", keys[2]}, {"T4", keys[5]}}));
  for (const PpdLine& line : splitPpdLines(r.ppd)) EXPECT_LE(line.text.size(), kPpdMaxLine);
}

TEST(PpdWatermark, EnableAgainKeepsKeywordsAndTheDefaultAndChangesNothingWhenNothingChanged) {
  EnableResult first = enableWatermark(rasterDriverPpd(), request({"CONFIDENTIAL", "DRAFT"}));
  ASSERT_FALSE(first.ppd.empty());
  EXPECT_EQ(enableWatermark(first.ppd, request({"CONFIDENTIAL", "DRAFT"})).ppd, first.ppd);

  // The queue's default set to DRAFT (T2), then a key added before it in key order.
  std::string chosen = first.ppd;
  chosen.replace(chosen.find("*DefaultWatermarkText: None"), 27, "*DefaultWatermarkText: T2");
  EnableResult second = enableWatermark(chosen, request({"COPY", "CONFIDENTIAL", "DRAFT"}));
  ASSERT_FALSE(second.ppd.empty());
  EXPECT_TRUE(second.warnings.empty());
  EXPECT_EQ(second.state.textDefault, "T2");
  ASSERT_EQ(second.state.textChoices.size(), 3u);
  EXPECT_EQ(second.state.textChoices[0].keyword, "T1");
  EXPECT_EQ(second.state.textChoices[0].key, "CONFIDENTIAL");
  EXPECT_EQ(second.state.textChoices[1].keyword, "T2");
  EXPECT_EQ(second.state.textChoices[1].key, "DRAFT");
  EXPECT_EQ(second.state.textChoices[2].keyword, "T3");
  EXPECT_EQ(second.state.textChoices[2].key, "COPY");
  EXPECT_EQ(removeWatermark(second.ppd), rasterDriverPpd());

  // The default's key taken out of the settings: the default falls back to None, with a warning.
  EnableResult third = enableWatermark(second.ppd, request({"COPY", "CONFIDENTIAL"}));
  ASSERT_FALSE(third.ppd.empty());
  EXPECT_EQ(third.state.textDefault, "None");
  ASSERT_EQ(third.warnings.size(), 1u);
  EXPECT_NE(third.warnings[0].find("\"DRAFT\""), std::string::npos);
  OpenedPpd ppd(third.ppd);
  ASSERT_NE(ppd.get(), nullptr);
  EXPECT_STREQ(ppdFindOption(ppd.get(), "WatermarkText")->defchoice, "None");
}

TEST(PpdWatermark, PpdsWithoutARasterStepAreRefusedAndSaySo) {
  std::string postscript = rasterDriverPpd();
  postscript.erase(postscript.find("*cupsFilter2:"),
                   postscript.find('\n', postscript.find("*cupsFilter2:")) -
                       postscript.find("*cupsFilter2:") + 1);
  EnableResult r = enableWatermark(postscript, request({"CONFIDENTIAL"}));
  EXPECT_TRUE(r.ppd.empty());
  EXPECT_NE(r.error.find("names no filter"), std::string::npos) << r.error;

  std::string pdfDriver = postscript;
  pdfDriver += "*cupsFilter: \"application/vnd.cups-pdf 0 foomatic-rip\"\n";
  r = enableWatermark(pdfDriver, request({"CONFIDENTIAL"}));
  EXPECT_TRUE(r.ppd.empty());
  EXPECT_NE(r.error.find("application/vnd.cups-pdf, not raster"), std::string::npos) << r.error;

  // cupsFilter lines count only when there is no cupsFilter2 line.
  std::string ignored = rasterDriverPpd();
  ignored += "*cupsFilter: \"application/vnd.cups-postscript 0 foomatic-rip\"\n";
  r = enableWatermark(ignored, request({"CONFIDENTIAL"}));
  ASSERT_FALSE(r.ppd.empty()) << r.error;
  EXPECT_EQ(r.ppd.find(kOffPrefix), std::string::npos);

  // A block whose end line was lost is not guessed at.
  std::string damaged = enableWatermark(rasterDriverPpd(), request({"A"})).ppd;
  damaged.erase(damaged.find(kBlockEnd));
  r = enableWatermark(damaged, request({"A"}));
  EXPECT_TRUE(r.ppd.empty());
  EXPECT_FALSE(removeWatermark(damaged).has_value());
  EXPECT_TRUE(readWatermarkState(damaged).damaged);
}

TEST(PpdWatermark, SettingsPathsMustBeAbsoluteAndFitAQuotedPpdValue) {
  EXPECT_FALSE(settingsPathProblem("/etc/cups/watermark/text.plist"));
  EXPECT_FALSE(settingsPathProblem("/srv/water marks/text.plist"));
  EXPECT_TRUE(settingsPathProblem("text.plist"));
  EXPECT_TRUE(settingsPathProblem("/etc/\"quoted\".plist"));
  EXPECT_TRUE(settingsPathProblem("/etc/new\nline.plist"));
  EXPECT_TRUE(settingsPathProblem("/etc/<2F>.plist"));
  EXPECT_TRUE(settingsPathProblem("/" + std::string(240, 'p')));
  EnableRequest bad = request({"A"});
  bad.textSettings = "/etc/a\"b";
  EXPECT_TRUE(enableWatermark(rasterDriverPpd(), bad).ppd.empty());
}

}  // namespace
}  // namespace wm::queue
