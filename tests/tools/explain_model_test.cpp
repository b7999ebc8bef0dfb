// watermark-explain in-process: the exit status it says when the picture's pixels do not fit in
// memory (status 2, as the pass itself: both prepare the page through the same function), and the
// job fields it finds in a text key.
#include "explain_model.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "driver/exit_status.h"
#include "explain_text.h"
#include "support/memory_cap.h"
#include "support/picture_bytes.h"
#include "support/temp_dir.h"

namespace wm {
namespace {

TEST(ExplainMemory, PixelsThatDoNotFitAreStatusTwoAsInThePass) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap allows";
#endif
  test::TempDir dir;
  const std::string picture = dir.file("big.bmp");
  // 12000 x 12000 gray pixels: 144 MB decoded, from a small run-length file.
  test::writeBytes(picture, test::rleBmp(12000, 12000, 0));
  const std::string settings = dir.file("pictures.plist");
  test::writeBytes(settings, test::settingsXml({{picture, {"100", "0", "0", "0"}}}));
  EXPECT_EQ(test::exitStatusWithMemoryCap(
                48u << 20,
                [&] {
                  return tools::explainPass("watermark", {picture, "12240", "12250", settings, "2"},
                                            dir.file("no-handoff"))
                      .exitStatus;
                }),
            kExitNotWritten);
}

// A key with job fields: listed (known ones once each, unknown ones named), drawn as written.
TEST(ExplainFields, AKeysJobFieldsAreListed) {
  test::TempDir dir;
  const std::string key = "By {user} on {date} ({user}) {dept} {{page}}";
  const std::string settings = dir.file("text.plist");
  test::writeBytes(settings, test::settingsXml({{key, {"DejaVu Sans", "20"}}}));
  const std::string text = tools::explanationText(
      tools::explainPass("watermark", {key, "4960", "7016", settings, "1"}, dir.file("none")));
  EXPECT_NE(text.find("job fields: {user}, {date}; the print filters fill them in"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  {dept} is no job field: drawn as written everywhere"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("{page}, "), std::string::npos) << text;

  const std::string plain = tools::explanationText(
      tools::explainPass("watermark", {"PLAIN", "4960", "7016", settings, "1"}, dir.file("none")));
  EXPECT_EQ(plain.find("job fields"), std::string::npos) << plain;
}

}  // namespace
}  // namespace wm
