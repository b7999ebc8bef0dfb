// The resolution a job is printed at, found as cups-filters' pdftops finds it.
#include "print/device_resolution.h"

#include <gtest/gtest.h>

namespace wm {
namespace {

// Where two numbers are given the smaller one counts: 300x600dpi gives 300 and 1200X600DPI gives
// 600. Dots per centimetre become dots per inch with the fraction dropped: 118 x 2.54 = 299.72, so
// 299.
TEST(DeviceResolution, ResolutionsAsPpdsAndJobsWriteThem) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> dpi;
  } cases[] = {
      {"600dpi", 600},           {"300x600dpi", 300},
      {"1200X600DPI", 600},      {"150", 150},
      {"118dpc", 299},           {"118dpcm", 299},
      {"dpi", std::nullopt},     {"0dpi", std::nullopt},
      {"-300dpi", std::nullopt}, {"600lpi", std::nullopt},
      {"600x", std::nullopt},    {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseResolution(c.text), c.dpi) << c.text;
}

TEST(DeviceResolution, TheMarkedChoiceThenTheDefaultThenTheJobThen300) {
  const std::vector<JobOption> none;
  const std::vector<JobOption> job = {{"Resolution", "150dpi"}};
  EXPECT_EQ(deviceResolution("600dpi", "300dpi", job), 600);
  EXPECT_EQ(deviceResolution(std::nullopt, "300dpi", job), 300);
  // Neither "Best" nor "Normal" can be read as a resolution, so the search goes past both to the
  // job's 150dpi.
  EXPECT_EQ(deviceResolution("Best", "Normal", job), 150);
  EXPECT_EQ(deviceResolution(std::nullopt, std::nullopt, {{"printer-resolution", "720dpi"}}), 720);
  EXPECT_EQ(deviceResolution(std::nullopt, std::nullopt, none), 300);
  // Halved while above the job's limit (1440 unless it says).
  EXPECT_EQ(deviceResolution("2880dpi", std::nullopt, none), 1440);
  // Halved twice, 1200 to 600 to 300; a value equal to the limit is left alone.
  EXPECT_EQ(deviceResolution("1200dpi", std::nullopt, {{"pdftops-max-image-resolution", "300"}}),
            300);
}

}  // namespace
}  // namespace wm
