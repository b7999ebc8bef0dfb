// WebP through libwebp (lossy, lossless, alpha). libwebp decodes from memory only: describing reads
// the first bytes and walks the RIFF chunk headers in the file, decoding reads the whole file and
// decodes the whole picture (within kMaxDecoderBytes) before handing its rows out. The ICC profile
// comes from the ICCP chunk of the extended format. Animated files are described but not decoded.
#include <webp/decode.h>

#include <memory>
#include <new>
#include <span>
#include <vector>

#include "platform/images/byte_order.h"
#include "platform/images/format_readers.h"

namespace wm {

namespace {

// Keeps a missing ICCP chunk apart from one whose declared size overruns the data: describeWebp
// reports the second as a broken profile and says nothing of the first. The offset and size are
// those of the payload, without the 8-byte chunk header.
struct ProfileSearch {
  bool found = false;
  bool inside = false;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Steps from chunk header to chunk header without reading the payloads, and stops at the first
// ICCP chunk, whether or not it fits.
ProfileSearch findProfile(const PictureFile& d) {
  ProfileSearch search;
  const auto riffSize = bytes::u32le(d, 4);
  if (!riffSize || !bytes::matches(d, 12, "VP8X")) return search;  // the simple formats have none
  // The RIFF size leaves out the 8 bytes of the tag and the size field themselves, hence the 8
  // added in 64 bits, where it cannot wrap. The file's own size caps a declared size that is too
  // large.
  const std::uint64_t end = std::min<std::uint64_t>(d.size(), std::uint64_t{8} + *riffSize);
  std::uint64_t at = 12;
  while (at + 8 <= end) {
    const std::uint64_t size = *bytes::u32le(d, at + 4);
    const std::uint64_t payload = at + 8;
    // The loop condition keeps payload at or below end, so the subtraction cannot wrap; adding
    // size to payload is not needed for the test.
    const bool inside = size <= end - payload;
    if (bytes::matches(d, at, "ICCP")) {
      search.found = true;
      search.inside = inside;
      search.offset = payload;
      search.size = size;
      return search;
    }
    // A chunk that overruns the end has no next header to step to.
    if (!inside) break;
    // RIFF pads chunks to an even length, and the size field does not count the pad byte: a 5-byte
    // payload at 20 puts the next header at 26.
    at = payload + size + (size % 2);
  }
  return search;
}

// The first bytes of the file, enough for libwebp's header.
std::vector<std::uint8_t> headerBytes(const PictureFile& file) {
  std::vector<std::uint8_t> head(
      static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), 4096)));
  // After a failed read the empty vector makes WebPGetFeatures fail, so describeWebp reports a bad
  // header.
  if (!file.read(0, head.data(), head.size())) head.clear();
  return head;
}

}  // namespace

// Only an unreadable header or a refused size fails the description. A profile that cannot be read
// is noted on the result, and the picture is still described.
Result<PictureHeader> describeWebp(const PictureFile& file) {
  const std::vector<std::uint8_t> head = headerBytes(file);
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(head.data(), head.size(), &features) != VP8_STATUS_OK) {
    return describeFailure(Error::pictureBadHeader, "libwebp cannot read the WebP header");
  }
  Result<PictureHeader> result =
      describedSize(PictureFormat::webp, features.width, features.height);
  if (!result.ok()) return result;
  result->colorModel = ColorModel::rgb;
  const ProfileSearch profile = findProfile(file);
  // Testing inside before the resize bounds the allocation by the file's size, not by whatever
  // length the chunk declares.
  if (profile.found && profile.inside) {
    std::vector<std::uint8_t> bytes;
    bytes.resize(static_cast<std::size_t>(profile.size));
    if (!file.read(profile.offset, bytes.data(), bytes.size())) {
      attachBrokenProfile(*result, "the WebP's ICCP chunk runs past the end of the file");
    } else {
      attachProfile(*result, std::move(bytes));
    }
  } else if (profile.found) {
    attachBrokenProfile(*result, "the WebP's ICCP chunk runs past the end of the file");
  }
  return result;
}

// The sink is started only after the whole picture has decoded, so damaged data never leaves it
// with part of a picture.
Status decodeWebp(const PictureFile& file, const PictureHeader& header,
                  const PictureRowSink& sink) {
  WebPDecoderConfig config;
  // Also fills the config with libwebp's defaults, so it has to come before any field is set.
  if (WebPInitDecoderConfig(&config) == 0) {
    return decodeFailure(Error::pictureUnsupported,
                         "libwebp does not match the version built against");
  }
  std::vector<std::uint8_t> whole;
  const std::span<const std::uint8_t> memory = file.memory();
  // Views either the file's own memory, without a copy, or the vector above, which therefore has
  // to live until WebPDecode returns.
  std::span<const std::uint8_t> d = memory;
  if (memory.empty()) {
    if (const Status read = readWholePicture(file, &whole); !read.ok()) {
      return read.failure().code == Error::outOfMemory
                 ? decodeFailure(Error::outOfMemory, "not enough memory for the WebP file")
                 : decodeFailure(Error::pictureBadData, read.failure().words());
    }
    d = whole;
  }
  // The buffer below is sized from the header passed in, so the data has to still declare the same
  // width and height.
  if (WebPGetFeatures(d.data(), d.size(), &config.input) != VP8_STATUS_OK ||
      config.input.width != header.width || config.input.height != header.height) {
    return decodeFailure(Error::pictureBadData, "the WebP header cannot be read");
  }
  if (config.input.has_animation != 0) {
    return decodeFailure(Error::pictureUnsupported, "animated WebP pictures are not decoded");
  }
  const bool alpha = config.input.has_alpha != 0;
  const PixelLayout layout = alpha ? PixelLayout::rgba : PixelLayout::rgb;
  const auto step = static_cast<std::size_t>(layoutSamples(layout));
  const auto width = static_cast<std::size_t>(header.width);
  const auto height = static_cast<std::size_t>(header.height);
  // Rows are packed without padding: 100 x 50 pixels in RGBA take 100 * 50 * 4 = 20000 bytes, with
  // a stride of 400.
  const std::size_t total = width * height * step;
  if (total > kMaxDecoderBytes) {
    return decodeFailure(Error::pictureTooLarge, "the WebP is larger than the decoding limit");
  }
  // The nothrow form turns a failed allocation into a null pointer, reported as a status instead
  // of an exception. The bytes start uninitialized and are read only once the decode is known to
  // be complete.
  const std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[total]);
  if (!pixels) return decodeFailure(Error::outOfMemory, "not enough memory for the WebP");

  // Has to agree with the layout chosen above, which sets the stride and is what the sink is told.
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = pixels.get();
  config.output.u.RGBA.stride = static_cast<int>(width * step);
  config.output.u.RGBA.size = total;
  config.options.use_threads = 0;
  const VP8StatusCode status = WebPDecode(d.data(), d.size(), &config);
  const bool complete = status == VP8_STATUS_OK && config.output.width == header.width &&
                        config.output.height == header.height;
  WebPFreeDecBuffer(&config.output);  // the pixels stay ours: external memory
  // These two statuses are picked out first, so that whatever else is incomplete can be reported
  // as damaged data.
  if (status == VP8_STATUS_OUT_OF_MEMORY) {
    return decodeFailure(Error::outOfMemory, "not enough memory for the WebP");
  }
  if (status == VP8_STATUS_UNSUPPORTED_FEATURE) {
    return decodeFailure(Error::pictureUnsupported,
                         "the WebP uses a feature libwebp does not decode");
  }
  if (!complete) {
    return decodeFailure(Error::pictureBadData, "the WebP pixel data is damaged or cut short");
  }
  if (!sink.start(layout, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height))) {
    return refusedBySink();
  }
  for (std::size_t y = 0; y < height; ++y) {
    // The row pointer points into pixels, which is freed when this function returns.
    if (!sink.row(static_cast<std::int32_t>(y), pixels.get() + y * width * step)) {
      return refusedBySink();
    }
  }
  return {};
}

}  // namespace wm
