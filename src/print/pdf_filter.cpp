#include "print/pdf_filter.h"

#include <strings.h>

#include <map>
#include <new>
#include <string>
#include <tuple>
#include <utility>

#include "platform/pdf/pdf_document.h"
#include "print/job_spool.h"
#include "print/pdf_outline_text.h"
#include "print/pdf_page_geometry.h"
#include "print/pdf_watermark_image.h"
#include "print/queue_contract.h"

namespace wm {

namespace {

// The drawing mode the queue's PPD names; Multiply when it names none. Another value is said
// once and drawn as Multiply (the watermark is the same; only the next step's speed differs).
PdfDrawingMode drawingMode(const std::optional<std::string>& named, const FilterLog& log) {
  if (!named || strcasecmp(named->c_str(), kPdfDrawingMultiply) == 0) {
    return PdfDrawingMode::multiply;
  }
  if (strcasecmp(named->c_str(), kPdfDrawingStencil) == 0) return PdfDrawingMode::stencil;
  log(MessageLevel::warning, std::string("The PPD's *") + kPdfDrawingAttribute + " " +
                                 quotedText(*named) + " is neither \"" + kPdfDrawingMultiply +
                                 "\" nor \"" + kPdfDrawingStencil + "\"; drawing " +
                                 kPdfDrawingMultiply);
  return PdfDrawingMode::multiply;
}

std::string pixels(std::int32_t width, std::int32_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

class PdfFilterRun {
 public:
  PdfFilterRun(const FilterInvocation& invocation, const std::optional<std::string>& spoolFolder,
               const FilterLog& log)
      : invocation_(invocation), spoolFolder_(spoolFolder), log_(log) {}

  int run() {
    Result<FilterJob> started = startFilterJob(invocation_, kPdfFilterProgram, log_);
    if (!started) return filterStatusFor(started.failure());
    job_ = std::move(started).value();
    if (!job_.watermark) return passThrough();
    mode_ = drawingMode(job_.pdfDrawing, log_);
    if (const int status = splitOutlineText(); status != kFilterDone) return status;
    say(MessageLevel::info, drawingWords());

    Result<FileHandle> spooled = FileHandle();
    Result<JobInput> input = JobInput::open(invocation_);
    if (!input) return cannotRead(input.failure());
    int fd = input->fd();
    if (invocation_.args.size() < 6) {
      spooled = spoolPrivately(fd, spoolFolder_);
      if (!spooled && spooled.error() == Error::fileNotWritten) {
        say(MessageLevel::error,
            "The job's PDF cannot be copied into the spool folder: " + spooled.failure().words());
        return kFilterNotWritten;
      }
      if (!spooled) return cannotRead(spooled.failure());
      fd = spooled->get();
    }
    Result<PdfDocument> opened = PdfDocument::open(fd, PdfDamage::refuse);
    if (!opened) return cannotRead(opened.failure());
    document_ = std::move(opened).value();
    say(MessageLevel::debug, std::to_string(document_.pageCount()) + " pages");

    for (std::size_t page = 0; page < document_.pageCount(); ++page) {
      int status = kFilterDone;
      // A page begins here: running out of memory in it stops the job, saying which page.
      try {
        status = drawOnPage(page);
      } catch (const std::bad_alloc&) {
        say(MessageLevel::error,
            "Out of memory on page " + std::to_string(page + 1) + "; the job stops there");
        status = kFilterNoWatermark;
      }
      if (status != kFilterDone) return status;
    }
    Result<PdfWriteSummary> written = document_.write(invocation_.output);
    if (!written) {
      say(MessageLevel::error,
          "Unable to write the PDF: " + outsideText(written.failure().words()));
      return written.error() == Error::pdfDamaged ? kFilterBadInput : kFilterNotWritten;
    }
    say(MessageLevel::debug, std::to_string(document_.pageCount()) + " pages written with " +
                                 std::to_string(drawings_.size()) + " watermark drawing" +
                                 (drawings_.size() == 1 ? "" : "s") + ", " +
                                 std::to_string(written->bytes) + " bytes");
    return kFilterDone;
  }

 private:
  void say(MessageLevel level, const std::string& text) { log_(level, text); }

  int cannotRead(const Failure& failure) {
    say(MessageLevel::error, "The job's PDF cannot be read: " + outsideText(failure.words()));
    return failure.code == Error::outOfMemory ? kFilterNoWatermark : kFilterBadInput;
  }

  // Outline text is drawn as a path (its stroked outlines, filled); the rest of the watermark (a
  // picture, or filled text) is the image.
  int splitOutlineText() {
    Result<std::optional<OutlineText>> outline = OutlineText::of(job_.request);
    if (!outline) {
      say(MessageLevel::error, "The job's watermark cannot be drawn: " + outline.failure().words());
      return kFilterNoWatermark;
    }
    outline_ = std::move(outline).value();
    if (!outline_) {
      imageWatermark_ = &*job_.watermark;
      return kFilterDone;
    }
    if (!job_.request.picture) return kFilterDone;
    WatermarkRequest pictureOnly = job_.request;
    pictureOnly.text.reset();
    Result<JobWatermark> picture = JobWatermark::load(pictureOnly);
    if (!picture) {
      say(MessageLevel::error, "The job's watermark cannot be drawn: " + picture.failure().words());
      return kFilterNoWatermark;
    }
    pictureWatermark_.emplace(std::move(picture).value());
    imageWatermark_ = &*pictureWatermark_;
    return kFilterDone;
  }

  std::string drawingWords() const {
    std::string words = "The watermark is drawn ";
    if (imageWatermark_ != nullptr) {
      words += mode_ == PdfDrawingMode::multiply
                   ? "as an 8-bit gray image multiplied into each page"
                   : "as a 1-bit stencil painted black on each page";
    }
    if (outline_) {
      words += std::string(imageWatermark_ != nullptr ? ", its " : "with its ") +
               "outline text as a path " +
               (mode_ == PdfDrawingMode::multiply ? "multiplied into" : "painted in its gray on") +
               " each page";
    }
    return words;
  }

  int passThrough() {
    Result<JobInput> input = JobInput::open(invocation_);
    if (!input) return cannotRead(input.failure());
    if (Status copied = copyAll(input->fd(), invocation_.output); !copied) {
      if (copied.error() == Error::fileNotWritten) {
        say(MessageLevel::error, "Unable to write the PDF: " + copied.failure().words());
        return kFilterNotWritten;
      }
      return cannotRead(copied.failure());
    }
    return kFilterDone;
  }

  int drawOnPage(std::size_t index) {
    const std::string page = "page " + std::to_string(index + 1);
    Result<PdfPageAttributes> attributes = document_.pageAttributes(index);
    if (!attributes) return cannotRead(attributes.failure());
    Result<PdfPageLayout> layout = layOutPdfPage(*attributes);
    if (!layout) {
      if (layout.error() == Error::pdfDamaged) {
        say(MessageLevel::error,
            "The job's PDF is damaged: " + page + ": " + layout.failure().words());
        return kFilterBadInput;
      }
      say(MessageLevel::error,
          "The job's watermark cannot be drawn on " + page + ": " + layout.failure().words());
      return kFilterNoWatermark;
    }
    Result<PdfDrawingId> drawing = drawingFor(*layout, index + 1, page);
    if (!drawing) return kFilterNoWatermark;
    if (Status drawn = document_.appendDrawing(index, *drawing, pdfDeviceMatrix(*layout),
                                               mode_ == PdfDrawingMode::multiply);
        !drawn) {
      if (drawn.error() == Error::outOfMemory) {
        say(MessageLevel::error, "Out of memory on " + page);
        return kFilterNoWatermark;
      }
      return cannotRead(drawn.failure());
    }
    return kFilterDone;
  }

  // The drawing for pages of the layout's size as read that show the same text (a text with
  // {page} differs from page to page), made at the first such page.
  Result<PdfDrawingId> drawingFor(const PdfPageLayout& layout, std::uint64_t number,
                                  const std::string& page) {
    const std::string filled = job_.request.text ? job_.watermark->textOfPage(number) : "";
    DrawingKey key{layout.width, layout.height, filled};
    if (auto found = drawings_.find(key); found != drawings_.end()) return found->second;
    const std::string size = pixels(layout.width, layout.height) + " at 600 dpi";
    // The watermark's own failures carry their outside text escaped already; the PDF layer's
    // words are escaped here.
    auto cannot = [&](const Failure& failure, bool fromPdf = false) {
      say(MessageLevel::error,
          "The job's watermark cannot be drawn on " + page + " (" + size +
              "): " + (fromPdf ? outsideText(failure.words()) : failure.words()));
      return failure;
    };
    std::vector<PdfPlacedImage> images;
    std::string words;
    if (imageWatermark_ != nullptr) {
      Result<WatermarkImage> made =
          makeWatermarkImage(*imageWatermark_, layout.width, layout.height, mode_, number);
      if (!made) return cannot(made.failure());
      const std::int32_t w = made->right - made->left, h = made->bottom - made->top;
      words += "an image of " + pixels(w, h) + " from (" + std::to_string(made->left) + ", " +
               std::to_string(made->top) + "), " + std::to_string(made->data.compressedBytes()) +
               " bytes compressed";
      PdfPlacedImage placed;
      placed.left = made->left;
      placed.bottom = layout.height - made->bottom;  // the grid counts rows up
      placed.data = std::move(made->data);
      images.push_back(std::move(placed));
    }
    std::optional<OutlineText::Placed> text;
    if (outline_) {
      Result<OutlineText::Placed> placed = outline_->on(
          layout.width, layout.height,
          job_.watermark->fittedText(number, layout.width, layout.height));
      if (!placed) return cannot(placed.failure());
      words += std::string(words.empty() ? "" : "; ") + "outline text of " +
               std::to_string(placed->path.points.size()) + " points";
      text = std::move(placed).value();
    }
    Result<PdfDrawingId> added =
        document_.addDrawing(layout.width, layout.height, std::move(images),
                             text ? &text->path : nullptr, text ? text->gray : 0);
    if (!added) return cannot(added.failure(), true);
    say(MessageLevel::debug, "Watermark for pages of " + size + " (first " + page + "): " + words);
    drawings_.emplace(std::move(key), *added);
    return *added;
  }

  const FilterInvocation& invocation_;
  const std::optional<std::string>& spoolFolder_;
  const FilterLog& log_;
  FilterJob job_;
  PdfDrawingMode mode_ = PdfDrawingMode::multiply;
  std::optional<OutlineText> outline_;            // outline text, drawn as a path
  std::optional<JobWatermark> pictureWatermark_;  // the picture alone, beside outline text
  JobWatermark* imageWatermark_ = nullptr;        // what the image shows, if anything
  PdfDocument document_;
  using DrawingKey = std::tuple<std::int32_t, std::int32_t, std::string>;  // width, height, text
  std::map<DrawingKey, PdfDrawingId> drawings_;
};

}  // namespace

int runPdfFilter(const FilterInvocation& invocation, const std::optional<std::string>& spoolFolder,
                 const FilterLog& log) {
  try {
    return PdfFilterRun(invocation, spoolFolder, log).run();
  } catch (const std::bad_alloc&) {
    log(MessageLevel::error, "Out of memory");
    return kFilterNoWatermark;
  }
}

}  // namespace wm
