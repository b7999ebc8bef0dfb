/*
 * Turns a watermark request into prepared pages or glyph shapes, with failures that name the key
 * and the settings file. `load` comes first and keeps the entries, the faces and the picture's
 * description; `forPage` then looks in a small cache and calls `prepare` when the page's size,
 * resolution or text is new. `prepare` plans on the page as it would be at 600 dpi and passes the
 * device scale on for drawing. `textShapes` follows the same text rules but goes round the cache.
 * The cache and the decoded pictures belong to one object and change as pages are asked for.
 */
#include "print/job_watermark.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "platform/text_encoding/text_encoding.h"
#include "print/message_text.h"

namespace wm {

namespace {

std::string textName(const RequestedWatermark& asked) {
  return "watermark text " + quotedText(asked.key) + " (" + asked.from + ")";
}
std::string pictureName(const RequestedWatermark& asked) {
  return "watermark picture " + quotedText(asked.key) + " (" + asked.from + ")";
}

// Why the entry asked for is not there, naming the key, the file and, when some key differs from
// it only in letter case or white space, that key.
Failure missingEntry(const std::string& name, const RequestedWatermark& asked,
                     const std::string& path, const EntryLookup& lookup) {
  std::string words = name + ": ";
  // The lookup's error code goes out unchanged at the end; these cases only choose the words
  // around it.
  switch (lookup.why.error()) {
    case Error::keyNotUtf8:
      words += "the key is not valid UTF-8, so " + outsideText(path) + " has no entry for it";
      break;
    case Error::entryTooShort:
      words += "its entry in " + outsideText(path) + " has fewer than 4 usable elements";
      break;
    case Error::noEntry:
      words += "no entry in " + outsideText(path);
      // Only the first similar key is offered, even when there are several.
      if (!lookup.similarKeys.empty()) {
        words += "; did you mean " + quotedText(lookup.similarKeys.front()) + "?";
      }
      break;
    default:
      words +=
          "settings file " + outsideText(path) + " cannot be used: " + lookup.why.failure().words();
      break;
  }
  // A shortened key shows itself as one that is not found, so the hint is added for `noEntry`
  // alone.
  if (asked.keyMayBeCut && lookup.why.error() == Error::noEntry) {
    words += " (the PPD keeps at most " + std::to_string(kPpdChoiceTextBytes) +
             " bytes of a choice's text: the key may be cut short)";
  }
  return Failure(lookup.why.error(), words);
}

// 64-bit x 600 / dpi, rounded half up.
std::int64_t sideAt600(std::uint32_t side, std::uint32_t dpi) {
  // Adding half the divisor first does the rounding: 101 pixels at 1200 dpi give (60600 + 600) /
  // 1200 = 51, where the exact side is 50.5. The caller must have ruled out a dpi of 0.
  return (static_cast<std::int64_t>(side) * kDotsPerInch + dpi / 2) / dpi;
}

}  // namespace

Result<PageAt600> pageAt600(std::uint32_t width, std::uint32_t height, std::uint32_t xdpi,
                            std::uint32_t ydpi) {
  // Must come before `sideAt600`, which divides by these values.
  if (xdpi == 0 || ydpi == 0) return Failure(Error::rasterDamaged, "a page's resolution is 0");
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::int64_t w = sideAt600(width, xdpi);
  const std::int64_t h = sideAt600(height, ydpi);
  // The device sides are tested as well as the converted ones, because `prepare` casts them to
  // 32-bit signed numbers. At 1200 dpi a side of 3,000,000,000 becomes 1,500,000,000, which would
  // pass on its own.
  if (w > kMax || h > kMax || width > kMax || height > kMax) return Error::pageTooLarge;
  PageAt600 page;
  page.width = static_cast<std::int32_t>(w);
  page.height = static_cast<std::int32_t>(h);
  // A 300 dpi device gets 0.5 here: two pixels of the 600 dpi page fall on one device pixel.
  page.scale.x = static_cast<double>(xdpi) / kDotsPerInch;
  page.scale.y = static_cast<double>(ydpi) / kDotsPerInch;
  return page;
}

// The text is dealt with before the picture, and the first failure returns, so when both are wrong
// only the text's is reported.
Result<JobWatermark> JobWatermark::load(const WatermarkRequest& request, JobValues values) {
  JobWatermark job;
  job.request_ = request;
  job.values_ = std::move(values);
  if (request.text) job.template_ = readTextTemplate(request.text->key);
  if (request.text) {
    const SettingsFile file = loadSettingsFile(request.textSettings);
    const EntryLookup lookup = lookUpEntry(file, request.text->key, EntryKind::text);
    if (!lookup.found()) {
      return missingEntry(textName(*request.text), *request.text, request.textSettings, lookup);
    }
    // The job keeps its own entry, since `file` ends with this block. The presence of `textEntry_`
    // is what later tells `prepare` and `textShapes` that there is a text to draw.
    job.textEntry_ = *lookup.entry;
    job.faces_ = std::make_shared<TextFaces>();
    selectTextFaces(*job.textEntry_, job.faces_.get());
  }
  if (request.picture) {
    const std::string name = pictureName(*request.picture);
    const SettingsFile file = loadSettingsFile(request.pictureSettings);
    const EntryLookup lookup = lookUpEntry(file, request.picture->key, EntryKind::picture);
    if (!lookup.found()) {
      return missingEntry(name, *request.picture, request.pictureSettings, lookup);
    }
    job.placement_ = placementOfEntry(*lookup.entry);
    PictureDescription description = describePicture(request.picture->key);
    // Checked here so that a picture that cannot be described fails the job at loading, not at its
    // first page.
    if (!description.status.ok()) {
      return Failure(
          description.status.error(),
          name + " (entry in " + outsideText(request.pictureSettings) +
              "): the picture cannot be described: " + description.status.failure().words());
    }
    job.description_ = std::move(description);
  }
  return job;
}

Result<std::shared_ptr<const PictureSource>> JobWatermark::pictureFor(
    const PictureWatermarkPlan& plan, const DeviceScale& scale) {
  // The match is on the scale alone, not on the page size. Comparing doubles exactly works because
  // equal dpi values go through the same division in `pageAt600` and give equal results.
  for (const DecodedPicture& d : decoded_) {
    if (d.scale.x == scale.x && d.scale.y == scale.y) return d.whole;
  }
  Result<std::shared_ptr<const PictureSource>> whole =
      decodePictureForPages(plan, scale, kJobPictureBytes);
  // A failed decoding is not remembered, so a later page tries it again.
  if (!whole) return whole;
  if (*whole) ++decodings_;
  // A null result is stored too: it records that this scale has no shared picture, so the question
  // is not asked again for the next page size.
  decoded_.push_back(DecodedPicture{scale, *whole});
  return whole;
}

namespace {

// Why a text that was asked for draws nothing on the page, or nothing when it draws.
std::optional<std::string> textDrawsNothing(const TextPlan& plan) {
  // `outcome` holds an error only when the plan does not draw, so it is read inside this branch
  // alone.
  if (!plan.draws()) {
    switch (plan.outcome.error()) {
      case Error::sizeNotDrawable:
        return "its size is too large (or not positive) to draw";
      case Error::textEmpty:
        return "the text has no characters";
      default:
        return plan.outcome.failure().words();
    }
  }
  if (plan.grayByte == 255) return "its darkness is 0, so its gray is white";
  // Only a line with no ink on the page is refused; one that is partly on it is still drawn.
  if (plan.inkOnPage == InkOnPage::none) return "it lies wholly off the page";
  return std::nullopt;
}

}  // namespace

std::optional<JobWatermark::FontSubstitute> JobWatermark::fontSubstitute() const {
  if (!faces_ || !faces_->font.found || !faces_->font.substitute) return std::nullopt;
  if (faces_->font.requestedName.empty()) return std::nullopt;  // the default face, as asked
  return FontSubstitute{faces_->font.requestedName, faces_->font.named.fullName};
}

std::string JobWatermark::textOfPage(std::uint64_t page) const {
  if (!request_.text) return {};
  if (!template_.hasFields) return request_.text->key;
  return fillTextTemplate(template_, values_, page);
}

// Members are copied by hand because `cache_` holds unique pointers, which rules out a default
// copy. A new member that `load` fills must be added here too. The cache, the decoded pictures and
// both counters start afresh, while `faces_` points to the same faces as the original.
JobWatermark JobWatermark::copy() const {
  JobWatermark whole;
  whole.request_ = request_;
  whole.template_ = template_;
  whole.values_ = values_;
  whole.textEntry_ = textEntry_;
  whole.faces_ = faces_;
  whole.placement_ = placement_;
  whole.description_ = description_;
  return whole;
}

JobWatermark JobWatermark::pictureOnly() const {
  JobWatermark picture = copy();
  // The request's text, the template, the entry and the faces go together: `textOfPage` looks at
  // the request, while `prepare` looks at `textEntry_`, and the two must agree.
  picture.request_.text.reset();
  picture.template_ = TextTemplate{};
  picture.textEntry_.reset();
  picture.faces_.reset();
  return picture;
}

Result<JobWatermark::TextShapes> JobWatermark::textShapes(std::uint64_t page, std::int32_t width,
                                                          std::int32_t height) {
  if (!textEntry_) return Error::badArguments;
  TextShapes shapes;
  shapes.text = fittedText(page, width, height);
  // The size is already in 600 dpi pixels, so no device scale comes in here, unlike in `prepare`.
  const TextPlan plan = planTextWatermark(static_cast<float>(width), static_cast<float>(height),
                                          shapes.text, *textEntry_, faces_.get());
  const std::string name =
      textName(*request_.text) + " (entry in " + outsideText(request_.textSettings) + ")";
  const std::string where =
      "pages of " + std::to_string(width) + " x " + std::to_string(height) + " pixels at 600 dpi";
  // Tested before `textDrawsNothing`, whose default case would turn a missing font into a
  // `drawsNothing` failure and lose its code.
  if (!plan.draws() && plan.outcome.error() == Error::noFont) {
    return Failure(Error::noFont,
                   name + ": no installed font can draw it: " + plan.outcome.failure().words());
  }
  if (const std::optional<std::string> why = textDrawsNothing(plan)) {
    return Failure(Error::drawsNothing, name + " draws nothing on " + where + ": " + *why);
  }
  const LinePlacement placement{plan.origin.x, plan.origin.y, plan.rotation.degrees};
  shapes.line = lineShapes(plan.line, placement, plan.style.style.outline, width, height);
  if (shapes.line.glyphs.empty()) {
    return Failure(Error::drawsNothing, name + " draws nothing on " + where +
                                            ": none of its glyphs has ink on the page");
  }
  shapes.gray = plan.grayByte;
  return shapes;
}

std::string JobWatermark::fittedText(std::uint64_t page, std::int32_t width, std::int32_t height) {
  const std::string filled = textOfPage(page);
  // Only field values can be shortened; the key's own words never are.
  if (!template_.hasFields || !textEntry_) return filled;
  const auto fits = [&](const std::string& text) {
    const TextPlan plan = planTextWatermark(static_cast<float>(width), static_cast<float>(height),
                                            text, *textEntry_, faces_.get());
    // Only a line partly on the page counts as not fitting. One that cannot be drawn or lies
    // wholly off it is returned whole, and `prepare` or `textShapes` then reports the reason.
    return !plan.draws() || plan.inkOnPage != InkOnPage::partly;
  };
  if (fits(filled)) return filled;
  const auto cut = [&](std::size_t cap) { return fillTextTemplate(template_, values_, page, cap); };
  const std::size_t longest = longestValue(template_, values_);
  // A cap of 1 leaves just the ellipsis of each longer value. If even that is too long, cutting
  // would lose the values for nothing, so the whole text is returned.
  if (longest <= 1 || !fits(cut(1))) return filled;
  // The most characters every value may keep with the line on the page: a shorter cap never
  // makes the line longer.
  std::size_t low = 1, high = longest - 1;
  // `low` is a cap known to fit, and the full length is known not to. With a longest value of 20
  // and 12 as the best cap, the tries are 10, 15, 12 and 13, ending at 12. `middle` is rounded up
  // because with `low` 4 and `high` 5 it would otherwise stay at 4 for ever.
  while (low < high) {
    const std::size_t middle = low + (high - low + 1) / 2;
    if (fits(cut(middle))) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return cut(low);
}

Result<std::unique_ptr<PageWatermark>> JobWatermark::prepare(std::uint32_t width,
                                                             std::uint32_t height,
                                                             std::uint32_t xdpi, std::uint32_t ydpi,
                                                             const std::string& filled,
                                                             std::uint64_t pageNumber) {
  Result<PageAt600> at600 = pageAt600(width, height, xdpi, ydpi);
  if (!at600) return at600.failure();
  auto made = std::make_unique<PageWatermark>();
  made->width = width;
  made->height = height;
  made->xdpi = xdpi;
  made->ydpi = ydpi;
  made->at600 = *at600;
  // The uncut text is kept beside the drawn one because `forPage` compares uncut texts, which
  // spares it the repeated planning of `fittedText` on a cache hit.
  made->filled = filled;
  made->text = fittedText(pageNumber, at600->width, at600->height);
  const std::string& drawn = made->text;
  const std::string page = "pages of " + std::to_string(width) + " x " + std::to_string(height) +
                           " at " + std::to_string(xdpi) + " x " + std::to_string(ydpi) + " dpi";

  std::optional<TextPlan> text;
  if (textEntry_) {
    const std::string name =
        textName(*request_.text) + " (entry in " + outsideText(request_.textSettings) + ")";
    text = planTextWatermark(static_cast<float>(at600->width), static_cast<float>(at600->height),
                             drawn, *textEntry_, faces_.get());
    // The text is judged before the picture is decoded, so a text that fails costs no decoding.
    if (!text->draws() && text->outcome.error() == Error::noFont) {
      return Failure(Error::noFont,
                     name + ": no installed font can draw it: " + text->outcome.failure().words());
    }
    if (const std::optional<std::string> why = textDrawsNothing(*text)) {
      return Failure(Error::drawsNothing, name + " draws nothing on " + page + ": " + *why);
    }
  }
  std::optional<PictureWatermarkPlan> picture;
  std::shared_ptr<const PictureSource> decoded;
  const std::string pictureWords = placement_ ? pictureName(*request_.picture) + " (entry in " +
                                                    outsideText(request_.pictureSettings) + ")"
                                              : std::string();
  if (placement_) {
    picture = placePictureWatermark(at600->width, at600->height, request_.picture->key,
                                    *description_, *placement_);
    if (picture->geometry.drawsNothing) {
      return Failure(Error::drawsNothing, pictureWords + " draws nothing: its scale (" +
                                              std::to_string(placement_->scaleVal) +
                                              " %) makes it no larger than 0");
    }
    // May succeed with a null pointer, which is handed on to `preparePage` as it is: the picture
    // is then too large to share between page sizes.
    Result<std::shared_ptr<const PictureSource>> shared = pictureFor(*picture, at600->scale);
    if (!shared) {
      return Failure(shared.error(),
                     pictureWords + ": the picture cannot be drawn: " + shared.failure().words());
    }
    decoded = *shared;
  }
  Result<PreparedPage> prepared =
      preparePage(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), at600->scale,
                  picture ? &*picture : nullptr, text ? &*text : nullptr, decoded);
  if (!prepared) {
    return Failure(prepared.error(),
                   "the watermark of " + page + " cannot be made: " + prepared.failure().words());
  }
  // The page can be prepared while its picture failed. This is tested before `pictureDrawn`, so
  // that a decoding error is not reported as a picture off the page.
  if (!prepared->picture.ok()) {
    return Failure(prepared->picture.error(), pictureWords + ": the picture cannot be drawn: " +
                                                  prepared->picture.failure().words());
  }
  if (picture && !prepared->pictureDrawn) {
    return Failure(Error::drawsNothing,
                   pictureWords + " draws nothing on " + page + ": it lies wholly off the page");
  }
  if (text && !prepared->textDrawn) {
    return Failure(Error::drawsNothing, textName(*request_.text) + " draws nothing on " + page +
                                            ": it lies wholly off the page");
  }
  made->page = std::move(prepared).value();
  // The rows are made only after the page has been moved into its final place, because they go on
  // reading it there. From here on only the pointer to `made` moves, never the object.
  Result<WatermarkRows> rows = WatermarkRows::make(made->page);
  if (!rows) return rows.failure();
  // The last test looks at the finished result, since a white or transparent picture passes all
  // the checks on plans and placement above.
  if (!rows->inked()) {
    return Failure(Error::drawsNothing,
                   "the watermark draws no ink on " + page +
                       (picture ? ": the picture is white or transparent where it falls"
                                : ": its pixels are white"));
  }
  made->rows.emplace(std::move(rows).value());
  ++prepared_;
  return made;
}

// The returned pointer belongs to `cache_`. It may be freed as early as the second later call that
// asks for another size, resolution or text, so a caller must not keep it across pages.
Result<PageWatermark*> JobWatermark::forPage(std::uint32_t width, std::uint32_t height,
                                             std::uint32_t xdpi, std::uint32_t ydpi,
                                             std::uint64_t pageNumber) {
  // The text of a key without {page} is the same on every page: filled in once per size.
  const std::string filled =
      template_.usesPage || cache_.empty() ? textOfPage(pageNumber) : cache_.front()->filled;
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    const PageWatermark& p = **it;
    if (p.width == width && p.height == height && p.xdpi == xdpi && p.ydpi == ydpi &&
        p.filled == filled) {
      // Brings the hit to the front and moves those before it back by one, which keeps the last
      // place for the entry to drop next.
      std::rotate(cache_.begin(), it, it + 1);
      return cache_.front().get();
    }
  }
  // A page's watermark begins here: running out of memory anywhere in making it is its failure.
  try {
    // The least recently used size goes first, so that two sizes are never held beside a third.
    if (cache_.size() >= kCachedPageSizes) cache_.pop_back();
    // When this fails nothing is stored, so the next such page tries again. An entry dropped just
    // above is gone all the same and is made anew when needed.
    Result<std::unique_ptr<PageWatermark>> made =
        prepare(width, height, xdpi, ydpi, filled, pageNumber);
    if (!made) return made.failure();
    cache_.insert(cache_.begin(), std::move(made).value());
    return cache_.front().get();
  } catch (const std::bad_alloc&) {
    return Error::outOfMemory;  // words made here could need the memory that ran out
  }
}

}  // namespace wm
