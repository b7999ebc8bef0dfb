// build/pstowatermark alone, run as CUPS runs it on PostScript as pstops writes it: a job that
// asks for no watermark passes through byte for byte; the watermark is added before each page
// (its drawing once per page size), the rest kept as it came, and the printed pages (rendered by
// Ghostscript at the printer's resolution) show it over their content, as dark as the renderer's
// multiplied watermark in blocks of the halftone; PostScript without pages, and an output that
// cannot be written, end with an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/filter_queue_test.h"
#include "print/pdf_support.h"
#include "print/print_support.h"
#include "print_system/print_harness.h"

namespace wm {
namespace {

using test::PdfFilterCall;
using test::ToolRun;

// PostScript of `pages` Letter pages as pstops writes them, each with a black square 1 to 3
// inches in from its bottom-left corner, in a save and restore of its own.
std::string pstopsPages(int pages) {
  std::string ps =
      "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%BoundingBox: 0 0 612 792\n%%EndComments\n"
      "%%BeginProlog\n/square { 72 72 144 144 rectfill } def\n%%EndProlog\n%%BeginSetup\n"
      "<< /PageSize [612 792] >> setpagedevice\n%%EndSetup\n";
  for (int p = 1; p <= pages; ++p) {
    const std::string n = std::to_string(p);
    ps += "%%Page: " + n + " " + n + "\n%%PageBoundingBox: 0 0 612 792\n%%BeginPageSetup\n" +
          "/pagesave save def\n%%EndPageSetup\n0 setgray square\npagesave restore showpage\n";
  }
  return ps + "%%Trailer\n%%Pages: " + std::to_string(pages) + "\n%%EOF\n";
}

class PsFilterTest : public test::FilterQueueTest {
 public:
  PsFilterTest()
      : FilterQueueTest(
            {{"SAMPLE",
              {"DejaVu Sans Bold", "40", "50", "30", "10", "-5", "FALSE", "FALSE", "FALSE"}}}) {}

  ToolRun filter(const std::string& ps, PdfFilterCall call) {
    const std::string input = dir_.file("in.ps");
    test::writeBytes(input, ps);
    call.input = input;
    call.program = "pstowatermark";
    if (!call.ppd) call.ppd = writePpd({"*DefaultResolution: 300dpi"}, "ps.ppd");
    ToolRun run = test::runPdfFilter(dir_.path().string(), call);
    test::writeBytes(dir_.file("out.ps"), run.out);
    return run;
  }
};

PdfFilterCall withOptions(std::string options) {
  PdfFilterCall call;
  call.options = std::move(options);
  return call;
}

TEST_F(PsFilterTest, NoWatermarkPassesThroughByteForByte) {
  const std::string ps = pstopsPages(2);
  const ToolRun run = filter(ps, withOptions(""));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, ps);
}

TEST_F(PsFilterTest, EachPageShowsTheWatermarkOverItsContent) {
  WM_NEED(test::haveProgram("gs"), "Ghostscript (gs) renders the filter's output");
  const std::string ps = pstopsPages(3);
  const ToolRun run = filter(ps, withOptions(bothOptions()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("3 pages written with 1 watermark drawing"), std::string::npos) << run.err;
  // The job's own lines are all there, in their order; the drawing comes once.
  std::size_t at = 0;
  for (const std::string line : {"%%BeginSetup", "%%EndSetup", "%%Page: 1 1", "%%Page: 2 2",
                                 "%%Page: 3 3", "%%Trailer", "%%EOF"}) {
    at = run.out.find(line, at);
    EXPECT_NE(at, std::string::npos) << line;
  }
  EXPECT_LT(run.out.size(), ps.size() + 200000);
  std::string why;
  const std::vector<test::GrayImage> pages =
      test::renderWithGhostscript(dir_.file("out.ps"), 300, 1, 3, &why);
  ASSERT_EQ(pages.size(), 3u) << why;
  const std::vector<std::uint8_t> expected = test::renderExpected(both(), 2550, 3300, 300, 300);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    ASSERT_EQ(pages[p].width, 2550);
    ASSERT_EQ(pages[p].height, 3300);
    test::GrayPage printed, wanted;
    printed.width = wanted.width = 2550;
    printed.height = wanted.height = 3300;
    printed.pixels = pages[p].pixels;
    wanted.pixels = expected;
    const test::WatermarkBlocks blocks =
        test::watermarkBlocks(printed, wanted, {test::Box{290, 3300 - 910, 910, 3300 - 290}});
    ASSERT_GT(blocks.count, 100);
    EXPECT_GT(blocks.inked, blocks.count * 95 / 100);
    EXPECT_NEAR(blocks.printedMean, blocks.expectedMean, 8.0);
    EXPECT_LT(pages[p].at(600, 3300 - 600), 64) << "the page's own square";
  }
}

TEST_F(PsFilterTest, WhatCannotBeDoneEndsWithAnError) {
  // No pages marked as pstops marks them: nothing to put the watermark on.
  ToolRun run =
      filter("%!PS\n0 setgray 72 72 144 144 rectfill showpage\n", withOptions(bothOptions()));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.lines("ERROR:").size(), 1u) << run.err;
  EXPECT_TRUE(run.out.empty()) << "nothing reaches the printer without the watermark";
  // An output that cannot be written.
  for (const test::FilterOutput output :
       {test::FilterOutput::full, test::FilterOutput::closedPipe}) {
    PdfFilterCall call = withOptions(bothOptions());
    call.output = output;
    run = filter(pstopsPages(2), call);
    EXPECT_EQ(run.status, 3) << run.err;
    ASSERT_EQ(run.lines("ERROR:").size(), 1u) << run.err;
    EXPECT_NE(run.lines("ERROR:")[0].find("Unable to write the PostScript"), std::string::npos);
  }
}

}  // namespace
}  // namespace wm
