// Turns the measured runs into the result tables: medians, peak memory, ratios taken round by
// round against the streaming floor and vips, the renderer's goals, and the output checks. The
// same tables are printed as text and written as Markdown.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jobs.h"
#include "raster_check.h"

namespace bench {

struct Sample {
  double seconds = 0;
  std::int64_t peakRssKiB = 0;
  int status = 0;
};

// Everything measured for one job on one page.
struct Cell {
  std::array<std::vector<std::optional<Sample>>, kToolCount> rounds;  // [tool][round]
  std::array<std::optional<RasterCheck>, kToolCount> checks;          // of each tool's first run
  std::array<std::string, kToolCount> problems;  // first failure of each tool, if any
};

struct Results {
  std::vector<Job> jobs;
  std::vector<Page> pages;
  std::vector<std::vector<Cell>> cells;  // [job][page]
  int pairs = 0;
  int convertRuns = 0;
};

struct Table {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  std::vector<bool> numeric;  // right-aligned columns
};

std::string asText(const Table& table);
std::string asMarkdown(const Table& table);

Table passesTable(const Results& results);
Table goalsTable(const Results& results);
Table scalingTable(const Results& results);
Table checksTable(const Results& results);

// The median of the successful samples, if any.
std::optional<double> medianSeconds(const std::vector<std::optional<Sample>>& samples);
// The median over rounds of a[r] / b[r], over rounds where both succeeded.
std::optional<double> pairedRatio(const std::vector<std::optional<Sample>>& a,
                                  const std::vector<std::optional<Sample>>& b);

}  // namespace bench
