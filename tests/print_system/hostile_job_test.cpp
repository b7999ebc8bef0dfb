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
#include "print_harness.h"

namespace wm::test {
namespace {

constexpr char kTextSettings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CONFIDENTIAL</key>
	<array>
		<string>DejaVu Sans Bold</string><string>48</string><string>25</string><string>45</string>
	</array>
</dict>
</plist>
)";

constexpr int kJobCompleted = 9;
constexpr int kJobStopped = 6;  // stopped by a failed filter

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostileJob, AKeyCannotWriteTheQueuesPpd) {
  const std::optional<std::string> missing = missingForPrintTests();
  WM_NEED(!missing, missing.value_or(""));
  Staging staging;
  WM_NEED(staging.ok(), "cannot make a root-owned staging folder under /tmp");
  staging.put("settings/text.plist", kTextSettings);
  staging.put("settings/pictures.plist", "<plist><dict></dict></plist>");
  // What the attacker would have the queue read instead.
  staging.put("elsewhere/x.plist", kTextSettings);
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

}  // namespace
}  // namespace wm::test
