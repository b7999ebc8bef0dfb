/*
 * Decodes pictures to device gray one row at a time. The decoder pushes its rows into a
 * GrayConversionSink, which converts the columns its consumer asked for and passes them on. One
 * consumer here gathers the whole picture, the other only counts rows. start has to come before
 * the first row, because it makes the converter and sizes the buffers. The callbacks are noexcept,
 * so running out of memory inside them is reported as false.
 */
#include "picture/picture_decoding.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/color/gray_converter.h"

namespace wm {

namespace {

ColorSamples samplesFor(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::gray:
      return ColorSamples::gray;
    case PixelLayout::grayAlpha:
      return ColorSamples::grayAlpha;
    case PixelLayout::rgb:
      return ColorSamples::rgb;
    case PixelLayout::rgba:
      return ColorSamples::rgba;
    case PixelLayout::cmyk:
      return ColorSamples::cmyk;
  }
  // Only a value outside the enumerators gets here; it is treated as gray.
  return ColorSamples::gray;
}

// Turns the decoder's rows into device gray (and alpha) of the consumer's columns as they arrive.
class GrayConversionSink {
 public:
  // Keeps a view of the profile bytes and a reference to the consumer, so both must outlive the
  // sink.
  GrayConversionSink(std::span<const std::uint8_t> profile, GrayRowConsumer& consumer)
      : profile_(profile), consumer_(consumer) {}

  // The converter is made first, so a profile that gives no valid converter ends the decoding
  // before the consumer hears of the picture.
  bool start(PixelLayout layout, std::int32_t width, std::int32_t height) noexcept {
    const ColorSamples samples = samplesFor(layout);
    converter_ = makeGrayConverter(samples, profile_);
    if (!converter_.valid()) return false;
    withAlpha_ = samplesHaveAlpha(samples);
    step_ = static_cast<std::size_t>(samplesPerPixel(samples));
    width_ = width;
    // The full width is the preset; a consumer that leaves the range alone gets every column.
    first_ = 0;
    end_ = width;
    if (!consumer_.start(width, height, withAlpha_, &first_, &end_)) return false;
    // first_ is clamped before end_ because it is the lower bound for end_. At width 100, an
    // answer of -3 to 150 becomes 0 to 100, and 60 to 40 becomes the empty range 60 to 60.
    first_ = std::clamp(first_, 0, width);
    end_ = std::clamp(end_, first_, width);
    try {
      gray_.resize(static_cast<std::size_t>(end_ - first_));
      if (withAlpha_) alpha_.resize(gray_.size());
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  bool row(std::int32_t y, const std::uint8_t* samples) noexcept {
    bool translucent = false;
    if (withAlpha_) {
      // Alpha is the last sample of a pixel: with 4 samples per pixel the loop looks at bytes 3,
      // 7, 11 and so on. It scans the full row, not just the wanted columns, and stops at the
      // first value other than 255.
      const std::uint8_t* a = samples + step_ - 1;
      const auto count = static_cast<std::size_t>(width_);
      for (std::size_t x = 0; x < count && !translucent; ++x) translucent = a[x * step_] != 255;
    }
    // An empty range skips the conversion, but the consumer is still told of the row.
    if (end_ > first_ &&
        !converter_.convertRow(samples + static_cast<std::size_t>(first_) * step_, gray_.size(),
                               gray_.data(), withAlpha_ ? alpha_.data() : nullptr)) {
      return false;
    }
    // The first byte handed over belongs to column first_, not column 0. The buffers are reused,
    // so a consumer must copy what it wants to keep.
    return consumer_.row(y, gray_.data(), withAlpha_ ? alpha_.data() : nullptr, translucent);
  }

 private:
  std::span<const std::uint8_t> profile_;
  GrayRowConsumer& consumer_;
  GrayConverter converter_;
  bool withAlpha_ = false;
  std::size_t step_ = 1;
  std::int32_t width_ = 0;
  std::int32_t first_ = 0;
  std::int32_t end_ = 0;
  std::vector<std::uint8_t> gray_;
  std::vector<std::uint8_t> alpha_;
};

// Keeps every row: the whole picture.
class WholeCollector : public GrayRowConsumer {
 public:
  // Leaves the column range untouched, which is why row() can count on picture_.width samples.
  bool start(std::int32_t width, std::int32_t height, bool withAlpha, std::int32_t*,
             std::int32_t*) noexcept override {
    picture_.width = width;
    picture_.height = height;
    withAlpha_ = withAlpha;
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    try {
      // Reserved, not filled: memory is touched only as rows arrive, so a file cut short early
      // costs little.
      picture_.gray.reserve(pixels);
      if (withAlpha) picture_.alpha.reserve(pixels);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  bool row(std::int32_t y, const std::uint8_t* gray, const std::uint8_t* alpha,
           bool translucent) noexcept override {
    // Rows must come as 0, 1, 2 and so on; a skipped, repeated or surplus row is refused.
    if (y != rows_ || y >= picture_.height) return false;
    const auto count = static_cast<std::size_t>(picture_.width);
    try {
      picture_.gray.insert(picture_.gray.end(), gray, gray + count);
      if (withAlpha_) picture_.alpha.insert(picture_.alpha.end(), alpha, alpha + count);
    } catch (const std::bad_alloc&) {
      return false;
    }
    translucent_ = translucent_ || translucent;
    ++rows_;
    return true;
  }
  // The picture, once every row came; a plane that is opaque everywhere is no plane.
  bool finish(GrayPicture* out) {
    if (rows_ != picture_.height) return false;
    if (!translucent_) {
      // clear() alone would keep the reserved memory.
      picture_.alpha.clear();
      picture_.alpha.shrink_to_fit();
    }
    *out = std::move(picture_);
    // The picture has been moved out, so a collector can finish only once.
    return true;
  }

 private:
  GrayPicture picture_;
  bool withAlpha_ = false;
  bool translucent_ = false;
  std::int32_t rows_ = 0;
};

// Looks at every row and keeps none.
class RowCounter : public GrayRowConsumer {
 public:
  // The empty range means that no pixel is colour converted, though the sink still has to make a
  // converter for the profile.
  bool start(std::int32_t, std::int32_t height, bool, std::int32_t* first,
             std::int32_t* end) noexcept override {
    height_ = height;
    *end = *first;  // no column needs converting
    return true;
  }
  bool row(std::int32_t y, const std::uint8_t*, const std::uint8_t*, bool) noexcept override {
    if (y != rows_) return false;
    ++rows_;
    return true;
  }
  bool complete() const { return rows_ == height_; }

 private:
  std::int32_t height_ = 0;
  std::int32_t rows_ = 0;
};

}  // namespace

Status decodeGrayRows(const OpenedPicture& picture, GrayRowConsumer& consumer,
                      const DecodeOptions& options) {
  // A profile with a broken container is treated like none at all: the converter gets an empty
  // span.
  const std::span<const std::uint8_t> profile =
      picture.header.profileEmbedded && picture.header.profileContainer.ok()
          ? std::span<const std::uint8_t>(picture.header.profileBytes)
          : std::span<const std::uint8_t>();
  GrayConversionSink converter(profile, consumer);
  PictureRowSink sink;
  // Both lambdas refer to the local converter, so the sink must not be used after this function
  // returns.
  sink.start = [&converter](PixelLayout layout, std::int32_t width, std::int32_t height) {
    return converter.start(layout, width, height);
  };
  sink.row = [&converter](std::int32_t y, const std::uint8_t* samples) {
    return converter.row(y, samples);
  };
  return decodePicture(picture.file, picture.header, sink, options);
}

// whole.picture is set only when everything succeeded; in the other cases whole.decoded says why,
// repeating the description's failure if that came first.
WholePicture decodeWholePicture(const std::string& path) {
  WholePicture whole;
  whole.description = describePicture(path);
  if (!whole.description.status.ok()) {
    whole.decoded = whole.description.status;
    return whole;
  }
  try {
    const Result<OpenedPicture> opened = openPicture(path);
    if (!opened) {
      whole.decoded = opened.failure();
      return whole;
    }
    WholeCollector collector;
    whole.decoded = decodeGrayRows(*opened, collector);
    if (!whole.decoded.ok()) return whole;
    auto picture = std::make_shared<GrayPicture>();
    // Successful decoding is not enough: the collector must also have received as many rows as the
    // height it was given.
    if (!collector.finish(picture.get())) {
      whole.decoded = Failure(Error::pictureBadData, "the pixels were not all decoded");
      return whole;
    }
    whole.picture = std::move(picture);
  } catch (const std::bad_alloc&) {
    whole.decoded = Failure(Error::outOfMemory, "out of memory");
  }
  return whole;
}

// Goes through the same decoding as decodeWholePicture but stores no pixels, so its cost in memory
// does not include a gray copy of the picture.
Status checkPictureDecodes(const std::string& path) {
  try {
    const Result<OpenedPicture> opened = openPicture(path);
    if (!opened) return opened.failure();
    RowCounter counter;
    const Status decoded = decodeGrayRows(*opened, counter);
    if (!decoded.ok()) return decoded;
    if (!counter.complete())
      return Failure(Error::pictureBadData, "the pixels were not all decoded");
  } catch (const std::bad_alloc&) {
    return Failure(Error::outOfMemory, "out of memory");
  }
  return {};
}

}  // namespace wm
