// How the filters end a job they cannot finish: each stop's status, its words, and the statuses
// as the filters' man pages list them.
#include "print/filter_ending.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace wm {
namespace {

TEST(FilterEnding, EachStopHasOneStatusAndItsWords) {
  struct Case {
    JobStop stop;
    Error code;
    int status;
    const char* words;  // the whole ERROR: line's text
  };
  const std::vector<Case> cases = {
      {JobStop::notStarted, Error::plistMalformed, 1, ""},
      {JobStop::notStarted, Error::pdfDamaged, 2, ""},
      {JobStop::inputUnreadable, Error::fileUnreadable, 2, "The job's PDF cannot be read: why"},
      // Running out of memory while reading is the filter's own limit, not the document's fault.
      {JobStop::inputUnreadable, Error::outOfMemory, 1, "The job's PDF cannot be read: why"},
      {JobStop::inputDamaged, Error::pdfDamaged, 2,
       "The job's PDF is damaged or cut short at page 7: why"},
      // A write failure met while copying is the output's, whatever the filter was doing.
      {JobStop::inputDamaged, Error::fileNotWritten, 3,
       "The job's PDF is damaged or cut short at page 7: why"},
      {JobStop::spoolUnwritable, Error::fileNotWritten, 3,
       "The job's PDF cannot be copied into the spool folder: why"},
      {JobStop::outputUnwritable, Error::fileNotWritten, 3, "Unable to write the PDF: why"},
      // The PDF writer meets damage it had not read yet.
      {JobStop::outputUnwritable, Error::pdfDamaged, 2, "Unable to write the PDF: why"},
      {JobStop::notDrawable, Error::badArguments, 1,
       "The job's watermark cannot be drawn on page 7: why"},
      {JobStop::notDrawable, Error::rasterDamaged, 2,
       "The job's watermark cannot be drawn on page 7: why"},
      {JobStop::noPagesFound, Error::badArguments, 1,
       "The job's PDF has no page marked as pstops marks them (%%Page:) why, so the watermark "
       "cannot be put on its pages; nothing was printed"},
      {JobStop::outOfMemory, Error::outOfMemory, 1, "Out of memory on page 7; the job stops there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(jobStopStatus(c.stop, c.code), c.status);
    EXPECT_EQ(jobStopWords(c.stop, {"PDF", 7}, "why"), c.words);
  }
  // Outside text in a library's words is escaped; the filter's own words stand.
  EXPECT_EQ(jobStopWords(JobStop::inputUnreadable, {"PDF", 0}, "a\\b"),
            "The job's PDF cannot be read: a\\\\b");
  EXPECT_EQ(jobStopWords(JobStop::notDrawable, {"PDF", 2}, "\"KEY\\\\\""),
            "The job's watermark cannot be drawn on page 2: \"KEY\\\\\"");
  EXPECT_EQ(jobStopWords(JobStop::outOfMemory, {"raster", 0}, ""),
            "Out of memory; the job stops there");

  // One line said, the status given.
  std::vector<std::string> said;
  const FilterLog log = [&](MessageLevel level, std::string_view text) {
    said.push_back(std::string(messagePrefix(level)) + " " + std::string(text));
  };
  EXPECT_EQ(stopJob(log, JobStop::outputUnwritable, {"raster", 0},
                    Failure(Error::fileNotWritten, "No space left on device")),
            3);
  EXPECT_EQ(stopJob(log, JobStop::notStarted, {"raster", 0}, Error::plistMalformed), 1);
  EXPECT_EQ(said, std::vector<std::string>{"ERROR: Unable to write the raster: No space left on "
                                           "device"});
}

// Each filter's man page lists the status that each of its stops ends with.
TEST(FilterEnding, TheManPagesListEachStopsStatus) {
  struct Row {
    JobStop stop;
    const char* phrase;  // in the man page's row for the stop's status
  };
  const std::vector<Row> common = {
      {JobStop::notStarted, "the PPD cannot be read"},
      {JobStop::notDrawable, "watermark cannot be drawn"},
      {JobStop::outOfMemory, "watermark cannot be drawn"},
      {JobStop::inputUnreadable, "input cannot be read"},
      {JobStop::inputDamaged, "input cannot be read"},
      {JobStop::outputUnwritable, "output could not be written"},
  };
  const std::map<std::string, std::vector<Row>> own = {
      {"rastertowatermark", {}},
      {"pdftowatermark", {{JobStop::spoolUnwritable, "private copy"}}},
      {"pstowatermark", {{JobStop::noPagesFound, "%%Page:"}}},
  };
  for (const auto& [program, extra] : own) {
    SCOPED_TRACE(program);
    std::ifstream in(std::string(WM_SOURCE_DIR) + "/docs/" + program + ".8");
    std::stringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    const std::size_t start = page.find(".SH EXIT STATUS");
    ASSERT_NE(start, std::string::npos);
    const std::string section = page.substr(start, page.find(".SH", start + 4) - start);
    std::map<int, std::string> rows;
    const std::regex row("\\n([0-9])\\tT\\{\\n([^}]*)\\nT\\}");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), row);
         it != std::sregex_iterator(); ++it) {
      std::string words = (*it)[2];
      for (char& c : words) {
        if (c == '\n') c = ' ';
      }
      rows[std::stoi((*it)[1])] = words;
    }
    ASSERT_EQ(rows.size(), 4u);
    std::vector<Row> all = common;
    all.insert(all.end(), extra.begin(), extra.end());
    for (const Row& r : all) {
      const int status = jobStopStatus(r.stop, Error::badArguments);
      ASSERT_TRUE(rows.count(status)) << status;
      EXPECT_NE(rows[status].find(r.phrase), std::string::npos)
          << "status " << status << ": " << rows[status];
    }
  }
}

}  // namespace
}  // namespace wm
