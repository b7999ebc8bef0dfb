// Reading pictures held in memory: the format from the content, the description (size, colours,
// embedded colour profile), and the pixels as rows of 8-bit samples. Colour conversion is not done
// here. One small reader per format behind these two calls.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace wm {

enum class ImageFormat { unknown, bmp, png, jpeg, tiff, gif, webp };

// "BMP", "PNG", "JPEG", "TIFF", "GIF", "WebP"; "" for unknown.
const char* imageFormatName(ImageFormat format);

// The format from the first bytes (never from a file name).
ImageFormat sniffImageFormat(std::span<const std::uint8_t> bytes);

// Largest side of a picture that can be described: the description keeps sizes in 16-bit signed
// fields.
inline constexpr std::int64_t kMaxImageSide = 32767;

// Largest picture whose pixels are decoded (2^28, e.g. 16384 x 16384). Larger pictures are
// described but not decoded: decoding one could take several gigabytes.
inline constexpr std::int64_t kMaxDecodedPixels = std::int64_t{1} << 28;

// The colours of the stored pixels, which an embedded profile must match.
enum class ColorModel { gray, rgb, cmyk, other };

enum class ProfileChunk {
  none,       // no embedded profile (a profile that is only linked counts as none)
  present,    // `profileBytes` holds it, not yet checked
  malformed,  // a profile is embedded but its container is broken (the decoders would drop it)
};

struct ImageHeader {
  ImageFormat format = ImageFormat::unknown;
  std::int64_t width = 0;
  std::int64_t height = 0;
  ColorModel colorModel = ColorModel::rgb;
  ProfileChunk profile = ProfileChunk::none;
  std::vector<std::uint8_t> profileBytes;  // when present
  std::string profileProblem;              // when malformed
};

enum class DescribeStatus {
  ok,
  unknownFormat,  // not one of the formats read here
  badHeader,      // the format is known but its header cannot be read
  badSize,        // a side is 0 or larger than kMaxImageSide
};

// Plain name of each status, for tests and tools.
const char* describeStatusName(DescribeStatus status);

struct DescribeResult {
  DescribeStatus status = DescribeStatus::unknownFormat;
  ImageHeader header;   // format always set when known; sizes set from badSize on
  std::string problem;  // plain words when status is not ok
};

// Reads the description of the picture in `bytes`. Touches no pixel data; never allocates for a
// size it has not checked.
DescribeResult describeImage(std::span<const std::uint8_t> bytes);

// Rows as the readers hand them out; 8 bits per sample.
enum class PixelLayout {
  gray,       // 1 sample
  grayAlpha,  // gray, straight alpha
  rgb,
  rgba,  // straight alpha
  cmyk,  // 0 no ink, 255 full ink (inverted Adobe files are turned around by the reader)
};

int layoutSamples(PixelLayout layout);

// Receives the decoded rows. Neither function may throw: they are called from inside the C
// libraries' decoding loops.
struct ImageRowSink {
  // Called once, before the first row, with the layout of every row. False stops decoding.
  std::function<bool(PixelLayout layout)> start;
  // Called once per row, top row first, with width pixels in the layout. False stops decoding.
  std::function<bool(std::int32_t row, const std::uint8_t* samples)> row;
};

enum class DecodeStatus {
  ok,           // every row was handed to the sink
  badData,      // truncated or corrupt pixel data
  unsupported,  // described, but these pixels are not decoded here (a kind of encoding)
  tooLarge,     // more than kMaxDecodedPixels, or over the decoders' memory limit
  outOfMemory,
  stopped,  // the sink refused
};

const char* decodeStatusName(DecodeStatus status);

struct DecodeResult {
  DecodeStatus status = DecodeStatus::badData;
  std::string problem;  // plain words when status is not ok
};

// Decodes the picture that `header` (from describeImage on the same bytes) describes into `sink`.
// When the status is not ok, the rows already handed out are not the whole picture.
DecodeResult decodeImage(std::span<const std::uint8_t> bytes, const ImageHeader& header,
                         const ImageRowSink& sink);

}  // namespace wm
