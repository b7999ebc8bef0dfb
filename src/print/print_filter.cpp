/*
 * Copies a raster print job from input to output and blends the job's watermark into each line on
 * the way. FilterRun::run settles everything that holds for the whole job first (options, printer
 * description, watermark, input), then copyPages opens the streams and passes each page to
 * copyPage. Pages go out as they are read, so a failure midway leaves the earlier pages written
 * and is reported through the log and the returned status. The watermark, the back side rule and
 * the line buffer are fields because they are shared by all pages.
 */
#include "print/print_filter.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "platform/cups/ppd_file.h"
#include "platform/cups/raster_stream.h"
#include "print/back_side.h"
#include "print/job_watermark.h"
#include "print/job_watermarks.h"
#include "print/line_blend.h"
#include "print/page_format.h"

namespace wm {

namespace {

// Owns the input file named on the command line.
class InputFile {
 public:
  InputFile() = default;
  // Copying is ruled out because two owners would close the same descriptor twice.
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

const char* orderName(RasterColorOrder order) {
  switch (order) {
    case RasterColorOrder::chunked:
      return "chunked";
    case RasterColorOrder::banded:
      return "banded";
    case RasterColorOrder::planar:
      return "planar";
  }
  // Reached only when the value is none of the enumerators, which a cast could produce.
  return "?";
}

// Holds the state of one run. It keeps references to the invocation and the log, so both must
// outlive it.
class FilterRun {
 public:
  FilterRun(const FilterInvocation& invocation, const FilterLog& log)
      : invocation_(invocation), log_(log) {}

  int run() {
    const std::vector<std::string>& args = invocation_.args;
    // The program name is not counted here: args[4] is the options string and args[5], when given,
    // is the file.
    if (args.size() < 5 || args.size() > 6) {
      say("ERROR: Usage: rastertowatermark job-id user title copies options [file]");
      return kFilterNoWatermark;
    }
    const std::vector<JobOption> options = parseJobOptions(args[4]);
    QueueWatermarks queue;
    // Without a printer description the queue contributes no watermark and the back side rule
    // keeps its default, so the job's own options decide alone.
    if (invocation_.ppdPath && !invocation_.ppdPath->empty()) {
      Result<PpdFile> ppd = PpdFile::open(*invocation_.ppdPath);
      // Going on would risk printing pages without a watermark the queue demands, so the job stops
      // before any output.
      if (!ppd) {
        say("ERROR: The printer description " + *invocation_.ppdPath +
            " cannot be read, so the queue's watermark is unknown: " + ppd.failure().words());
        return kFilterNoWatermark;
      }
      // The job may choose the queue's watermark options by their PPD names.
      std::vector<JobOption> chosen;
      // Only the two watermark options are handed to the PPD; names are compared without regard to
      // case.
      for (const JobOption& option : options) {
        if (strcasecmp(option.name.c_str(), kTextPpdOption) == 0 ||
            strcasecmp(option.name.c_str(), kPicturePpdOption) == 0) {
          chosen.push_back(option);
        }
      }
      // Marking comes before the choices are read, so that a choice made by the job is seen in
      // place of the queue's default.
      ppd->markDefaultsAndOptions(chosen);
      queue.text = ppd->markedChoice(kTextPpdOption);
      queue.picture = ppd->markedChoice(kPicturePpdOption);
      queue.textSettings = ppd->attribute(kTextSettingsAttribute);
      queue.pictureSettings = ppd->attribute(kPictureSettingsAttribute);
      backSide_ = backSideRule(ppd->attribute("cupsBackSide"), ppd->attribute("cupsFlipDuplex"));
    }
    asked_ = decideJobWatermarks(options, queue);
    if (asked_.any()) {
      // Loaded before the input is opened or a byte is written, so a watermark that cannot be
      // loaded fails the job with no page printed.
      Result<JobWatermark> job = JobWatermark::load(asked_);
      if (!job) {
        say("ERROR: The job's watermark cannot be drawn: " + job.failure().words());
        return kFilterNoWatermark;
      }
      job_.emplace(std::move(job).value());
      std::string what;
      if (asked_.picture) what += "picture \"" + asked_.picture->key + "\"";
      if (asked_.text)
        what += std::string(what.empty() ? "" : " and ") + "text \"" + asked_.text->key + "\"";
      say("INFO: Drawing the watermark " + what);
      say("DEBUG: Watermark settings: text " + asked_.textSettings + ", pictures " +
          asked_.pictureSettings + "; back sides: " + backSide_.backSide);
    } else {
      say("DEBUG: The job asks for no watermark; pages pass through unchanged");
    }

    // Declared at this level so that the descriptor stays open until copyPages has returned.
    InputFile file;
    int input = invocation_.input;
    if (args.size() == 6) {
      if (!file.open(args[5])) {
        say("ERROR: Unable to open the raster file " + args[5] + ": " + std::strerror(errno));
        return kFilterBadInput;
      }
      input = file.fd();
    }
    return copyPages(input);
  }

 private:
  void say(const std::string& line) { log_(line); }

  // Reports a failure tied to a page, counted from 1, and picks the status: a write error keeps
  // its own status even when it surfaces here, and anything else counts as bad input.
  int damaged(std::uint64_t page, const Failure& failure) {
    say("ERROR: The input raster is damaged or cut short at page " + std::to_string(page) +
        " (the pages before it were printed): " + failure.words());
    return failure.code == Error::fileNotWritten ? kFilterNotWritten : kFilterBadInput;
  }

  int notWritten(const Failure& failure) {
    say("ERROR: Unable to write the raster: " + failure.words());
    return kFilterNotWritten;
  }

  // Reads headers until the input ends and stops at the first page that does not succeed. In that
  // case the writer is not closed explicitly, and the page's status is returned as it is.
  int copyPages(int input) {
    Result<RasterReader> opened = RasterReader::open(input);
    if (!opened) return damaged(1, opened.failure());
    RasterReader& reader = *opened;
    // An empty input is a success: nothing is written, not even the start of a raster stream.
    if (reader.empty()) {
      say("DEBUG: The input is empty: no pages");
      return kFilterDone;
    }
    std::optional<RasterWriter> writer;
    std::uint64_t page = 0;
    for (;;) {
      // The counter is raised only once a header has been read, so a failure here belongs to the
      // page after the last one counted.
      Result<std::optional<RasterPageHeader>> next = reader.nextPage();
      if (!next) return damaged(page + 1, next.failure());
      // Opened after the first successful read, so an input that fails at its first header
      // produces no output, and before the end check, so a stream with no pages still gives a
      // raster stream. The writer takes over the reader's flavour.
      if (!writer) {
        Result<RasterWriter> made = RasterWriter::open(invocation_.output, reader.flavour());
        if (!made) return notWritten(made.failure());
        writer.emplace(std::move(made).value());
        // True when this filter's output type is the queue's final one; copyPage then reports the
        // pages for accounting.
        last_ = invocation_.finalContentType &&
                *invocation_.finalContentType == rasterMimeType(reader.flavour());
        say(std::string("DEBUG: Reading and writing ") + rasterFlavourName(reader.flavour()) +
            (last_ ? "; this is the queue's last filter" : ""));
      }
      if (!next->has_value()) break;
      ++page;
      const int status = copyPage(reader, *writer, **next, page);
      if (status != kFilterDone) return status;
    }
    // Closing can still reveal a write error, so its status is checked before success is reported.
    if (Status closed = writer->close(); !closed) return notWritten(closed.failure());
    say("DEBUG: " + std::to_string(page) + " pages written");
    return kFilterDone;
  }

  // Copies one page. The watermark is prepared before the header is written, so a page it cannot
  // be drawn on leaves nothing of itself in the output.
  int copyPage(RasterReader& reader, RasterWriter& writer, const RasterPageHeader& header,
               std::uint64_t page) {
    const PageFormat format = pageFormatOf(header);
    say("DEBUG: Page " + std::to_string(page) + ": " + std::to_string(header.width) + " x " +
        std::to_string(header.height) + " at " + std::to_string(header.xdpi) + " x " +
        std::to_string(header.ydpi) + " dpi, colour space " + std::to_string(header.colorSpace) +
        ", " + std::to_string(header.bitsPerColor) + "-bit, " +
        (format.supported ? orderName(format.order)
                          : "order " + std::to_string(header.colorOrder)));

    PageWatermark* watermark = nullptr;
    // An unsupported format is not an error: the page is copied unchanged, and the warning is
    // given once per job, naming the first such page.
    if (job_ && !format.supported && !warned_) {
      warned_ = true;
      say("WARNING: Pages of this kind (" + format.why +
          ") are printed without the watermark; the first is page " + std::to_string(page));
    }
    if (job_ && format.supported) {
      // Comparing the count before and after forPage shows whether this page needed a new
      // preparation, so the debug line is not repeated for pages that reuse one.
      const std::size_t preparedBefore = job_->preparedCount();
      Result<PageWatermark*> made =
          job_->forPage(header.width, header.height, header.xdpi, header.ydpi);
      if (!made) {
        say("ERROR: The job's watermark cannot be drawn on page " + std::to_string(page) + ": " +
            made.failure().words());
        // A failure blamed on the raster counts as bad input; any other means that the watermark
        // could not be drawn.
        return made.error() == Error::rasterDamaged ? kFilterBadInput : kFilterNoWatermark;
      }
      watermark = *made;
      if (job_->preparedCount() != preparedBefore) {
        say("DEBUG: Watermark prepared for pages of " + std::to_string(header.width) + " x " +
            std::to_string(header.height) + " at " + std::to_string(header.xdpi) + " x " +
            std::to_string(header.ydpi) + " dpi (" +
            (watermark->rows->kept() ? "rows kept" : "rows rendered for each page") + ")");
      }
      for (const std::string& note : job_->takeNotes()) say("WARNING: " + note);
    }
    const PageTurn turn = pageTurn(backSide_, header.duplex, header.tumble, page);
    if (watermark != nullptr && !turn.none()) {
      say(std::string("DEBUG: Page ") + std::to_string(page) + " is a back side turned " +
          (turn.reverseRows && turn.reverseColumns ? "half a turn"
           : turn.reverseRows                      ? "top to bottom"
                                                   : "left to right"));
    }

    // Beginning a page can fail on the output or on the header itself, and the two lead to
    // different statuses.
    if (Status begun = writer.beginPage(header); !begun) {
      if (begun.error() == Error::fileNotWritten) return notWritten(begun.failure());
      return damaged(page, begun.failure());
    }
    // The line length comes from the input, so an absurd value may ask for more memory than there
    // is; catching that here lets the message name the page.
    try {
      line_.resize(header.bytesPerLine);
    } catch (const std::bad_alloc&) {
      return damaged(page, Failure(Error::outOfMemory));
    }
    const std::uint64_t lines = header.lines();
    const std::uint64_t height = header.height;
    // Each line is read, blended in place and written before the next, so one line buffer is
    // enough for a page of any length.
    for (std::uint64_t l = 0; l < lines; ++l) {
      if (Status read = reader.readLine(line_.data()); !read) return damaged(page, read.failure());
      if (watermark != nullptr) {
        const auto row = static_cast<std::uint32_t>(l % height);
        const auto plane = static_cast<std::uint32_t>(l / height);
        Result<WatermarkSpan> span = watermark->rows->row(static_cast<std::int32_t>(row), turn);
        if (!span) {
          say("ERROR: The job's watermark cannot be drawn on page " + std::to_string(page) + ": " +
              span.failure().words());
          return kFilterNoWatermark;
        }
        blendLine(format, line_.data(), plane, row, *span);
      }
      if (Status written = writer.writeLine(line_.data()); !written) {
        return notWritten(written.failure());
      }
    }
    // CUPS counts printed pages from PAGE lines, so only the last filter writes them, and only
    // after the whole page is out. A copy count of 0 is reported as 1: page 3 gives "PAGE: 3 1".
    if (last_) {
      say("PAGE: " + std::to_string(page) + " " +
          std::to_string(header.numCopies == 0 ? 1 : header.numCopies));
    }
    return kFilterDone;
  }

  const FilterInvocation& invocation_;
  const FilterLog& log_;
  BackSideRule backSide_;
  JobWatermarks asked_;
  // Empty when the job asks for no watermark; copyPage then writes the lines as they were read.
  std::optional<JobWatermark> job_;
  bool warned_ = false;
  bool last_ = false;
  std::vector<std::uint8_t> line_;
};

}  // namespace

// Catches memory running out anywhere in the run apart from the line buffer, which copyPage
// handles itself. Unwinding destroys the run first, so an opened input file is closed before the
// message is logged.
int runPrintFilter(const FilterInvocation& invocation, const FilterLog& log) {
  try {
    return FilterRun(invocation, log).run();
  } catch (const std::bad_alloc&) {
    log("ERROR: Out of memory");
    return kFilterNoWatermark;
  }
}

}  // namespace wm
