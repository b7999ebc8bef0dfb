#include "report.h"

#include <gtest/gtest.h>

namespace bench {
namespace {

using Samples = std::vector<std::optional<Sample>>;

Samples times(std::initializer_list<double> seconds) {
  Samples out;
  for (const double s : seconds) out.push_back(Sample{s, 1024, 0});
  return out;
}

TEST(Statistics, MedianOfSuccessfulRunsOnly) {
  EXPECT_EQ(medianSeconds(times({3, 1, 2})), 2.0);
  EXPECT_EQ(medianSeconds(times({4, 1, 3, 2})), 2.5);
  Samples withFailure = times({1, 2, 9});
  withFailure[2]->status = 1;  // a failed run's time says nothing
  withFailure.push_back(std::nullopt);
  EXPECT_EQ(medianSeconds(withFailure), 1.5);
  EXPECT_FALSE(medianSeconds({std::nullopt}).has_value());
}

// Ratios pair the runs of the same round: the median of a/b per round, not a ratio of medians.
// Here the machine slows down in rounds 2 and 3 for both tools; every pair says 2.
TEST(Statistics, RatioIsTakenRoundByRound) {
  const Samples a = times({2, 20, 40});
  const Samples b = times({1, 10, 20});
  EXPECT_EQ(pairedRatio(a, b), 2.0);
  const Samples drifting = times({2, 2, 40});
  const Samples steady = times({1, 20, 20});
  EXPECT_EQ(pairedRatio(drifting, steady), 2.0);  // ratios 2, 0.1, 2
  EXPECT_NE(*medianSeconds(drifting) / *medianSeconds(steady), 2.0);
}

TEST(Statistics, RatioSkipsRoundsWhereEitherFailedOrDidNotRun) {
  Samples a = times({2, 100, 3});
  Samples b = times({1, 1, 1, 1});
  a[1]->status = 1;
  EXPECT_EQ(pairedRatio(a, b), 2.5);  // rounds 0 and 2; b's extra round has no partner
  b[0] = std::nullopt;
  EXPECT_EQ(pairedRatio(a, b), 3.0);
  EXPECT_FALSE(pairedRatio(a, {}).has_value());
}

Results oneJobResults(const Samples& renderer, const Samples& vips, const Samples& floor) {
  Results r;
  r.jobs = {allJobs().front()};
  r.pages = {allPages().front()};
  r.cells.assign(1, std::vector<Cell>(1));
  Cell& cell = r.cells[0][0];
  cell.rounds[toolIndex(Tool::watermark)] = renderer;
  cell.rounds[toolIndex(Tool::vips)] = vips;
  cell.rounds[toolIndex(Tool::floorStream)] = floor;
  return r;
}

TEST(Tables, PassesRowsCarryRatiosMemoryAndStatus) {
  Samples renderer = times({0.2, 0.4, 0.9});
  renderer[2]->status = 2;
  renderer[1]->peakRssKiB = 8 * 1024;
  const Results r = oneJobResults(renderer, times({2, 4, 1}), times({0.1, 0.1, 0.1}));
  const Table t = passesTable(r);
  ASSERT_EQ(t.rows.size(), 3u);  // floor: stream, watermark, vips; tools never run are left out
  const auto& row = t.rows[1];
  EXPECT_EQ(row[2], "watermark");
  EXPECT_EQ(row[3], "0.300");        // median of 0.2 and 0.4
  EXPECT_EQ(row[4], "0.200-0.400");  // the failed 0.9 is left out
  EXPECT_EQ(row[5], "8.0");          // MiB, largest successful run
  EXPECT_EQ(row[6], "3.00");         // median of 2 and 4
  EXPECT_EQ(row[7], "0.10");         // 0.2/2 and 0.4/4
  EXPECT_EQ(row[8], "2");
  EXPECT_EQ(row[9], "exit 2 (1/3)");
}

TEST(Tables, GoalsSayWhetherTheWorstCaseIsWithinTheLimit) {
  const Results r = oneJobResults(times({0.25, 0.25}), times({1, 1}), times({0.1, 0.1}));
  const Table t = goalsTable(r);
  ASSERT_GE(t.rows.size(), 4u);
  EXPECT_EQ(t.rows[0][3], "0.25");  // time / vips
  EXPECT_EQ(t.rows[0][4], "no");
  EXPECT_EQ(t.rows[2][3], "2.50");  // text against the streaming floor: exactly at the limit
  EXPECT_EQ(t.rows[2][4], "yes");
  EXPECT_EQ(t.rows[3][3], "1.0");  // MiB
  EXPECT_EQ(t.rows[3][4], "yes");
}

TEST(Tables, MarkdownAndTextLayouts) {
  Table t;
  t.headers = {"a", "n"};
  t.numeric = {false, true};
  t.rows = {{"long", "1"}, {"x|y", "22"}};
  EXPECT_EQ(asMarkdown(t), "| a | n |\n|---|---:|\n| long | 1 |\n| x\\|y | 22 |\n");
  EXPECT_EQ(asText(t), "a      n\nlong   1\nx|y   22\n");
}

}  // namespace
}  // namespace bench
