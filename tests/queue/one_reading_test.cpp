// The filters read a queue's PPD through libcups; watermark-queue and the backend read its text.
// Each PPD here is read both ways, and both must mean the same by it.
#include <gtest/gtest.h>

#include "job_gate.h"
#include "ppd_watermark.h"
#include "print/filter_job.h"
#include "print/print_support.h"
#include "queue/watermark_lines.h"
#include "support/picture_bytes.h"
#include "support/temp_dir.h"

namespace wm {
namespace {

// What the filter makes of the queue: the text it would draw, or the failure that stops the job.
struct FilterReading {
  std::optional<std::string> text;
  std::optional<Error> failure;
};

FilterReading filterReads(const std::string& ppdPath, const std::string& options) {
  FilterInvocation invocation;
  invocation.args = {"7", "alice", "title", "1", options};
  invocation.ppdPath = ppdPath;
  const Result<FilterJob> job =
      startFilterJob(invocation, "rastertowatermark", [](MessageLevel, std::string_view) {});
  if (!job) return {std::nullopt, job.error()};
  if (!job->request.text) return {};
  return {job->request.text->key, std::nullopt};
}

TEST(OneReading, TheFiltersAndTheQueueToolMeanTheSameByEachPpd) {
  test::TempDir dir;
  const std::string settings = dir.file("text.plist");
  const std::vector<std::string> style = {"DejaVu Sans", "24",    "60",    "30",   "0",
                                          "0",           "FALSE", "FALSE", "FALSE"};
  test::writeBytes(settings, test::settingsXml({{"SAMPLE", style}, {"OTHER", style}}));
  struct Case {
    std::string name;
    std::string defaultKeyword;
    std::vector<std::string> before;   // lines before watermark-queue's block
    std::vector<std::string> inside;   // lines in it
    std::optional<std::string> drawn;  // the default the filter draws
    bool defaultUnknown;               // the default names no choice
    bool required;
  } cases[] = {
      {"a default", "T1", {}, {}, "SAMPLE", false, false},
      {"a default in other letter case", "t1", {}, {}, "SAMPLE", false, false},
      {"None", "None", {}, {}, std::nullopt, false, false},
      {"None in other letter case", "none", {}, {}, std::nullopt, false, false},
      {"a default that is no choice", "T9", {}, {}, std::nullopt, true, false},
      {"required", "T1", {}, {"*WatermarkRequired: \"True\""}, "SAMPLE", false, true},
      {"required in other letter case",
       "T1",
       {},
       {"*WatermarkRequired: \"true\""},
       "SAMPLE",
       false,
       true},
      {"required, but an earlier line says not",
       "T1",
       {"*WatermarkRequired: \"False\""},
       {"*WatermarkRequired: \"True\""},
       "SAMPLE",
       false,
       false},
      {"not required, but an earlier line says so",
       "T1",
       {"*WatermarkRequired: \"True\""},
       {},
       "SAMPLE",
       false,
       true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = {"*WatermarkTextSettings: \"" + settings + "\""};
    lines.insert(lines.end(), c.before.begin(), c.before.end());
    lines.insert(lines.end(),
                 {queue::kBlockBegin, "*cupsSingleFile: True",
                  "*OpenUI *WatermarkText/Watermark text: PickOne",
                  "*OrderDependency: 10 AnySetup *WatermarkText",
                  "*DefaultWatermarkText: " + c.defaultKeyword, "*WatermarkText None/None: \"\"",
                  "*WatermarkText T1/SAMPLE: \"\"", "*CloseUI: *WatermarkText"});
    lines.insert(lines.end(), c.inside.begin(), c.inside.end());
    lines.push_back(queue::kBlockEnd);
    const std::string ppd = test::ppdText(lines);
    const std::string path = dir.file("q.ppd");
    test::writeBytes(path, ppd);

    // The filter: the queue's default alone, then a job that asks for another text.
    const FilterReading byDefault = filterReads(path, "");
    const FilterReading asked = filterReads(path, "watermark-text=OTHER");
    EXPECT_EQ(byDefault.text, c.drawn) << c.name;
    EXPECT_EQ(byDefault.failure == Error::choiceMissing, c.defaultUnknown) << c.name;
    if (!c.defaultUnknown) {
      EXPECT_EQ(asked.text == "SAMPLE", c.required) << c.name;
    }

    // watermark-queue and the backend.
    const queue::WatermarkState state = queue::readWatermarkState(ppd);
    EXPECT_FALSE(state.unreadable) << c.name;
    EXPECT_EQ(state.defaultKey(queue::WatermarkKind::text), c.drawn) << c.name;
    std::vector<std::string> keywords;
    for (const queue::WatermarkChoice& choice : state.textChoices) {
      keywords.push_back(choice.keyword);
    }
    EXPECT_EQ(!defaultIsAChoice(state.textDefault, keywords), c.defaultUnknown) << c.name;
    EXPECT_EQ(state.required, c.required) << c.name;
    // The backend lets a job of a queue through only when the filter keeps its watermark.
    const std::optional<std::string> refused =
        queue::whyJobRefused(ppd, {"application/pdf", "application/pdf", false, "q"});
    EXPECT_EQ(refused && refused->find("does not require") != std::string::npos, !c.required)
        << c.name << ": " << refused.value_or("let through");
  }
}

}  // namespace
}  // namespace wm
