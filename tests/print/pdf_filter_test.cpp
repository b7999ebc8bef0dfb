// build/pdftowatermark alone, run as CUPS runs it, on PDFs written by the test: every page
// rendered by Ghostscript at 600 dpi equals the page under it multiplied by the renderer's own
// watermark for a device page of that size (within 1 gray level), for pages of every size,
// turn, box, user unit, resources and content balance; the stencil drawing; encrypted files;
// damaged files; failing closed; what it writes and starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "checks/pdf_drawn_last.h"
#include "print/filter_queue_test.h"
#include "print/job_watermark.h"
#include "print/line_blend.h"
#include "print/pdf_support.h"
#include "print/print_support.h"
#include "print_system/print_harness.h"
#include "support/picture_bytes.h"
#include "support/temp_dir.h"

namespace wm {
namespace {

using test::GrayImage;
using test::PdfFilterCall;
using test::PdfPageSpec;
using test::ToolRun;

PdfFilterCall withOptions(std::string options) {
  PdfFilterCall call;
  call.options = std::move(options);
  return call;
}

class PdfFilterTest : public test::FilterQueueTest {
 public:
  PdfFilterTest()
      : FilterQueueTest(
            {{"SAMPLE",
              {"DejaVu Sans Bold", "40", "50", "30", "10", "-5", "FALSE", "FALSE", "FALSE"}},
             {"OUTLINE", {"DejaVu Sans", "40", "100", "30", "0", "0", "FALSE", "FALSE", "TRUE"}},
             {"INVISIBLE", {"DejaVu Sans", "40", "0", "0", "0", "0", "FALSE", "FALSE", "FALSE"}},
             {"Job {job} by {user}, page {page}",
              {"DejaVu Sans Bold", "40", "50", "30", "10", "-5", "FALSE", "FALSE", "FALSE"}},
             {"Job 42 by tester, page 2",
              {"DejaVu Sans Bold", "40", "50", "30", "10", "-5", "FALSE", "FALSE", "FALSE"}},
             {"Outlined page {page}",
              {"DejaVu Sans", "40", "100", "30", "0", "0", "FALSE", "FALSE", "TRUE"}}}) {
    // A picture of gray 254 multiplies visibly (by a level) but is too light for any dot of the
    // halftone.
    faint_ = dir_.file("faint.bmp");
    test::writeBytes(faint_, test::grayBmp(16, 16, std::vector<std::uint8_t>(16 * 16, 254)));
    writePictureSettings({{faint_, {"100", "1", "0", "0"}}});
  }

  // Writes `pdf` and runs the filter on it (from standard input unless `call` says otherwise).
  ToolRun filter(const std::string& pdf, PdfFilterCall call) {
    const std::string input = dir_.file("in.pdf");
    test::writeBytes(input, pdf);
    call.input = input;
    if (!call.ppd) call.ppd = ppd_;
    if (!call.tmpdir) call.tmpdir = dir_.path().string();
    ToolRun run = test::runPdfFilter(dir_.path().string(), call);
    test::writeBytes(dir_.file("out.pdf"), run.out);
    return run;
  }

  // Renders pages [first, last] of in.pdf and out.pdf.
  void render(int first, int last, std::vector<GrayImage>& in, std::vector<GrayImage>& out) {
    std::string why;
    in = test::renderWithGhostscript(dir_.file("in.pdf"), 600, first, last, &why);
    ASSERT_FALSE(in.empty()) << why;
    out = test::renderWithGhostscript(dir_.file("out.pdf"), 600, first, last, &why);
    ASSERT_FALSE(out.empty()) << why;
  }

  std::string faint_;
};

// The job's watermark on a device page at 600 dpi as both filters draw it: the rows the job's
// prepared watermark hands out, the whole page, top row first.
std::vector<std::uint8_t> jobRows(const test::ExpectedWatermark& watermark, std::int32_t width,
                                  std::int32_t height) {
  WatermarkRequest request;
  if (watermark.textKey) request.text = RequestedWatermark{*watermark.textKey, "the test", false};
  if (watermark.pictureKey) {
    request.picture = RequestedWatermark{*watermark.pictureKey, "the test", false};
  }
  request.textSettings = watermark.textSettings;
  request.pictureSettings = watermark.pictureSettings;
  std::vector<std::uint8_t> pixels(
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 255);
  Result<JobWatermark> job = JobWatermark::load(request);
  if (!job) return {};
  Result<PageWatermark*> page =
      job->forPage(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 600, 600);
  if (!page) return {};
  for (std::int32_t r = 0; r < height; ++r) {
    const Status read = (*page)->rows->forEachSpan(r, PageTurn{}, [&](const WatermarkSpan& span) {
      std::copy(span.gray, span.gray + (span.end - span.first),
                pixels.begin() + static_cast<long>(r) * width + span.first);
    });
    if (!read) return {};
  }
  return pixels;
}

// Every pixel of `out` is the pixel of `in` times the watermark the renderer draws for a device
// page of that size at 600 dpi (the program's raster), to within 1 level, but at the edges of
// the watermark's text, which the PDF step draws as vector glyphs (Ghostscript paints every pixel
// a glyph touches, the raster blends them by their cover): a pixel is compared where the raster
// is the same all round it. The job's prepared watermark hands out exactly that raster's rows.
void expectMultiplied(const GrayImage& in, const GrayImage& out,
                      const test::ExpectedWatermark& watermark, std::int32_t width,
                      std::int32_t height) {
  ASSERT_EQ(in.width, width);
  ASSERT_EQ(in.height, height);
  ASSERT_EQ(out.width, width);
  ASSERT_EQ(out.height, height);
  const std::vector<std::uint8_t> raster = test::renderExpected(
      watermark, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 600, 600);
  const std::vector<std::uint8_t> rows = jobRows(watermark, width, height);
  ASSERT_EQ(raster.size(), out.pixels.size());
  ASSERT_EQ(rows.size(), out.pixels.size());
  EXPECT_TRUE(rows == raster) << "the job's rows differ from the program's raster";
  const auto at = [&](std::int32_t x, std::int32_t y) {
    return raster[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  };
  long wrong = 0, inkedPixels = 0, compared = 0;
  std::string first;
  for (std::int32_t y = 1; y + 1 < height; ++y) {
    for (std::int32_t x = 1; x + 1 < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x);
      const std::uint8_t w = raster[i];
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy) {
        for (int dx = -1; dx <= 1 && !edge; ++dx) edge = at(x + dx, y + dy) != w;
      }
      if (w != 255) ++inkedPixels;
      if (edge) continue;
      ++compared;
      const int drawn = out.pixels[i];
      if (std::abs((in.pixels[i] * w + 127) / 255 - drawn) > 1 && wrong++ == 0) {
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): page " +
                std::to_string(in.pixels[i]) + ", watermark " + std::to_string(w) + ", drawn " +
                std::to_string(drawn);
      }
    }
  }
  EXPECT_GT(inkedPixels, 1000);
  EXPECT_GT(compared, static_cast<long>(width) * height * 9 / 10);
  EXPECT_EQ(wrong, 0) << wrong
                      << " pixels more than 1 level off the program's raster, the first at "
                      << first;
}

TEST_F(PdfFilterTest, MultipliesThePageWhateverItsContentLeavesOnTheStack) {
  WM_NEED(test::haveProgram("gs"), "Ghostscript (gs) renders the filter's output");
  const std::string box = "/MediaBox [0 0 612 792]";
  // Gray under the watermark, and content that changes the state and leaves it changed.
  const std::string background = "0.6 g 0 0 612 792 re f 0.2 g 100 100 200 300 re f ";
  std::vector<PdfPageSpec> pages = {
      {box, background},
      {box, background + "q 0.5 0 0 0.5 0 0 cm 1 0 0 1 300 50 cm 0 g"},
      {box, background + "q q q 3 0 0 3 10 10 cm"},
      {box, "Q Q " + background + "2 0 0 2 0 0 cm 0.1 0 0 0.1 0 0 cm Q"},
      {box, background + "q BI /W 1 /H 1 /BPC 8 /CS /G ID \xffQ EI Q 4 0 0 4 0 0 cm"},
  };
  // The same page split over several content streams, the save in one and its effect in another.
  test::PdfBuilder split;
  const int catalog = split.reserve();
  const int tree = split.reserve();
  const int a = split.addStream("<< >>", background + "q 0.5 0 0");
  const int b = split.addStream("<< >>", "0.5 20 20 cm");
  const int page =
      split.add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R " + box + " /Contents [" +
                std::to_string(a) + " 0 R " + std::to_string(b) + " 0 R] >>");
  (void)page;
  std::string kids;
  std::vector<int> numbers;
  for (const PdfPageSpec& spec : pages) {
    const int content = split.addStream("<< >>", spec.content);
    numbers.push_back(split.add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R " +
                                spec.entries + " /Contents " + std::to_string(content) +
                                " 0 R >>"));
  }
  kids = std::to_string(page) + " 0 R";
  for (int n : numbers) kids += " " + std::to_string(n) + " 0 R";
  split.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  split.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count 6 >>");

  const ToolRun run = filter(split.finish(catalog), withOptions(bothOptions()));
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<GrayImage> in, out;
  render(1, 6, in, out);
  for (std::size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    expectMultiplied(in[i], out[i], both(), 5100, 6600);
  }
}

// Pages written to hide what is drawn after them, each with a black square from 1 to 3 inches in
// from its bottom-left corner: rendered by Ghostscript and by poppler, every page shows the
// watermark where the renderer draws it, over its content, and the square where the page
// still shows it.
TEST_F(PdfFilterTest, NothingInAPageCoversClipsOrSwallowsTheWatermark) {
  WM_NEED(test::haveProgram("gs"), "Ghostscript (gs) renders the filter's output");
  WM_NEED(test::haveProgram("pdftoppm"), "poppler's pdftoppm renders the filter's output");
  const test::HostilePdf hostile = test::hostilePdf();
  const std::vector<test::HostilePage>& pages = hostile.pages;
  const ToolRun run = filter(hostile.bytes, withOptions("watermark-text=SAMPLE"));
  ASSERT_EQ(run.status, 0) << run.err;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(check::whyDrawingNotLast(run.out, i), std::nullopt) << pages[i].what;
  }
  constexpr int kDpi = 100;
  const std::vector<std::uint8_t> expected =
      test::renderExpected({"SAMPLE", textSettings_, std::nullopt, ""}, 850, 1100, kDpi, kDpi);
  ASSERT_EQ(expected.size(), 850u * 1100u);
  const int count = static_cast<int>(pages.size());
  for (const char* renderer : {"gs", "pdftoppm"}) {
    std::string why;
    const std::vector<GrayImage> out =
        std::string(renderer) == "gs"
            ? test::renderWithGhostscript(dir_.file("out.pdf"), kDpi, 1, count, &why)
            : test::renderWithPoppler(dir_.file("out.pdf"), kDpi, 1, count, &why);
    ASSERT_EQ(out.size(), pages.size()) << why;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE(std::string(renderer) + ", page " + std::to_string(i + 1) + ": " +
                   pages[i].what);
      ASSERT_EQ(out[i].width, 850);
      ASSERT_EQ(out[i].height, 1100);
      long ink = 0, shown = 0;
      for (std::int32_t y = 0; y < 1100; ++y) {
        for (std::int32_t x = 0; x < 850; ++x) {
          // The square: 100 to 300 pixels in from the left and up from the bottom.
          if (x >= 95 && x <= 305 && y >= 1100 - 305 && y <= 1100 - 95) continue;
          if (expected[static_cast<std::size_t>(y) * 850 + static_cast<std::size_t>(x)] >= 200)
            continue;
          ++ink;
          if (out[i].at(x, y) < 230) ++shown;
        }
      }
      ASSERT_GT(ink, 5000);
      EXPECT_GT(static_cast<double>(shown), 0.95 * static_cast<double>(ink))
          << "the watermark shows at " << shown << " of " << ink << " pixels";
      if (pages[i].squareShows) {
        EXPECT_LT(out[i].at(200, 1100 - 200), 64) << "the square";
      }
    }
  }
}

TEST_F(PdfFilterTest, InheritedAndSharedResourcesKeepWorking) {
  WM_NEED(test::haveProgram("gs"), "Ghostscript (gs) renders the filter's output");
  // A form drawn by every page through resources inherited from the page tree, or shared by two
  // pages of different sizes (each gets its own image under its own name in the one shared
  // dictionary), and a page whose resources already use the name the filter would take.
  test::PdfBuilder pdf;
  const int catalog = pdf.reserve();
  const int tree = pdf.reserve();
  const int form = pdf.addStream("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] >>",
                                 "0.3 g 0 0 100 100 re f");
  const int other = pdf.addStream("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] >>",
                                  "0.7 g 0 0 50 100 re f");
  const int shared = pdf.add("<< /XObject << /Fm " + std::to_string(form) + " 0 R >> >>");
  const std::string parent = " /Parent " + std::to_string(tree) + " 0 R ";
  const int c1 = pdf.addStream("<< >>", "q 1 0 0 1 20 20 cm /Fm Do Q");
  const int c2 = pdf.addStream("<< >>", "q 1 0 0 1 400 600 cm /Fm Do Q");
  const int c3 = pdf.addStream("<< >>", "/WmImage0 Do q 1 0 0 1 20 20 cm /Fm Do Q");
  const int p1 = pdf.add("<< /Type /Page" + parent + "/MediaBox [0 0 612 792] /Contents " +
                         std::to_string(c1) + " 0 R >>");  // inherits the tree's resources
  const int p2 =
      pdf.add("<< /Type /Page" + parent + "/MediaBox [0 0 612 792] /Resources " +
              std::to_string(shared) + " 0 R /Contents " + std::to_string(c2) + " 0 R >>");
  const int p3 =
      pdf.add("<< /Type /Page" + parent + "/MediaBox [0 0 595 842] /Resources " +
              std::to_string(shared) + " 0 R /Contents " + std::to_string(c1) + " 0 R >>");
  const int p4 =
      pdf.add("<< /Type /Page" + parent + "/MediaBox [0 0 612 792] /Resources << /XObject << /Fm " +
              std::to_string(form) + " 0 R /WmImage0 " + std::to_string(other) +
              " 0 R >> >> /Contents " + std::to_string(c3) + " 0 R >>");
  pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  pdf.set(tree, "<< /Type /Pages /Kids [" + std::to_string(p1) + " 0 R " + std::to_string(p2) +
                    " 0 R " + std::to_string(p3) + " 0 R " + std::to_string(p4) +
                    " 0 R] /Count 4 /Resources " + std::to_string(shared) + " 0 R >>");
  const ToolRun run = filter(pdf.finish(catalog), withOptions(bothOptions()));
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<GrayImage> in, out;
  render(1, 4, in, out);
  const std::int32_t sizes[4][2] = {{5100, 6600}, {5100, 6600}, {4958, 7017}, {5100, 6600}};
  for (std::size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    // The page's own drawing is there (in the input's rendering) and survives.
    long dark = 0;
    for (std::uint8_t v : in[i].pixels) dark += v < 128 ? 1 : 0;
    EXPECT_GT(dark, 100000);
    expectMultiplied(in[i], out[i], both(), sizes[i][0], sizes[i][1]);
  }
}

// Drawn for a next step without transparency, the watermark is the halftone's black dots at the
// printer's resolution (the PPD's): rendered at that resolution as a printer renders it, each
// block of 8 x 8 pixels inside the watermark is as dark on average as the page multiplied by the
// renderer's watermark, to a few levels, and the page's own gray shows between the dots.
TEST_F(PdfFilterTest, StencilIsTheHalftoneOfTheWatermarkAtThePrintersResolution) {
  WM_NEED(test::haveProgram("gs"), "Ghostscript (gs) renders the filter's output");
  const std::string pdf = test::simplePdf({{"/MediaBox [0 0 595 842]", "0.5 g 0 300 595 250 re f"},
                                           {"/MediaBox [0 0 595 842] /Rotate 90", ""}});
  for (const int dpi : {150, 300, 600}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    const std::string resolution = std::to_string(dpi) + "dpi";
    PdfFilterCall call = withOptions(bothOptions());
    call.ppd = writePpd({"*WatermarkPdfDrawing: \"Stencil\"", "*DefaultResolution: " + resolution},
                        "stencil.ppd");
    const ToolRun run = filter(pdf, call);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("1-bit stencil of black dots at " + std::to_string(dpi) + " dpi"),
              std::string::npos)
        << run.err;
    std::string why;
    const std::vector<GrayImage> in =
        test::renderWithGhostscript(dir_.file("in.pdf"), dpi, 1, 2, &why);
    const std::vector<GrayImage> out =
        test::renderWithGhostscript(dir_.file("out.pdf"), dpi, 1, 2, &why);
    ASSERT_EQ(out.size(), 2u) << why;
    ASSERT_EQ(in.size(), 2u) << why;
    for (std::size_t p = 0; p < 2; ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      const std::int32_t width = out[p].width, height = out[p].height;
      const std::vector<std::uint8_t> w = test::renderExpected(
          both(), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
          static_cast<std::uint32_t>(dpi), static_cast<std::uint32_t>(dpi));
      ASSERT_EQ(w.size(), out[p].pixels.size());
      // Blocks of 8 x 8 pixels where the watermark is one gray throughout.
      long blocks = 0, off = 0, pageShows = 0, underWatermark = 0;
      double worst = 0;
      for (std::int32_t by = 0; by + 8 <= height; by += 8) {
        for (std::int32_t bx = 0; bx + 8 <= width; bx += 8) {
          const auto at = [&](const std::vector<std::uint8_t>& v, std::int32_t x, std::int32_t y) {
            return v[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)];
          };
          const std::uint8_t gray = at(w, bx, by);
          bool even = gray != 255;
          double expected = 0, printed = 0;
          for (std::int32_t y = by; y < by + 8 && even; ++y) {
            for (std::int32_t x = bx; x < bx + 8 && even; ++x) {
              even = at(w, x, y) == gray && at(in[p].pixels, x, y) == at(in[p].pixels, bx, by);
              expected += at(in[p].pixels, x, y) * gray / 255.0;
              printed += at(out[p].pixels, x, y);
            }
          }
          if (!even) continue;
          ++blocks;
          const double difference = std::abs(expected - printed) / 64.0;
          worst = std::max(worst, difference);
          if (difference > 4) ++off;
        }
      }
      for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i] == 255 || in[p].pixels[i] > 200) continue;
        ++underWatermark;
        if (out[p].pixels[i] == in[p].pixels[i]) ++pageShows;
      }
      EXPECT_GT(blocks, 20);
      EXPECT_EQ(off, 0) << "blocks more than 4 levels off; the worst " << worst;
      if (p == 0) {
        EXPECT_GT(underWatermark, 1000);
        EXPECT_GT(pageShows, underWatermark / 4) << "the page's gray between the dots";
      }
    }
  }
}

// 8-connected pieces of the pixels darker than `threshold`.
int piecesOf(const std::vector<std::uint8_t>& pixels, std::int32_t width, std::int32_t height,
             int threshold) {
  std::vector<bool> seen(pixels.size());
  int pieces = 0;
  std::vector<std::size_t> stack;
  for (std::size_t start = 0; start < pixels.size(); ++start) {
    if (pixels[start] >= threshold || seen[start]) continue;
    ++pieces;
    seen[start] = true;
    stack.push_back(start);
    while (!stack.empty()) {
      const std::size_t at = stack.back();
      stack.pop_back();
      const auto x = static_cast<std::int32_t>(at % static_cast<std::size_t>(width));
      const auto y = static_cast<std::int32_t>(at / static_cast<std::size_t>(width));
      for (std::int32_t dy = -1; dy <= 1; ++dy) {
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
          const std::int32_t nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          const std::size_t next = static_cast<std::size_t>(ny) * static_cast<std::size_t>(width) +
                                   static_cast<std::size_t>(nx);
          if (pixels[next] < threshold && !seen[next]) {
            seen[next] = true;
            stack.push_back(next);
          }
        }
      }
    }
  }
  return pieces;
}

// Whether a pixel within `reach` of (x, y) is darker than `threshold`.
bool darkNear(const std::vector<std::uint8_t>& pixels, std::int32_t width, std::int32_t height,
              std::int32_t x, std::int32_t y, std::int32_t reach, int threshold) {
  for (std::int32_t dy = -reach; dy <= reach; ++dy) {
    for (std::int32_t dx = -reach; dx <= reach; ++dx) {
      const std::int32_t nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
      if (pixels[static_cast<std::size_t>(ny) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(nx)] < threshold) {
        return true;
      }
    }
  }
  return false;
}

// How a rendered page's ink meets the renderer's drawing at the same resolution, pixel by pixel
// within one pixel's reach: `off` counts the page's pixels darker than `pageInk` with nothing of
// the drawing beside them; `dark` the drawing's pixels darker than `drawnInk`, and `missing`
// those of them with no page pixel darker than `pageInk` beside them.
struct InkMatch {
  long off = 0;
  long dark = 0;
  long missing = 0;
};
InkMatch matchInk(const GrayImage& page, const std::vector<std::uint8_t>& drawn, int pageInk,
                  int drawnInk) {
  InkMatch match;
  const auto width = static_cast<std::size_t>(page.width);
  for (std::int32_t y = 0; y < page.height; ++y) {
    for (std::int32_t x = 0; x < page.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x);
      if (page.pixels[i] < pageInk && !darkNear(drawn, page.width, page.height, x, y, 1, 255)) {
        ++match.off;
      }
      if (drawn[i] < drawnInk) {
        ++match.dark;
        if (!darkNear(page.pixels, page.width, page.height, x, y, 1, pageInk)) ++match.missing;
      }
    }
  }
  return match;
}

TEST_F(PdfFilterTest, OutlineTextStaysWholeAndInPlaceAtEveryResolution) {
  WM_NEED(test::haveProgram("gs"), "Ghostscript (gs) renders the filter's output");
  // Outline text is filled as the path of its one-pixel outlines: a printer at 300 dpi paints
  // every pixel the line touches (an image of the line would be sampled into dashes), at 1200
  // dpi the line keeps its width on paper. Compared with the renderer's own drawing at each
  // resolution (what the raster step draws there): the line is whole (as many pieces as the
  // glyphs have contours), every pixel of the rendering lies on the drawing, and the drawing's
  // line has ink beside every one of its pixels. The page is a whole number of pixels at each
  // resolution (300 x 192 points), so that the raster step's drawing, anchored at the page's top,
  // and the PDF's, anchored at its bottom, are on the same grid.
  for (bool stencil : {false, true}) {
    PdfFilterCall call = withOptions("watermark-text=OUTLINE");
    if (stencil) call.ppd = writePpd({"*WatermarkPdfDrawing: \"Stencil\""}, "stencil.ppd");
    const ToolRun run = filter(test::simplePdf({{"/MediaBox [0 0 300 192]", ""}}), call);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("its text as glyph outlines"), std::string::npos) << run.err;
    const test::ExpectedWatermark outline{"OUTLINE", textSettings_, {}, {}};
    const std::vector<std::uint8_t> at600 = test::renderExpected(outline, 2500, 1600, 600, 600);
    const int contours = piecesOf(at600, 2500, 1600, 224);
    EXPECT_GE(contours, 8);  // O has two; U, T, L, I, N and E one each
    for (int dpi : {300, 600, 1200}) {
      SCOPED_TRACE(std::string(stencil ? "stencil, " : "multiply, ") + std::to_string(dpi) +
                   " dpi");
      std::string why;
      const std::vector<GrayImage> out =
          test::renderWithGhostscript(dir_.file("out.pdf"), dpi, 1, 1, &why);
      ASSERT_EQ(out.size(), 1u) << why;
      const GrayImage& page = out[0];
      ASSERT_EQ(page.width, 300 * dpi / 72);
      ASSERT_EQ(page.height, 192 * dpi / 72);
      const auto width = static_cast<std::uint32_t>(page.width);
      const auto height = static_cast<std::uint32_t>(page.height);
      const std::vector<std::uint8_t> drawn = test::renderExpected(
          outline, width, height, static_cast<std::uint32_t>(dpi), static_cast<std::uint32_t>(dpi));
      EXPECT_EQ(piecesOf(page.pixels, page.width, page.height, 224), contours);

      const InkMatch line = matchInk(page, drawn, 224, 160);
      EXPECT_GT(line.dark, 500);
      EXPECT_EQ(line.off, 0);
      EXPECT_EQ(line.missing, 0);
    }
  }
}

TEST_F(PdfFilterTest, ImagesKeepTheirSizeAndPlaceAtOtherResolutions) {
  WM_NEED(test::haveProgram("gs"), "Ghostscript (gs) renders the filter's output");
  // At 300 and 1200 dpi the image is sampled by the rasteriser: its ink lies where the
  // renderer draws the watermark at that resolution (what the raster step draws there), within
  // a pixel, and the drawing's dark parts are inked.
  const ToolRun run =
      filter(test::simplePdf({{"/MediaBox [0 0 612 792]", ""}}), withOptions(bothOptions()));
  ASSERT_EQ(run.status, 0) << run.err;
  for (int dpi : {300, 1200}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    std::string why;
    const std::vector<GrayImage> out =
        test::renderWithGhostscript(dir_.file("out.pdf"), dpi, 1, 1, &why);
    ASSERT_EQ(out.size(), 1u) << why;
    const GrayImage& page = out[0];
    ASSERT_EQ(page.width, 612 * dpi / 72);
    ASSERT_EQ(page.height, 792 * dpi / 72);
    const auto width = static_cast<std::uint32_t>(page.width);
    const std::vector<std::uint8_t> drawn =
        test::renderExpected(both(), width, static_cast<std::uint32_t>(page.height),
                             static_cast<std::uint32_t>(dpi), static_cast<std::uint32_t>(dpi));
    const InkMatch ink = matchInk(page, drawn, 250, 200);
    EXPECT_GT(ink.dark, 1000);
    EXPECT_EQ(ink.off, 0);
    EXPECT_EQ(ink.missing, 0);
  }
}

TEST_F(PdfFilterTest, ThousandPagesShareOneImage) {
  WM_NEED(test::haveProgram("gs"), "Ghostscript (gs) renders the filter's output");
  std::vector<PdfPageSpec> pages(1000, {"/MediaBox [0 0 612 792]", "0.5 g 10 10 100 100 re f"});
  const std::string pdf = test::simplePdf(pages);
  const ToolRun run = filter(pdf, withOptions(bothOptions()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("1000 pages written with 1 watermark drawing,"), std::string::npos)
      << run.err;
  // Growth: the image once, and a few hundred bytes per page: its content becomes a form (the
  // form's dictionary), drawn by a content stream that all pages share, through resources of
  // the page's own.
  std::size_t image = 0;
  for (const std::string& line : run.lines("DEBUG: Watermark for pages")) {
    const std::size_t end = line.find(" bytes compressed");
    image += std::stoul(line.substr(line.rfind(' ', end - 1) + 1));
  }
  EXPECT_GT(image, 0u);
  EXPECT_LT(run.out.size(), pdf.size() + image + 1000 * 300)
      << "grew by " << run.out.size() - pdf.size();
  std::vector<GrayImage> in, out;
  for (int page : {1, 1000}) {
    SCOPED_TRACE("page " + std::to_string(page));
    render(page, page, in, out);
    expectMultiplied(in[0], out[0], both(), 5100, 6600);
  }
}

TEST_F(PdfFilterTest, JobFieldsAreFilledInAndEachPagesTextDrawnOnce) {
  WM_NEED(test::haveProgram("gs"), "Ghostscript (gs) renders the filter's output");
  // Pages 1 and 3 share a size, page 2 has another; {page} gives each page its own drawing, and
  // the filled text is drawn exactly as a key spelled out would be.
  const std::string pdf = test::simplePdf({{"/MediaBox [0 0 612 792]", "0.5 g 10 10 100 100 re f"},
                                           {"/MediaBox [0 0 595 842]", ""},
                                           {"/MediaBox [0 0 612 792]", ""}});
  const struct {
    const char* key;
    const char* drawnOnPage1;
  } cases[] = {{"Job {job} by {user}, page {page}", "Job 42 by tester, page 1"},
               {"Outlined page {page}", "Outlined page 1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const ToolRun run = filter(pdf, withOptions(std::string("watermark-text='") + c.key + "'"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(std::string("\"") + c.drawnOnPage1 + "\""), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("3 pages written with 3 watermark drawings,"), std::string::npos)
        << run.err;
  }
  const ToolRun run = filter(pdf, withOptions("watermark-text='Job {job} by {user}, page {page}'"));
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<GrayImage> in, out;
  render(2, 2, in, out);
  expectMultiplied(in[0], out[0], {"Job 42 by tester, page 2", textSettings_, {}, ""}, 4958, 7017);

  // A page number on each of 500 pages costs a placement of glyphs already drawn: well under
  // 2 KB a page beyond the same text on every page, drawn both ways.
  const std::string many =
      test::simplePdf(std::vector<PdfPageSpec>(500, {"/MediaBox [0 0 612 792]", ""}));
  for (const bool stencil : {false, true}) {
    SCOPED_TRACE(stencil ? "stencil" : "multiply");
    PdfFilterCall call;
    if (stencil) call.ppd = writePpd({"*WatermarkPdfDrawing: \"Stencil\""}, "stencil.ppd");
    call.options = "watermark-text='Job 42 by tester, page 2'";
    const ToolRun same = filter(many, call);
    call.options = "watermark-text='Job {job} by {user}, page {page}'";
    const ToolRun numbered = filter(many, call);
    ASSERT_EQ(same.status, 0) << same.err;
    ASSERT_EQ(numbered.status, 0) << numbered.err;
    EXPECT_NE(numbered.err.find("500 pages written with 500 watermark drawings,"),
              std::string::npos);
    EXPECT_LT(numbered.out.size(), same.out.size() + 500 * 2048)
        << (numbered.out.size() - same.out.size()) / 500 << " bytes a page";
  }
}

TEST_F(PdfFilterTest, EncryptedFilesThatAllowPrintingAreWatermarkedAndStayEncrypted) {
  WM_NEED(test::haveProgram("gs") && test::haveProgram("qpdf"),
          "Ghostscript (gs) and qpdf write and render the files");
  const std::string plain = dir_.file("plain.pdf");
  test::writeBytes(plain, test::simplePdf({{"/MediaBox [0 0 612 792]", "0.5 g 0 0 300 300 re f"}}));
  struct Case {
    const char* what;
    std::vector<std::string> encrypt;
    int status;
  } cases[] = {
      {"AES-256, owner password only, printing allowed",
       {"--encrypt", "", "owner", "256", "--print=full", "--modify=none", "--extract=n", "--"},
       0},
      {"RC4-128, printing at low resolution only",
       {"--allow-weak-crypto", "--encrypt", "", "owner", "128", "--print=low", "--use-aes=n", "--"},
       0},
      {"printing forbidden", {"--encrypt", "", "owner", "256", "--print=none", "--"}, 2},
      {"a user password", {"--encrypt", "secret", "owner", "256", "--"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string encrypted = dir_.file("encrypted.pdf");
    std::vector<std::string> argv = {"qpdf"};
    argv.insert(argv.end(), c.encrypt.begin(), c.encrypt.end());
    argv.push_back(plain);
    argv.push_back(encrypted);
    ASSERT_EQ(test::runTool(argv).status, 0);
    const std::vector<std::uint8_t> bytes = test::readBytes(encrypted);
    const ToolRun run = filter(std::string(bytes.begin(), bytes.end()), withOptions(bothOptions()));
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status != 0) {
      EXPECT_EQ(run.lines("ERROR:").size(), 1u) << run.err;
      EXPECT_TRUE(run.out.empty());
      continue;
    }
    const ToolRun shown = test::runTool({"qpdf", "--show-encryption", dir_.file("out.pdf")});
    EXPECT_EQ(shown.out.find("File is not encrypted"), std::string::npos) << shown.out;
    std::vector<GrayImage> in, out;
    render(1, 1, in, out);
    expectMultiplied(in[0], out[0], both(), 5100, 6600);
  }
}

TEST_F(PdfFilterTest, DamagedPdfStopsWithAnErrorAndWritesNothing) {
  const std::string good = test::simplePdf({{"/MediaBox [0 0 612 792]", "0 g 0 0 10 10 re f"}});
  std::string badXref = good;
  // Every offset in the cross-reference table one byte off.
  for (std::size_t at = badXref.find(" 00000 n"); at != std::string::npos;
       at = badXref.find(" 00000 n", at + 1)) {
    badXref[at - 1] = static_cast<char>(badXref[at - 1] == '9' ? '8' : badXref[at - 1] + 1);
  }
  test::PdfBuilder badStream;
  const int catalog = badStream.reserve();
  const int tree = badStream.reserve();
  const int content = badStream.addStream("<< /Filter /FlateDecode >>", "not deflate data");
  const int good2 = badStream.addStream("<< >>", "0 g 0 0 10 10 re f");
  const int page =
      badStream.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [" +
                    std::to_string(good2) + " 0 R " + std::to_string(content) + " 0 R] >>");
  badStream.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  badStream.set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not a PDF", "%!PS-Adobe-3.0\nshowpage\n"},
      {"cut in half", good.substr(0, good.size() / 2)},
      {"cross-reference table off by one", badXref},
      {"two content streams, one that does not inflate", badStream.finish(catalog)},
      {"no MediaBox", test::simplePdf({{"", "0 g"}})},
      {"UserUnit 0", test::simplePdf({{"/MediaBox [0 0 612 792] /UserUnit 0", ""}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool asFile : {false, true}) {
      PdfFilterCall call = withOptions(bothOptions());
      call.inputAsFileArgument = asFile;
      const ToolRun run = filter(c.bytes, call);
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_EQ(run.lines("ERROR:").size(), 1u) << run.err;
      EXPECT_TRUE(run.out.empty());
    }
  }
  // The same without a watermark: passed on byte for byte, as the queue would without the step.
  for (const Case& c : cases) {
    const ToolRun run = filter(c.bytes, withOptions(""));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.bytes);
  }
}

// An output that cannot be written (a full disk, a next step that has gone) ends the filter with
// one ERROR: line and status 3, with a watermark and without, never with a signal.
TEST_F(PdfFilterTest, AnOutputThatCannotBeWrittenIsStatusThree) {
  const std::string pdf = test::simplePdf({{"/MediaBox [0 0 612 792]", "0 g 0 0 10 10 re f"}});
  for (const test::FilterOutput output :
       {test::FilterOutput::full, test::FilterOutput::closedPipe}) {
    for (const std::string& options : {bothOptions(), std::string()}) {
      SCOPED_TRACE((output == test::FilterOutput::full ? "full, " : "closed pipe, ") + options);
      PdfFilterCall call = withOptions(options);
      call.output = output;
      const ToolRun run = filter(pdf, call);
      EXPECT_EQ(run.status, 3) << run.err;
      ASSERT_EQ(run.lines("ERROR:").size(), 1u) << run.err;
      EXPECT_NE(run.lines("ERROR:")[0].find("Unable to write the PDF"), std::string::npos);
    }
  }
  // The private copy of a job on standard input cannot be made.
  PdfFilterCall call = withOptions(bothOptions());
  call.tmpdir = dir_.file("no-such-folder");
  const ToolRun run = filter(pdf, call);
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(run.lines("ERROR:").size(), 1u) << run.err;
}

TEST_F(PdfFilterTest, AWatermarkThatCannotBeDrawnStopsTheJob) {
  const std::string letter = test::simplePdf({{"/MediaBox [0 0 612 792]", ""}});
  struct Case {
    const char* what;
    std::string options;
    std::string pdf;
    const char* words;
  } cases[] = {
      {"a key the settings lack", "watermark-text=NOSUCHKEY", letter, "no entry"},
      {"a text of darkness 0", "watermark-text=INVISIBLE", letter, "draws nothing"},
      {"too light for one dot of the halftone", "watermark-picture=" + faint_, letter, "halftone"},
      {"a page larger than 1000 inches", "watermark-text=SAMPLE",
       test::simplePdf({{"/MediaBox [0 0 612 792] /UserUnit 200", ""}}), "1000 inches"},
      {"a page smaller than a pixel", "watermark-text=SAMPLE",
       test::simplePdf({{"/MediaBox [0 0 612 792] /UserUnit 0.00001", ""}}), "smaller than"},
  };
  const std::string stencil = writePpd({"*WatermarkPdfDrawing: \"Stencil\""}, "stencil.ppd");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfFilterCall call = withOptions(c.options);
    if (std::string(c.words) == "halftone") call.ppd = stencil;
    const ToolRun run = filter(c.pdf, call);
    EXPECT_EQ(run.status, 1) << run.err;
    ASSERT_EQ(run.lines("ERROR:").size(), 1u) << run.err;
    EXPECT_NE(run.lines("ERROR:")[0].find(c.words), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
}

TEST_F(PdfFilterTest, NoWatermarkPassesThroughByteForByte) {
  const std::string pdf = test::simplePdf({{"/MediaBox [0 0 612 792]", "0 g 0 0 10 10 re f"}});
  for (bool asFile : {false, true}) {
    PdfFilterCall call = withOptions("");
    call.inputAsFileArgument = asFile;
    const ToolRun run = filter(pdf, call);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, pdf);
    EXPECT_TRUE(run.lines("INFO:").empty()) << run.err;
  }
}

TEST_F(PdfFilterTest, AnUnknownDrawingIsSaidAndDrawnMultiplied) {
  PdfFilterCall call = withOptions("watermark-text=SAMPLE");
  call.ppd = writePpd({"*WatermarkPdfDrawing: \"Sten\x01"
                       "cil\""},
                      "odd.ppd");
  const ToolRun run = filter(test::simplePdf({{"/MediaBox [0 0 612 792]", ""}}), call);
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines("WARNING:").size(), 1u) << run.err;
  EXPECT_NE(run.lines("WARNING:")[0].find("\"Sten\\x01cil\""), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("multiplied"), std::string::npos) << run.err;
}

// The files the filter made and the programs it started, from strace's log.
struct Traced {
  std::vector<std::string> created;  // paths opened with O_CREAT or O_TMPFILE
  int execs = 0;
  int forks = 0;
  int memoryFiles = 0;
};

Traced readTrace(const std::string& log) {
  Traced traced;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("execve(") != std::string::npos) ++traced.execs;
    if (line.find("clone(") != std::string::npos || line.find("clone3(") != std::string::npos ||
        line.find("fork(") != std::string::npos) {
      ++traced.forks;
    }
    if (line.find("memfd_create(") != std::string::npos) ++traced.memoryFiles;
    if ((line.find("O_CREAT") != std::string::npos ||
         line.find("O_TMPFILE") != std::string::npos) &&
        line.find("= -1") == std::string::npos) {
      const std::size_t open = line.find('"');
      const std::size_t close = line.find('"', open + 1);
      traced.created.push_back(line.substr(open + 1, close - open - 1));
    }
  }
  return traced;
}

TEST_F(PdfFilterTest, WritesOnlyInItsSpoolFolderAndStartsNothing) {
  WM_NEED(test::haveProgram("strace"), "strace shows what the filter opens and starts");
  const std::string pdf = test::simplePdf({{"/MediaBox [0 0 612 792]", ""}});
  const std::string spool = dir_.file("spool");
  std::filesystem::create_directory(spool);
  for (const bool withSpool : {true, false}) {
    SCOPED_TRACE(withSpool ? "TMPDIR set" : "TMPDIR unset");
    PdfFilterCall call = withOptions(bothOptions());
    call.straceLog = dir_.file("strace.log");
    call.tmpdir = withSpool ? std::optional<std::string>(spool) : std::nullopt;
    if (!withSpool) call.tmpdir = std::string();  // set, but empty: no folder
    const ToolRun run = filter(pdf, call);
    ASSERT_EQ(run.status, 0) << run.err;
    const Traced traced = readTrace(*call.straceLog);
    EXPECT_EQ(traced.execs, 1);  // the filter itself
    EXPECT_EQ(traced.forks, 0);
    if (withSpool) {
      ASSERT_EQ(traced.created.size(), 1u);
      EXPECT_EQ(traced.created[0], spool);  // O_TMPFILE in the folder: a file with no name
      EXPECT_EQ(traced.memoryFiles, 0);
    } else {
      EXPECT_TRUE(traced.created.empty());
      EXPECT_EQ(traced.memoryFiles, 1);
    }
    EXPECT_TRUE(std::filesystem::is_empty(spool));
    // Reading its file argument, it makes no copy at all.
    call.inputAsFileArgument = true;
    const ToolRun direct = filter(pdf, call);
    ASSERT_EQ(direct.status, 0) << direct.err;
    const Traced directTrace = readTrace(*call.straceLog);
    EXPECT_TRUE(directTrace.created.empty());
    EXPECT_EQ(directTrace.memoryFiles, 0);
    EXPECT_EQ(direct.out.size(), run.out.size());
  }
}

}  // namespace
}  // namespace wm
