// What the print filter's tests share: rasters written and read with libcups (through our own
// raster layer), the filter run as CUPS runs it (a child process with PPD and FINAL_CONTENT_TYPE
// in its environment and the job's arguments), settings files and PPDs written for a test, and
// the watermark a page should get, rendered in-process by the rendering library.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/cups/raster_stream.h"
#include "render/watermark_renderer.h"

namespace wm::test {

// One page: its header and its stored lines (lines() of them, bytesPerLine bytes each).
struct RasterPage {
  RasterPageHeader header;
  std::vector<std::vector<std::uint8_t>> lines;
};

struct Raster {
  RasterFlavour flavour = RasterFlavour::cups;
  std::vector<RasterPage> pages;
  Status status;  // how reading ended: ok at a clean end
};

// A page of `fields` whose lines are filled by `fill(line, lineIndex)`; by default a pattern of
// varied samples.
RasterPage makePage(
    const RasterPageFields& fields, bool pwg = false,
    const std::function<void(std::vector<std::uint8_t>&, std::uint64_t)>& fill = nullptr);
// A page of white (additive spaces) or no ink (subtractive ones).
RasterPage blankPage(const RasterPageFields& fields, bool pwg = false);

// Writes the pages as one raster stream of `flavour` to `path`.
void writeRaster(const std::string& path, RasterFlavour flavour,
                 const std::vector<RasterPage>& pages);
// Reads a raster stream from bytes, as far as it goes.
Raster readRaster(const std::vector<std::uint8_t>& bytes);

struct FilterRun {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::vector<std::uint8_t> out;
  std::string err;
  // The stderr lines that start with `prefix` ("ERROR:", "PAGE:", ...).
  std::vector<std::string> lines(const std::string& prefix) const;
};

struct FilterCall {
  std::string options;                          // argument 5
  std::string copies = "1";                     // argument 4
  std::optional<std::string> ppd;               // $PPD
  std::optional<std::string> finalContentType;  // $FINAL_CONTENT_TYPE
  std::string input;                            // the raster: standard input, or...
  bool inputAsFileArgument = false;             // ...argument 6
  std::string job = "42";                       // arguments 1 to 3
  std::string user = "tester";
  std::string title = "a title";
  std::optional<std::string> printer = "office";  // $PRINTER
};

FilterCall filterCall(std::string options, std::optional<std::string> ppd = {},
                      std::optional<std::string> finalContentType = {}, std::string input = {},
                      bool inputAsFileArgument = false);

// Runs build/rastertowatermark as CUPS does, in `folder` (its output and messages go there).
FilterRun runFilter(const std::string& folder, const FilterCall& call);

// A minimal PPD with the given extra lines.
std::string ppdText(const std::vector<std::string>& lines);

// The watermark the filter should draw on a device page: planned on the 600 dpi page of the
// placement rules (each side x 600 / dpi, rounded half up) and prepared at the device's size.
struct ExpectedWatermark {
  std::optional<std::string> textKey;
  std::string textSettings;
  std::optional<std::string> pictureKey;
  std::string pictureSettings;
};
// The whole device page of the watermark's gray, width x height bytes, top row first.
std::vector<std::uint8_t> renderExpected(const ExpectedWatermark& watermark, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t xdpi,
                                         std::uint32_t ydpi);

}  // namespace wm::test
