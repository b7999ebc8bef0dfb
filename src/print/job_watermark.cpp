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

Failure unreadableSettings(const std::string& name, const std::string& path,
                           const SettingsFile& file) {
  return Failure(file.status.error(),
                 name + ": settings file " + path + " cannot be used: " + file.whyAbsent);
}

Failure missingEntry(const std::string& name, const RequestedWatermark& asked,
                     const std::string& path, Error code) {
  std::string words = name + ": ";
  if (code == Error::keyNotUtf8) {
    words += "the key is not valid UTF-8, so " + path + " has no entry for it";
  } else if (code == Error::entryTooShort) {
    words += "its entry in " + path + " has fewer than 4 usable elements";
  } else {
    words += "no entry in " + path;
  }
  if (asked.keyMayBeCut) {
    words += " (the PPD keeps at most 80 bytes of a choice's text: the key may be cut short)";
  }
  return Failure(code, words);
}

// 64-bit x 600 / dpi, rounded half up.
std::int64_t sideAt600(std::uint32_t side, std::uint32_t dpi) {
  return (static_cast<std::int64_t>(side) * kDotsPerInch + dpi / 2) / dpi;
}

}  // namespace

Result<PageAt600> pageAt600(std::uint32_t width, std::uint32_t height, std::uint32_t xdpi,
                            std::uint32_t ydpi) {
  if (xdpi == 0 || ydpi == 0) return Failure(Error::rasterDamaged, "a page's resolution is 0");
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::int64_t w = sideAt600(width, xdpi);
  const std::int64_t h = sideAt600(height, ydpi);
  if (w > kMax || h > kMax || width > kMax || height > kMax) return Error::pageTooLarge;
  PageAt600 page;
  page.width = static_cast<std::int32_t>(w);
  page.height = static_cast<std::int32_t>(h);
  page.scale.x = static_cast<double>(xdpi) / kDotsPerInch;
  page.scale.y = static_cast<double>(ydpi) / kDotsPerInch;
  return page;
}

Result<JobWatermark> JobWatermark::load(const WatermarkRequest& asked) {
  JobWatermark job;
  job.asked_ = asked;
  if (asked.text) {
    const std::string name = textName(*asked.text);
    const SettingsFile file = loadSettingsFile(asked.textSettings);
    if (!file.present()) return unreadableSettings(name, asked.textSettings, file);
    const SettingsEntry* entry = findEntry(file, asked.text->key);
    if (entry == nullptr) {
      const Error code = isWellFormedUtf8(asked.text->key) ? Error::noEntry : Error::keyNotUtf8;
      return missingEntry(name, *asked.text, asked.textSettings, code);
    }
    job.textEntry_ = *entry;
  }
  if (asked.picture) {
    const std::string name = pictureName(*asked.picture);
    const SettingsFile file = loadSettingsFile(asked.pictureSettings);
    if (!file.present()) return unreadableSettings(name, asked.pictureSettings, file);
    const PlacementDecision decision = decideFromSettings(file, asked.picture->key);
    if (decision.source != PlacementSource::settingsEntry) {
      return missingEntry(name, *asked.picture, asked.pictureSettings,
                          decision.why.ok() ? Error::noEntry : decision.why.error());
    }
    job.placement_ = decision.placement;
  }
  return job;
}

Result<std::unique_ptr<PageWatermark>> JobWatermark::prepare(std::uint32_t width,
                                                             std::uint32_t height,
                                                             std::uint32_t xdpi,
                                                             std::uint32_t ydpi) {
  Result<PageAt600> at600 = pageAt600(width, height, xdpi, ydpi);
  if (!at600) return at600.failure();
  auto made = std::make_unique<PageWatermark>();
  made->width = width;
  made->height = height;
  made->xdpi = xdpi;
  made->ydpi = ydpi;
  made->at600 = *at600;

  std::optional<TextPlan> text;
  if (textEntry_) {
    text = planTextWatermark(static_cast<float>(at600->width), static_cast<float>(at600->height),
                             asked_.text->key, *textEntry_);
    if (!text->draws()) {
      if (text->outcome.error() == Error::noFont) {
        return Failure(Error::noFont,
                       textName(*asked_.text) + " (entry in " + asked_.textSettings +
                           "): no installed font can draw it: " + text->outcome.failure().words());
      }
      if (!notedText_) {
        notedText_ = true;
        notes_.push_back(textName(*asked_.text) + " (entry in " + asked_.textSettings +
                         ") draws nothing: " + text->outcome.failure().words());
      }
    }
  }
  std::optional<PictureWatermarkPlan> picture;
  if (placement_) {
    picture = planPictureWatermark(at600->width, at600->height, asked_.picture->key, *placement_);
    if (!picture->description.status.ok()) {
      return Failure(picture->description.status.error(),
                     pictureName(*asked_.picture) + " (entry in " + asked_.pictureSettings +
                         "): the picture " + asked_.picture->key +
                         " cannot be described: " + picture->description.status.failure().words());
    }
  }
  Result<PreparedPage> page =
      preparePage(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), at600->scale,
                  picture ? &*picture : nullptr, text ? &*text : nullptr);
  if (!page) {
    return Failure(page.error(), "the watermark's page of " + std::to_string(width) + " x " +
                                     std::to_string(height) +
                                     " pixels cannot be made: " + page.failure().words());
  }
  if (!page->picture.ok()) {
    return Failure(page->picture.error(),
                   pictureName(*asked_.picture) + " (entry in " + asked_.pictureSettings +
                       "): the picture " + asked_.picture->key +
                       " cannot be drawn: " + page->picture.failure().words());
  }
  made->page = std::move(page).value();
  Result<WatermarkRows> rows = WatermarkRows::make(made->page);
  if (!rows) return rows.failure();
  made->rows.emplace(std::move(rows).value());
  ++prepared_;
  return made;
}

Result<PageWatermark*> JobWatermark::forPage(std::uint32_t width, std::uint32_t height,
                                             std::uint32_t xdpi, std::uint32_t ydpi) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    const PageWatermark& p = **it;
    if (p.width == width && p.height == height && p.xdpi == xdpi && p.ydpi == ydpi) {
      std::rotate(cache_.begin(), it, it + 1);
      return cache_.front().get();
    }
  }
  try {
    // The least recently used size goes first, so that two sizes are never held beside a third.
    if (cache_.size() >= kCachedPageSizes) cache_.pop_back();
    Result<std::unique_ptr<PageWatermark>> made = prepare(width, height, xdpi, ydpi);
    if (!made) return made.failure();
    cache_.insert(cache_.begin(), std::move(made).value());
    return cache_.front().get();
  } catch (const std::bad_alloc&) {
    return Error::outOfMemory;
  }
}

std::vector<std::string> JobWatermark::takeNotes() { return std::exchange(notes_, {}); }

}  // namespace wm
