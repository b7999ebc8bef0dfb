// Job details in a text watermark: which keys hold fields, what each field becomes, and what a
// value from a user may and may not carry onto the page.
#include "print/job_fields.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace wm
