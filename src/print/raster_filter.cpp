/*
 * Streams a raster job from its input to its output, blending the job's watermark into each line
 * on the way. A run starts the job, opens the input and then loops over the pages; for each page
 * it settles the format, the watermark and the turn of a back side before the first line is
 * touched. Lines are read, blended in place and written one at a time, so a failure in a later
 * page comes after earlier pages have already been handed to the writer. Failures go through one
 * stop routine, whose result becomes the filter's status.
 */
#include "print/raster_filter.h"

#include <new>
#include <utility>
#include <vector>

#include "platform/cups/raster_stream.h"
#include "print/back_side.h"
#include "print/line_blend.h"
#include "print/page_format.h"
#include "queue/queue_contract.h"

namespace wm {

namespace {

// Called only for supported formats; the "?" after the switch covers a value outside the
// enumeration.
const char* orderName(RasterColorOrder order) {
  switch (order) {
    case RasterColorOrder::chunked:
      return "chunked";
    case RasterColorOrder::banded:
      return "banded";
    case RasterColorOrder::planar:
      return "planar";
  }
  return "?";
}

// Keeps references to the invocation and the log, so both must outlive the run.
class FilterRun {
 public:
  FilterRun(const FilterInvocation& invocation, const FilterLog& log)
      : invocation_(invocation), log_(log) {}

  int run() {
    Result<FilterJob> started = startFilterJob(invocation_, kFilterProgram, log_);
    if (!started) return stop(JobStop::notStarted, 0, started.failure());
    job_ = std::move(started).value();
    Result<JobInput> input = JobInput::open(invocation_);
    if (!input) return stop(JobStop::inputUnreadable, 0, input.failure());
    return copyPages(input->fd());
  }

 private:
  void say(MessageLevel level, const std::string& text) { log_(level, text); }

  // Page 0 means that the failure is not tied to a page.
  int stop(JobStop why, std::uint64_t page, const Failure& failure) {
    return stopJob(log_, why, {"raster", page}, failure);
  }
  int damaged(std::uint64_t page, const Failure& failure) {
    return stop(JobStop::inputDamaged, page, failure);
  }
  int notWritten(const Failure& failure) { return stop(JobStop::outputUnwritable, 0, failure); }

  int copyPages(int input) {
    Result<RasterReader> opened = RasterReader::open(input);
    if (!opened) return damaged(1, opened.failure());
    RasterReader& reader = *opened;
    // Returns before a writer is made, so an empty input leaves the output untouched.
    if (reader.empty()) {
      say(MessageLevel::debug, "The input is empty: no pages");
      return kFilterDone;
    }
    std::optional<RasterWriter> writer;
    std::uint64_t page = 0;
    for (;;) {
      Result<std::optional<RasterPageHeader>> next = reader.nextPage();
      // The counter still holds the pages begun so far, so a bad header after page 2 is reported
      // as page 3.
      if (!next) return damaged(page + 1, next.failure());
      // Made after the first successful header read but before the check for the end: a damaged
      // first header writes nothing, while a raster without pages still has its writer opened and
      // closed.
      if (!writer) {
        Result<RasterWriter> made = RasterWriter::open(invocation_.output, reader.flavour());
        if (!made) return notWritten(made.failure());
        writer.emplace(std::move(made).value());
        // Stays false when CUPS gave no final content type.
        last_ = invocation_.finalContentType &&
                *invocation_.finalContentType == rasterMimeType(reader.flavour());
        say(MessageLevel::debug, std::string("Reading and writing ") +
                                     rasterFlavourName(reader.flavour()) +
                                     (last_ ? "; this is the queue's last filter" : ""));
      }
      if (!next->has_value()) break;
      ++page;
      int status = kFilterDone;
      // A page begins here: running out of memory in it stops the job, saying which page.
      try {
        status = copyPage(reader, *writer, **next, page);
      } catch (const std::bad_alloc&) {
        status = stop(JobStop::outOfMemory, page, Error::outOfMemory);
      }
      if (status != kFilterDone) return status;
    }
    // Closing can fail too, so success is reported only after it.
    if (Status closed = writer->close(); !closed) return notWritten(closed.failure());
    say(MessageLevel::debug, std::to_string(page) + " pages written");
    return kFilterDone;
  }

  int copyPage(RasterReader& reader, RasterWriter& writer, const RasterPageHeader& header,
               std::uint64_t page) {
    const PageFormat format = pageFormatOf(header);
    say(MessageLevel::debug, "Page " + std::to_string(page) + ": " + std::to_string(header.width) +
                                 " x " + std::to_string(header.height) + " at " +
                                 std::to_string(header.xdpi) + " x " + std::to_string(header.ydpi) +
                                 " dpi, colour space " + std::to_string(header.colorSpace) + ", " +
                                 std::to_string(header.bitsPerColor) + "-bit, " +
                                 (format.supported ? orderName(format.order)
                                                   : "order " + std::to_string(header.colorOrder)));

    PageWatermark* watermark = nullptr;
    // Refused only when there is a watermark to draw; without one, a page of an unsupported format
    // is copied unchanged.
    if (job_.watermark && !format.supported) {
      // A page of a kind no raster names is damaged input; one the filter does not draw on is
      // its own limit.
      return stop(JobStop::notDrawable, page,
                  Failure(format.defined ? Error::badArguments : Error::rasterDamaged,
                          "pages of this kind (" + format.why + ") are not drawn on"));
    }
    if (job_.watermark) {
      // A count that differs after forPage means that this page needed a new preparation, so
      // reused ones are not logged again.
      const std::size_t preparedBefore = job_.watermark->preparedCount();
      Result<PageWatermark*> made =
          job_.watermark->forPage(header.width, header.height, header.xdpi, header.ydpi, page);
      if (!made) return stop(JobStop::notDrawable, page, made.failure());
      watermark = *made;
      if (job_.watermark->preparedCount() != preparedBefore) {
        say(MessageLevel::debug,
            "Watermark prepared for pages of " + std::to_string(header.width) + " x " +
                std::to_string(header.height) + " at " + std::to_string(header.xdpi) + " x " +
                std::to_string(header.ydpi) + " dpi (" +
                (watermark->rows->kept() ? "rows kept" : "rows rendered for each page") + ")");
      }
    }
    const PageTurn turn = pageTurn(job_.backSide, header.duplex, header.tumble, page);
    if (watermark != nullptr && !turn.none()) {
      say(MessageLevel::debug, std::string("Page ") + std::to_string(page) +
                                   " is a back side turned " +
                                   (turn.reverseRows && turn.reverseColumns ? "half a turn"
                                    : turn.reverseRows                      ? "top to bottom"
                                                                            : "left to right"));
    }

    // Two causes are told apart here: a failed write is the output's fault, anything else is
    // blamed on the page's header.
    if (Status begun = writer.beginPage(header); !begun) {
      if (begun.error() == Error::fileNotWritten) return notWritten(begun.failure());
      return damaged(page, begun.failure());
    }
    // Sized anew for each page, because the reader and the writer get only a pointer and lines may
    // differ in length between pages.
    line_.resize(header.bytesPerLine);
    const std::uint64_t lines = header.lines();
    const std::uint64_t height = header.height;
    for (std::uint64_t l = 0; l < lines; ++l) {
      if (Status read = reader.readLine(line_.data()); !read) return damaged(page, read.failure());
      if (watermark != nullptr) {
        const auto row = static_cast<std::uint32_t>(l % height);
        const auto plane = static_cast<std::uint32_t>(l / height);
        const Status drawn = watermark->rows->forEachSpan(
            static_cast<std::int32_t>(row), turn,
            [&](const WatermarkSpan& span) { blendLine(format, line_.data(), plane, row, span); });
        if (!drawn) return stop(JobStop::notDrawable, page, drawn.failure());
      }
      if (Status written = writer.writeLine(line_.data()); !written) {
        return notWritten(written.failure());
      }
    }
    // Sent once the page's last line is written. A header with 0 copies counts as 1, so page 3
    // gives "3 1".
    if (last_) {
      say(MessageLevel::page, std::to_string(page) + " " +
                                  std::to_string(header.numCopies == 0 ? 1 : header.numCopies));
    }
    return kFilterDone;
  }

  const FilterInvocation& invocation_;
  const FilterLog& log_;
  // Filled by run() before any page is read; without a watermark in it, lines pass through
  // unblended.
  FilterJob job_;
  bool last_ = false;
  std::vector<std::uint8_t> line_;
};

}  // namespace

int runRasterFilter(const FilterInvocation& invocation, const FilterLog& log) {
  try {
    return FilterRun(invocation, log).run();
  } catch (const std::bad_alloc&) {
    // Reached when memory runs out outside a page's copying, such as while starting the job or
    // reading a header, hence page 0.
    return stopJob(log, JobStop::outOfMemory, {"raster", 0}, Error::outOfMemory);
  }
}

}  // namespace wm
