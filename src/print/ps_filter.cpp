#include "print/ps_filter.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "print/halftone.h"
#include "print/job_spool.h"
#include "print/ps_drawing.h"
#include "queue/queue_contract.h"

namespace wm {

namespace {

// A page's size in points; 0 by 0 when it is not known.
struct PointSize {
  double width = 0;
  double height = 0;
  bool known() const { return width > 0 && height > 0; }
};

// The page size a page says it has: %%PageBoundingBox: llx lly urx ury (its upper right corner,
// as pstops writes the sheet's box from the origin); unknown when it says none that is usable.
PointSize boundingBoxSize(const std::string& line) {
  double llx = 0, lly = 0, urx = 0, ury = 0;
  if (std::sscanf(line.c_str() + 18, "%lf %lf %lf %lf", &llx, &lly, &urx, &ury) != 4) return {};
  if (!(urx > llx) || !(ury > lly) || urx > 14400 * 72.0 || ury > 14400 * 72.0) return {};
  return PointSize{urx, ury};
}

bool startsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

// Reads lines from a file descriptor, each with its line end; a last line may have none.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // False at the end; `failed` set when reading failed.
  bool next(std::string& line) {
    line.clear();
    for (;;) {
      const std::size_t end = buffer_.find('\n', at_);
      if (end != std::string::npos) {
        line.assign(buffer_, at_, end + 1 - at_);
        at_ = end + 1;
        return true;
      }
      if (eof_) {
        line.assign(buffer_, at_, std::string::npos);
        at_ = buffer_.size();
        return !line.empty();
      }
      buffer_.erase(0, at_);
      at_ = 0;
      char chunk[65536];
      const ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        failed = errno;
        eof_ = true;
      } else if (got == 0) {
        eof_ = true;
      } else {
        buffer_.append(chunk, static_cast<std::size_t>(got));
      }
    }
  }
  int failed = 0;

 private:
  int fd_;
  std::string buffer_;
  std::size_t at_ = 0;
  bool eof_ = false;
};

// Writes to a file descriptor through a buffer, every write checked (flush() at the end).
class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) {}
  bool put(const std::string& bytes) {
    buffer_ += bytes;
    return buffer_.size() < kSize || flush();
  }
  bool flush() {
    std::size_t done = 0;
    while (done < buffer_.size() && failed == 0) {
      const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed = n < 0 ? errno : EIO;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return failed == 0;
  }
  int failed = 0;

 private:
  static constexpr std::size_t kSize = 256 * 1024;
  int fd_;
  std::string buffer_;
};

class PsFilterRun {
 public:
  PsFilterRun(const FilterInvocation& invocation, const FilterLog& log)
      : invocation_(invocation), log_(log), out_(invocation.output) {}

  int run() {
    Result<FilterJob> started = startFilterJob(invocation_, kPsFilterProgram, log_);
    if (!started) return stop(JobStop::notStarted, 0, started.failure());
    job_ = std::move(started).value();
    Result<JobInput> input = JobInput::open(invocation_);
    if (!input) return stop(JobStop::inputUnreadable, 0, input.failure());
    if (!job_.watermark) return passThrough(input->fd());
    // The picture's stencil shows the whole watermark: where the text lies over the picture, in
    // the same dots as the glyphs' pattern.
    if (job_.request.picture) picture_.emplace(job_.watermark->copy());
    say(MessageLevel::info,
        "The watermark is drawn over each page as it is shown, in black dots at " +
            std::to_string(job_.resolution) + " dpi");

    LineReader in(input->fd());
    std::string line;
    std::optional<std::string> held;  // a line read ahead
    const auto next = [&](std::string& into) {
      if (!held) return in.next(into);
      into = std::move(*held);
      held.reset();
      return true;
    };
    std::uint64_t page = 0;
    while (next(line)) {
      const bool pageLine = startsWith(line, "%%Page:");
      if (!prologDone_ && (pageLine || startsWith(line, "%%EndSetup"))) {
        // After the job's setup (its fonts, its page device), before the first page.
        if (!pageLine && !put(line)) return notWritten();
        if (!put(psProlog())) return notWritten();
        prologDone_ = true;
        if (!put(std::string())) return notWritten();  // what was held goes out now
        if (!pageLine) continue;
      }
      if (!pageLine) {
        if (!put(line)) return notWritten();
        if (!prologDone_ && held_.size() > kHeldBytes) {
          return stop(JobStop::noPagesFound, 0,
                      Failure(Error::badArguments,
                              "in its first " + std::to_string(kHeldBytes >> 20) + " MiB"));
        }
        continue;
      }
      // The page's header comments, then its drawing, before anything the page draws itself.
      ++page;
      PointSize size;
      std::string header = line;
      std::string more;
      while (in.next(more)) {
        if (startsWith(more, "%%Page:") || !startsWith(more, "%%Page")) {
          held = std::move(more);
          break;
        }
        if (startsWith(more, "%%PageBoundingBox:")) size = boundingBoxSize(more);
        header += more;
      }
      if (!put(header)) return notWritten();
      if (const int status = drawingFor(page, size); status != kFilterDone) return status;
    }
    if (in.failed != 0) {
      return stop(JobStop::inputUnreadable, 0,
                  Failure(Error::fileUnreadable,
                          std::string("cannot read the job: ") + std::strerror(in.failed)));
    }
    if (page == 0) return stop(JobStop::noPagesFound, 0, Failure(Error::badArguments, ""));
    if (!out_.flush()) return notWritten();
    say(MessageLevel::debug, std::to_string(page) + " pages written with " +
                                 std::to_string(drawings_.size()) + " watermark drawing" +
                                 (drawings_.size() == 1 ? "" : "s"));
    return kFilterDone;
  }

 private:
  // What comes before the first page is held until the watermark's prolog can follow it: a job
  // without pages sends nothing to the printer.
  static constexpr std::size_t kHeldBytes = 64u << 20;

  void say(MessageLevel level, const std::string& text) { log_(level, text); }
  bool put(const std::string& bytes) {
    if (!prologDone_) {
      held_ += bytes;
      return true;
    }
    if (!held_.empty()) {
      if (!out_.put(held_)) return false;
      held_.clear();
      held_.shrink_to_fit();
    }
    return out_.put(bytes);
  }

  int stop(JobStop why, std::uint64_t page, const Failure& failure) {
    return stopJob(log_, why, {"PostScript", page}, failure);
  }
  int notWritten() {
    return stop(JobStop::outputUnwritable, 0,
                Failure(Error::fileNotWritten, std::strerror(out_.failed)));
  }

  int passThrough(int fd) {
    if (Status copied = copyAll(fd, invocation_.output); !copied) {
      // copyAll says which side failed: fileNotWritten for the output.
      return stop(copied.error() == Error::fileNotWritten ? JobStop::outputUnwritable
                                                          : JobStop::inputUnreadable,
                  0, copied.failure());
    }
    return kFilterDone;
  }

  // Writes the page's drawing (defined at the first page of its size, or of its text), and makes
  // it the one drawn when the page is shown.
  int drawingFor(std::uint64_t number, PointSize size) {
    if (!size.known() && job_.pageSize) size = {job_.pageSize->width, job_.pageSize->length};
    if (!size.known()) size = {595, 842};
    const auto side = [](double points) {
      return static_cast<std::int32_t>(std::floor(points * 600.0 / 72.0 + 0.5));
    };
    const std::int32_t width = side(size.width), height = side(size.height);
    const std::string page = "page " + std::to_string(number);
    const std::string filled = job_.request.text ? job_.watermark->textOfPage(number) : "";
    const auto key = std::tuple{width, height, filled};
    if (auto found = drawings_.find(key); found != drawings_.end()) {
      return put(psUseDrawing(found->second)) ? kFilterDone : notWritten();
    }
    const auto cannot = [&](const Failure& failure) {
      return stop(
          JobStop::notDrawable, number,
          Failure(failure.code, failure.words() + " (pages of " + std::to_string(width) + " x " +
                                    std::to_string(height) + " pixels at 600 dpi)"));
    };
    try {
      std::optional<PsStencil> stencil;
      if (picture_) {
        Result<WatermarkImageBounds> bounds = watermarkImageBounds(
            *picture_, width, height, PdfDrawing::stencil, number, job_.resolution);
        if (!bounds) return cannot(bounds.failure());
        stencil.emplace();
        stencil->bounds = *bounds;
        stencil->rows.reserve(bounds->rowBytes() *
                              static_cast<std::size_t>(bounds->bottom - bounds->top));
        Status rows = forEachWatermarkImageRow(*picture_, *bounds, [&](const std::uint8_t* row) {
          stencil->rows.insert(stencil->rows.end(), row, row + bounds->rowBytes());
          return Status();
        });
        if (!rows) return cannot(rows.failure());
      }
      std::vector<PsPlacedShape> shapes;
      std::array<std::uint8_t, 8> tile{};
      std::string definitions;
      if (job_.request.text) {
        Result<JobWatermark::TextShapes> text = job_.watermark->textShapes(number, width, height);
        if (!text) return cannot(text.failure());
        Result<std::array<std::uint8_t, 8>> textTile = textHalftoneTile(text->gray);
        if (!textTile) return cannot(textTile.failure());
        tile = *textTile;
        const double radians = text->line.rotationDegrees * 3.14159265358979323846 / 180.0;
        const double c = std::cos(radians), s = std::sin(radians);
        for (const PlacedLineGlyph& glyph : text->line.glyphs) {
          const GlyphShapeKey& shapeKey = text->line.keys[glyph.shape];
          std::size_t id = shapes_.size();
          for (std::size_t i = 0; i < shapes_.size(); ++i) {
            if (shapes_[i] == shapeKey) id = i;
          }
          if (id == shapes_.size()) {
            shapes_.push_back(shapeKey);
            definitions += psShapeDefinition(id, text->line.shapes[glyph.shape]);
          }
          shapes.push_back({id, c, s, glyph.x, glyph.y});
        }
      }
      const std::string name = "WmD" + std::to_string(drawings_.size());
      definitions +=
          psDrawingDefinition(name, stencil ? &*stencil : nullptr, shapes, tile, job_.resolution);
      say(MessageLevel::debug, "Watermark for pages of " + std::to_string(width) + " x " +
                                   std::to_string(height) + " pixels at 600 dpi (first " + page +
                                   "): " + std::to_string(definitions.size()) + " bytes");
      drawings_.emplace(key, name);
      if (!put(definitions) || !put(psUseDrawing(name))) return notWritten();
      return kFilterDone;
    } catch (const std::bad_alloc&) {
      return stop(JobStop::outOfMemory, number, Error::outOfMemory);
    }
  }

  const FilterInvocation& invocation_;
  const FilterLog& log_;
  Writer out_;
  FilterJob job_;
  std::optional<JobWatermark> picture_;  // the picture alone
  std::map<std::tuple<std::int32_t, std::int32_t, std::string>, std::string> drawings_;
  std::vector<GlyphShapeKey> shapes_;  // defined so far, by their number
  bool prologDone_ = false;
  std::string held_;
};

}  // namespace

int runPsFilter(const FilterInvocation& invocation, const FilterLog& log) {
  try {
    return PsFilterRun(invocation, log).run();
  } catch (const std::bad_alloc&) {
    return stopJob(log, JobStop::outOfMemory, {"PostScript", 0}, Error::outOfMemory);
  }
}

}  // namespace wm
