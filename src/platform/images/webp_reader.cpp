// WebP through libwebp (lossy, lossless, alpha), read from memory. The ICC profile comes from the
// ICCP chunk of the extended format, found by our own walk over the RIFF chunks. Animated files
// are described but not decoded.
#include <webp/decode.h>

#include <memory>
#include <new>

#include "platform/images/byte_order.h"
#include "platform/images/format_readers.h"

namespace wm {

namespace {

struct ProfileSearch {
  ProfileChunk chunk = ProfileChunk::none;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

ProfileSearch findProfile(std::span<const std::uint8_t> d) {
  ProfileSearch search;
  const auto riffSize = bytes::u32le(d, 4);
  if (!riffSize || !bytes::matches(d, 12, "VP8X")) return search;  // the simple formats have none
  const std::uint64_t end = std::min<std::uint64_t>(d.size(), std::uint64_t{8} + *riffSize);
  std::uint64_t at = 12;
  while (at + 8 <= end) {
    const std::uint64_t size = *bytes::u32le(d, at + 4);
    const std::uint64_t payload = at + 8;
    const bool inside = size <= end - payload;
    if (bytes::matches(d, at, "ICCP")) {
      search.chunk = inside ? ProfileChunk::present : ProfileChunk::malformed;
      search.offset = payload;
      search.size = size;
      return search;
    }
    if (!inside) break;
    at = payload + size + (size % 2);
  }
  return search;
}

}  // namespace

DescribeResult describeWebp(std::span<const std::uint8_t> d) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(d.data(), d.size(), &features) != VP8_STATUS_OK) {
    return describeFailure(ImageFormat::webp, DescribeStatus::badHeader,
                           "libwebp cannot read the WebP header");
  }
  DescribeResult result = describedSize(ImageFormat::webp, features.width, features.height);
  if (result.status != DescribeStatus::ok) return result;
  result.header.colorModel = ColorModel::rgb;
  const ProfileSearch profile = findProfile(d);
  result.header.profile = profile.chunk;
  if (profile.chunk == ProfileChunk::present) {
    const auto first = d.begin() + static_cast<std::ptrdiff_t>(profile.offset);
    result.header.profileBytes.assign(first, first + static_cast<std::ptrdiff_t>(profile.size));
  } else if (profile.chunk == ProfileChunk::malformed) {
    result.header.profileProblem = "the WebP's ICCP chunk runs past the end of the file";
  }
  return result;
}

DecodeResult decodeWebp(std::span<const std::uint8_t> d, const ImageHeader& header,
                        const ImageRowSink& sink) {
  WebPDecoderConfig config;
  if (WebPInitDecoderConfig(&config) == 0) {
    return decodeFailure(DecodeStatus::unsupported,
                         "libwebp does not match the version built against");
  }
  if (WebPGetFeatures(d.data(), d.size(), &config.input) != VP8_STATUS_OK ||
      config.input.width != header.width || config.input.height != header.height) {
    return decodeFailure(DecodeStatus::badData, "the WebP header cannot be read");
  }
  if (config.input.has_animation != 0) {
    return decodeFailure(DecodeStatus::unsupported, "animated WebP pictures are not decoded");
  }
  const bool alpha = config.input.has_alpha != 0;
  const PixelLayout layout = alpha ? PixelLayout::rgba : PixelLayout::rgb;
  const auto step = static_cast<std::size_t>(layoutSamples(layout));
  const auto width = static_cast<std::size_t>(header.width);
  const auto height = static_cast<std::size_t>(header.height);
  const std::size_t total = width * height * step;
  const std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[total]);
  if (!pixels) return decodeFailure(DecodeStatus::outOfMemory, "not enough memory for the WebP");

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
  if (status == VP8_STATUS_OUT_OF_MEMORY) {
    return decodeFailure(DecodeStatus::outOfMemory, "not enough memory for the WebP");
  }
  if (status == VP8_STATUS_UNSUPPORTED_FEATURE) {
    return decodeFailure(DecodeStatus::unsupported,
                         "the WebP uses a feature libwebp does not decode");
  }
  if (!complete)
    return decodeFailure(DecodeStatus::badData, "the WebP pixel data is damaged or cut short");

  if (!sink.start(layout)) return decodeFailure(DecodeStatus::stopped, "the picture was refused");
  for (std::size_t y = 0; y < height; ++y) {
    if (!sink.row(static_cast<std::int32_t>(y), pixels.get() + y * width * step)) {
      return decodeFailure(DecodeStatus::stopped, "the picture was refused");
    }
  }
  return {DecodeStatus::ok, {}};
}

}  // namespace wm
