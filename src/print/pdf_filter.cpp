/*
 * Draws a job's watermark on the pages of a PDF and writes the finished document to the
 * invocation's output. runPdfFilter makes one PdfFilterRun, whose run starts the job, opens the
 * document, calls drawOnPage for each page in turn and writes once at the end; a job without a
 * watermark is copied through instead. drawOnPage lays a page out, asks drawingFor for a drawing
 * and appends it. Drawings, picture images and glyph shapes are each remembered, so later pages
 * reuse what earlier ones added to the document. A failure is turned into a filter status by stop,
 * and that status ends the job.
 */
#include "print/pdf_filter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <string>
#include <tuple>
#include <utility>

#include "platform/pdf/pdf_document.h"
#include "print/halftone.h"
#include "print/job_spool.h"
#include "print/pdf_page_geometry.h"
#include "print/watermark_image.h"
#include "queue/queue_contract.h"

namespace wm {

namespace {

// The drawing the queue's PPD names; Multiply when it names none. A value it does not know is said
// once and drawn as Multiply (the watermark is the same; only the next step's speed differs).
PdfDrawing drawingOf(const std::optional<std::string>& named, const FilterLog& log) {
  const PdfDrawingReading reading = readPdfDrawing(named);
  if (!reading.understood) {
    log(MessageLevel::warning, std::string("The PPD's *") + kPdfDrawingAttribute + " " +
                                   quotedText(*named) + " is neither \"" + kPdfDrawingMultiply +
                                   "\" nor \"" + kPdfDrawingStencil + "\"; drawing " +
                                   kPdfDrawingMultiply);
  }
  return reading.drawing;
}

// The picture's image of a page size as PDF image data.
struct WatermarkImage {
  PdfImageData data;
  WatermarkImageBounds bounds;
};
// The image covers the rectangle in `bounds`, not the whole page, so whoever places it needs the
// bounds as well. Rows go from the watermark to the image data one at a time, so this function
// holds no full raster. Multiply takes 8-bit gray rows, the other drawing a 1-bit stencil.
Result<WatermarkImage> makeWatermarkImage(JobWatermark& watermark, std::int32_t width,
                                          std::int32_t height, PdfDrawing mode, std::uint64_t page,
                                          std::int32_t stencilDpi) {
  Result<WatermarkImageBounds> bounds =
      watermarkImageBounds(watermark, width, height, mode, page, stencilDpi);
  if (!bounds) return bounds.failure();
  WatermarkImage image;
  image.bounds = *bounds;
  Result<PdfImageData> data = PdfImageData::start(
      mode == PdfDrawing::multiply ? PdfImageKind::gray8 : PdfImageKind::stencil1,
      bounds->right - bounds->left, bounds->bottom - bounds->top);
  if (!data) return data.failure();
  if (Status rows = forEachWatermarkImageRow(
          watermark, *bounds, [&](const std::uint8_t* row) { return data->addRow(row); });
      !rows) {
    return rows.failure();
  }
  image.data = std::move(data).value();
  return image;
}

std::string pixels(std::int32_t width, std::int32_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// One run serves one job: the document and the caches belong to it. It keeps references to the
// invocation, the spool folder and the log, so these must outlive it.
class PdfFilterRun {
 public:
  PdfFilterRun(const FilterInvocation& invocation, const std::optional<std::string>& spoolFolder,
               const FilterLog& log)
      : invocation_(invocation), spoolFolder_(spoolFolder), log_(log) {}

  int run() {
    Result<FilterJob> started = startFilterJob(invocation_, kPdfFilterProgram, log_);
    if (!started) return stop(JobStop::notStarted, 0, started.failure());
    job_ = std::move(started).value();
    // Tested before the PDF is opened, so a job without a watermark goes through without being
    // parsed.
    if (!job_.watermark) return passThrough();
    // Must be set before picture_ is made, before drawingWords and before the first page, since
    // all of them choose by it.
    mode_ = drawingOf(job_.pdfDrawing, log_);
    // The picture's image: alone where the text is drawn over it in its gray; as a halftone, the
    // whole watermark, its text where it lies over the picture in the same dots as the glyphs'
    // pattern (the text's own dots, not both).
    if (job_.request.picture) {
      picture_.emplace(mode_ == PdfDrawing::multiply ? job_.watermark->pictureOnly()
                                                     : job_.watermark->copy());
    }
    say(MessageLevel::info, drawingWords());

    // Declared here, not inside the branch below, so that the handle behind `fd` lives until run
    // returns, while pages are still being drawn and the document is written.
    Result<FileHandle> spooled = FileHandle();
    Result<JobInput> input = JobInput::open(invocation_);
    if (!input) return cannotRead(input.failure());
    int fd = input->fd();
    if (!invocation_.documentIsFile()) {
      spooled = spoolPrivately(fd, spoolFolder_);
      // fileNotWritten means the spool file could not take the data; other failures are put down
      // to the input it was copied from.
      if (!spooled && spooled.error() == Error::fileNotWritten) {
        return stop(JobStop::spoolUnwritable, 0, spooled.failure());
      }
      if (!spooled) return cannotRead(spooled.failure());
      fd = spooled->get();
    }
    Result<PdfDocument> opened = PdfDocument::open(fd);
    if (!opened) return cannotRead(opened.failure());
    document_ = std::move(opened).value();
    say(MessageLevel::debug, std::to_string(document_.pageCount()) + " pages");

    for (std::size_t page = 0; page < document_.pageCount(); ++page) {
      int status = kFilterDone;
      // A page begins here: running out of memory in it stops the job, saying which page.
      try {
        status = drawOnPage(page);
      } catch (const std::bad_alloc&) {
        status = stop(JobStop::outOfMemory, page + 1, Error::outOfMemory);
      }
      // The first page that fails ends the job before document_.write below, so no partly marked
      // document is sent on.
      if (status != kFilterDone) return status;
    }
    Result<PdfWriteSummary> written = document_.write(invocation_.output);
    if (!written) return stop(JobStop::outputUnwritable, 0, written.failure());
    // The drawings counted are the distinct pairs of page size and text: ten equal pages with the
    // same text report 1.
    say(MessageLevel::debug, std::to_string(document_.pageCount()) + " pages written with " +
                                 std::to_string(drawings_.size()) + " watermark drawing" +
                                 (drawings_.size() == 1 ? "" : "s") + ", " +
                                 std::to_string(written->bytes) + " bytes");
    return kFilterDone;
  }

 private:
  void say(MessageLevel level, const std::string& text) { log_(level, text); }

  // Reports the failure and returns the status, so callers leave with `return stop(...)`. Pages
  // are counted from 1 here; 0 is used for failures that belong to no single page.
  int stop(JobStop why, std::uint64_t page, const Failure& failure) {
    return stopJob(log_, why, {"PDF", page}, failure);
  }
  int cannotRead(const Failure& failure) { return stop(JobStop::inputUnreadable, 0, failure); }

  std::string drawingWords() const {
    const std::string dots = "black dots at " + std::to_string(job_.resolution) + " dpi";
    std::string words = "The watermark is drawn";
    if (picture_) {
      words += mode_ == PdfDrawing::multiply
                   ? ", its picture as an 8-bit gray image multiplied into each page"
                   : ", its picture as a 1-bit stencil of " + dots;
    }
    if (job_.request.text) {
      words += mode_ == PdfDrawing::multiply
                   ? ", its text as glyph outlines in its gray multiplied into each page"
                   : ", its text as glyph outlines filled with " + dots;
    }
    return words;
  }

  // run comes here before it opens the input itself, so the document is read from its start.
  int passThrough() {
    Result<JobInput> input = JobInput::open(invocation_);
    if (!input) return cannotRead(input.failure());
    if (Status copied = copyAll(input->fd(), invocation_.output); !copied) {
      // copyAll says which side failed: fileNotWritten for the output.
      return stop(copied.error() == Error::fileNotWritten ? JobStop::outputUnwritable
                                                          : JobStop::inputUnreadable,
                  0, copied.failure());
    }
    return kFilterDone;
  }

  // Returns kFilterDone, or the status of the step that failed. The page index counts from 0, the
  // number in messages and in the watermark's text from 1. A layout that fails with pdfDamaged is
  // blamed on the file; another layout failure means that this page cannot be drawn on.
  int drawOnPage(std::size_t index) {
    const std::uint64_t number = index + 1;
    Result<PdfPageAttributes> attributes = document_.pageAttributes(index);
    if (!attributes) return stop(JobStop::inputDamaged, number, attributes.failure());
    Result<PdfPageLayout> layout = layOutPdfPage(*attributes);
    if (!layout) {
      return stop(
          layout.error() == Error::pdfDamaged ? JobStop::inputDamaged : JobStop::notDrawable,
          number, layout.failure());
    }
    Result<PdfDrawingId> drawing = drawingFor(*layout, number);
    if (!drawing) return stop(JobStop::notDrawable, number, drawing.failure());
    // A drawing is shared by pages of one size and text, so what is particular to this page's
    // layout enters here, through the matrix.
    if (Status drawn = document_.appendDrawing(index, *drawing, pdfDeviceMatrix(*layout),
                                               mode_ == PdfDrawing::multiply);
        !drawn) {
      return stop(
          drawn.error() == Error::outOfMemory ? JobStop::outOfMemory : JobStop::inputDamaged,
          number, drawn.failure());
    }
    return kFilterDone;
  }

  // The drawing for pages of the layout's size as read that show the same text (a text with
  // {page} differs from page to page), made at the first such page: the picture's image, shared
  // by every page of the size, and the text's glyphs, each glyph's shape shared by every page.
  Result<PdfDrawingId> drawingFor(const PdfPageLayout& layout, std::uint64_t number) {
    // Left empty without a text, so the key then depends on the size alone. For a text-only
    // watermark, three equal pages make one drawing when the text is fixed and three when it holds
    // the page number.
    const std::string filled = job_.request.text ? job_.watermark->textOfPage(number) : "";
    DrawingKey key{layout.width, layout.height, filled};
    if (auto found = drawings_.find(key); found != drawings_.end()) return found->second;
    const std::string size = pixels(layout.width, layout.height) + " at 600 dpi";
    // The watermark's own failures carry their outside text escaped already; the PDF layer's
    // words are escaped here.
    auto cannot = [&](const Failure& failure, bool fromPdf = false) {
      return Failure(failure.code, (fromPdf ? outsideText(failure.words()) : failure.words()) +
                                       " (pages of " + size + ")");
    };
    PdfDrawingParts parts;
    std::string words;
    if (picture_) {
      Result<PdfPlacedImage> image = pictureImage(layout, number, words);
      if (!image) return cannot(image.failure(), image.error() == Error::outOfMemory);
      parts.images.push_back(*image);
    }
    if (job_.request.text) {
      Result<JobWatermark::TextShapes> text =
          job_.watermark->textShapes(number, layout.width, layout.height);
      if (!text) return cannot(text.failure());
      // The whole line turns by one angle, so its sine and cosine are taken once and each glyph
      // adds its own position. At 0 degrees the matrix is {1, 0, 0, 1, x, y}, a plain move; at 90
      // degrees it is {0, 1, -1, 0, x, y}, which turns the shape's x axis to point up.
      const double radians = text->line.rotationDegrees * 3.14159265358979323846 / 180.0;
      const double c = std::cos(radians), s = std::sin(radians);
      for (const PlacedLineGlyph& glyph : text->line.glyphs) {
        Result<PdfShapeId> shape = shapeOf(text->line, glyph.shape);
        if (!shape) return cannot(shape.failure(), true);
        parts.shapes.push_back({*shape, PdfMatrix{c, s, -s, c, glyph.x, glyph.y}});
      }
      if (mode_ == PdfDrawing::multiply) {
        parts.fill.kind = PdfShapeFill::Kind::gray;
        parts.fill.gray = text->gray;
      } else {
        Result<std::array<std::uint8_t, 8>> tile = textHalftoneTile(text->gray);
        if (!tile) return cannot(tile.failure());
        parts.fill.kind = PdfShapeFill::Kind::halftone;
        parts.fill.tile = *tile;
        // The drawing's grid has 600 units to the inch, so a printer dot at 300 dpi is 2 units
        // wide and one at 600 dpi is 1.
        parts.fill.dot = 600.0 / job_.resolution;
      }
      // `words` is still empty when there is no picture or its image was made for an earlier page;
      // the log line then speaks of the text alone and needs no separator.
      words += std::string(words.empty() ? "" : "; ") + "text of " +
               std::to_string(text->line.glyphs.size()) + " glyphs";
    }
    Result<PdfDrawingId> added = document_.addDrawing(layout.width, layout.height, parts);
    if (!added) return cannot(added.failure(), true);
    say(MessageLevel::debug, "Watermark for pages of " + size + " (first page " +
                                 std::to_string(number) + "): " + words);
    // Remembered once the document has accepted the drawing, so a failed attempt leaves no entry.
    // The key is moved from here, after its last use.
    drawings_.emplace(std::move(key), *added);
    return *added;
  }

  // The picture's image on pages of the layout's size, made at the first of them.
  Result<PdfPlacedImage> pictureImage(const PdfPageLayout& layout, std::uint64_t number,
                                      std::string& words) {
    const std::pair<std::int32_t, std::int32_t> size{layout.width, layout.height};
    // On a hit `words` is left as it was, so the log describes an image at the page where it was
    // made.
    if (auto found = pictureImages_.find(size); found != pictureImages_.end()) {
      return found->second;
    }
    Result<WatermarkImage> made =
        makeWatermarkImage(*picture_, layout.width, layout.height, mode_, number, job_.resolution);
    if (!made) return made.failure();
    const WatermarkImageBounds& b = made->bounds;
    words += "an image of " + pixels(b.right - b.left, b.bottom - b.top) + " at " +
             std::to_string(b.dpi) + " dpi from (" + std::to_string(b.left) + ", " +
             std::to_string(b.top) + "), " + std::to_string(made->data.compressedBytes()) +
             " bytes compressed";
    // Grid units per image pixel: an image at 300 dpi has a scale of 2, so a left edge at pixel
    // 100 lies at 200.
    const double scale = 600.0 / b.dpi;
    PdfPlacedImage placed;
    placed.left = b.left * scale;
    // Image rows count down from the top, so the height below the image is what remains under its
    // last row. With a device height of 3300 rows, a bottom of 3000 and a scale of 2, that is 300
    // rows, or 600 units.
    placed.bottom = (b.deviceHeight - b.bottom) * scale;  // the grid counts rows up
    placed.scale = scale;
    // The data is moved into the document here, so its compressed size had to be read for `words`
    // before this.
    Result<PdfImageId> image = document_.addImage(std::move(made->data));
    if (!image) return image.failure();
    placed.image = *image;
    pictureImages_.emplace(size, placed);
    return placed;
  }

  // The document's shape of the line's shape `index`, added at its first use.
  Result<PdfShapeId> shapeOf(const LineShapes& line, std::size_t index) {
    // An index holds within one line only, and the same glyph can have another index in the next
    // page's text. The key is what identifies a shape across lines; keys and shapes run in
    // parallel, so one index serves both. The search is linear over the distinct shapes added so
    // far.
    const GlyphShapeKey& key = line.keys[index];
    for (const auto& [known, id] : shapes_) {
      if (known == key) return id;
    }
    Result<PdfShapeId> added = document_.addShape(line.shapes[index]);
    if (!added) return added.failure();
    shapes_.emplace_back(key, *added);
    return *added;
  }

  const FilterInvocation& invocation_;
  const std::optional<std::string>& spoolFolder_;
  const FilterLog& log_;
  FilterJob job_;
  PdfDrawing mode_ = PdfDrawing::multiply;
  std::optional<JobWatermark> picture_;  // the picture alone, drawn as an image
  // The ids in the three containers below were given out by this document and mean nothing in
  // another, so they must be dropped if it is ever replaced.
  PdfDocument document_;
  std::map<std::pair<std::int32_t, std::int32_t>, PdfPlacedImage> pictureImages_;  // by size
  std::vector<std::pair<GlyphShapeKey, PdfShapeId>> shapes_;
  using DrawingKey = std::tuple<std::int32_t, std::int32_t, std::string>;  // width, height, text
  std::map<DrawingKey, PdfDrawingId> drawings_;
};

}  // namespace

// Returns the filter's exit status. The catch takes memory failures outside the page loop, such as
// those while opening or writing, and so reports page 0. The run has been destroyed by the time it
// is entered, which gives its memory back before the message is made.
int runPdfFilter(const FilterInvocation& invocation, const std::optional<std::string>& spoolFolder,
                 const FilterLog& log) {
  try {
    return PdfFilterRun(invocation, spoolFolder, log).run();
  } catch (const std::bad_alloc&) {
    return stopJob(log, JobStop::outOfMemory, {"PDF", 0}, Error::outOfMemory);
  }
}

}  // namespace wm
