// Job details in a text watermark: which keys hold fields, what each field becomes, and what a
// value from a user may and may not carry onto the page.
#include "print/job_fields.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "print/job_watermark.h"
#include "support/temp_dir.h"
#include "text/text_plan.h"

namespace wm {
namespace {

JobValues values() {
  JobValues v;
  v.user = "alice";
  v.title = "Q3 report.pdf";
  v.job = "4711";
  v.printer = "office";
  v.date = "2026-12-15";
  v.time = "14:05";
  return v;
}

TEST(TextTemplate, FieldsBracesAndUnknownNames) {
  struct Case {
    const char* key;
    const char* drawn;  // on page 3
    bool hasFields;
    bool usesPage;
    std::vector<std::string> unknown;
  } cases[] = {
      {"CONFIDENTIAL", "CONFIDENTIAL", false, false, {}},
      {"Printed by {user} on {date}, job {job}",
       "Printed by alice on 2026-12-15, job 4711",
       true,
       false,
       {}},
      {"{title} at {time} on {printer}", "Q3 report.pdf at 14:05 on office", true, false, {}},
      {"Page {page}", "Page 3", true, true, {}},
      {"{{user}} is {user}", "{user} is alice", true, false, {}},
      {"}} {{ } {", "} { } {", false, false, {}},
      {"{nobody} and {user}", "{nobody} and alice", true, false, {"nobody"}},
      {"{USER}", "{USER}", false, false, {"USER"}},
      {"{user", "{user", false, false, {}},
      {"{}", "{}", false, false, {}},
      {"{us er}", "{us er}", false, false, {}},
      {"{user}{user}", "alicealice", true, false, {}},
      {"{{{user}}}", "{alice}", true, false, {}},
  };
  for (const Case& c : cases) {
    const TextTemplate t = readTextTemplate(c.key);
    EXPECT_EQ(fillTextTemplate(t, values(), 3), c.drawn) << c.key;
    EXPECT_EQ(t.hasFields, c.hasFields) << c.key;
    EXPECT_EQ(t.usesPage, c.usesPage) << c.key;
    EXPECT_EQ(t.unknownFields, c.unknown) << c.key;
  }
  // The filter's warning names the fields a key may use, each of which fills in.
  EXPECT_EQ(knownFieldsWords(), "{user}, {title}, {job}, {printer}, {date}, {time}, {page}");
  EXPECT_TRUE(readTextTemplate(knownFieldsWords()).unknownFields.empty());
}

TEST(JobValue, DrawnNeverInterpreted) {
  const std::string rlo = "\xE2\x80\xAE";  // U+202E right-to-left override
  struct Case {
    std::string value;
    std::string clean;
  } cases[] = {
      {"alice", "alice"},
      {"al\nice\r\t\x1b[31m", "alice[31m"},
      {"a\x7f"
       "b\xC2\x85"
       "c",
       "abc"},  // DEL and NEL (C1)
      {"evil" + rlo + "fdp.exe", "evilfdp.exe"},
      {"x\xE2\x80\xAA"
       "y\xE2\x81\xA6"
       "z\xE2\x81\xA9",
       "xyz"},                                           // U+202A, U+2066, U+2069
      {"bad\xFF\xC3(", "bad\xEF\xBF\xBD\xEF\xBF\xBD("},  // each bad byte is U+FFFD
      {"\xE2\x80\xAF", "\xE2\x80\xAF"},                  // U+202F narrow no-break space stays
      {"\xD9\x85\xD8\xB1\xD9\x8A\xD9\x85", "\xD9\x85\xD8\xB1\xD9\x8A\xD9\x85"},  // Arabic stays
      {std::string("nul\0x", 5), "nulx"},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanJobValue(c.value), c.clean) << c.value;

  // 10,000 characters of title: 127 kept and an ellipsis; 128 kept whole.
  const std::string title(10000, 't');
  EXPECT_EQ(cleanJobValue(title), std::string(127, 't') + "\xE2\x80\xA6");
  EXPECT_EQ(cleanJobValue(std::string(128, 't')), std::string(128, 't'));
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xE6\x9C\xBA";  // 机, three bytes each
  EXPECT_EQ(cleanJobValue(wide), wide.substr(0, 127 * 3) + "\xE2\x80\xA6");
}

TEST(JobValue, FromTheFiltersArgumentsAndClock) {
  ::setenv("TZ", "Europe/Berlin", 1);
  // 2026-12-15 13:05:30 UTC is 14:05 in Berlin.
  const JobValues v =
      jobValuesOf({"4711", "al\nice", std::string(300, 'T'), "1", ""}, "office", 1797339930);
  EXPECT_EQ(v.job, "4711");
  EXPECT_EQ(v.user, "alice");
  EXPECT_EQ(v.title.size(), 127u + 3u);
  EXPECT_EQ(v.printer, "office");
  EXPECT_EQ(v.date, "2026-12-15");
  EXPECT_EQ(v.time, "14:05");
  ::setenv("TZ", "UTC", 1);
  EXPECT_EQ(jobValuesOf({}, std::nullopt, 1797339930).time, "13:05");
  ::unsetenv("TZ");
}

TEST(JobValue, CutToACapWithAnEllipsisThePageNumberNever) {
  const TextTemplate text = readTextTemplate("{title} by {user}, page {page}");
  JobValues v = values();
  v.title = "Quarterly";
  EXPECT_EQ(longestValue(text, v), 9u);
  EXPECT_EQ(fillTextTemplate(text, v, 123456, 9), "Quarterly by alice, page 123456");
  EXPECT_EQ(fillTextTemplate(text, v, 123456, 5), "Quar\xE2\x80\xA6 by alice, page 123456");
  EXPECT_EQ(fillTextTemplate(text, v, 7, 1), "\xE2\x80\xA6 by \xE2\x80\xA6, page 7");
  v.title = "\xE6\x9C\xBA\xE5\xAF\x86\xE6\x96\x87\xE4\xBB\xB6";  // four characters
  EXPECT_EQ(longestValue(text, v), 5u);                          // alice
  EXPECT_EQ(fillTextTemplate(text, v, 1, 3),
            "\xE6\x9C\xBA\xE5\xAF\x86\xE2\x80\xA6 by al\xE2\x80\xA6, page 1");
}

// A long title never pushes the user's name off the page: the line is fitted to each page size,
// the longest value shortened first; a line that fits keeps every value whole.
TEST(JobValue, ALongValueIsShortenedSoThatTheLineFitsThePage) {
  test::TempDir dir;
  const std::string settings = dir.file("text.plist");
  test::writeBytes(
      settings,
      "<plist version=\"1.0\"><dict><key>{title} printed by {user}</key><array>"
      "<string>DejaVu Sans</string><string>9</string><string>70</string>"
      "<string>0</string><string>0</string><string>-138</string></array></dict></plist>");
  WatermarkRequest request;
  request.text = RequestedWatermark{"{title} printed by {user}", "the test", false};
  request.textSettings = settings;
  JobValues v = values();
  v.title = cleanJobValue(std::string(127, 'W'));
  Result<JobWatermark> job = JobWatermark::load(request, v);
  ASSERT_TRUE(job.ok()) << job.failure().words();
  const std::string fitted = job->fittedText(1, 4960, 7016);  // A4
  EXPECT_NE(fitted, job->textOfPage(1));
  EXPECT_NE(fitted.find("\xE2\x80\xA6 printed by alice"), std::string::npos) << fitted;
  const SettingsFile file = loadSettingsFile(settings);
  const SettingsEntry* entry = findEntry(file, "{title} printed by {user}");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(planTextWatermark(4960, 7016, fitted, *entry).inkOnPage, InkOnPage::whole);
  EXPECT_EQ(planTextWatermark(4960, 7016, job->textOfPage(1), *entry).inkOnPage, InkOnPage::partly);
  Result<PageWatermark*> page = job->forPage(4960, 7016, 600, 600);
  ASSERT_TRUE(page.ok()) << page.failure().words();
  EXPECT_EQ((*page)->text, fitted);
  // Every W but a few that fit: the title keeps as much as the page allows.
  EXPECT_GT(fitted.size(), std::string("W\xE2\x80\xA6 printed by alice").size() + 20);
  // A short title fits and is drawn whole.
  v.title = "Q3";
  Result<JobWatermark> fits = JobWatermark::load(request, v);
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(fits->fittedText(1, 4960, 7016), "Q3 printed by alice");
}

}  // namespace
}  // namespace wm
