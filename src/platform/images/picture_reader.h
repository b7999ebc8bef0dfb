// Reading pictures: the format from the content, the description (size, colours, embedded colour
// profile), and the pixels as rows of 8-bit samples handed out as they are decoded. Colour
// conversion is not done here. One small reader per format behind these two calls; each reads
// the file piece by piece where its library allows (see each reader's header comment).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "errors/result.h"
#include "platform/images/picture_file.h"

namespace wm {

enum class PictureFormat { unknown, bmp, png, jpeg, tiff, gif, webp };

// "BMP", "PNG", "JPEG", "TIFF", "GIF", "WebP"; "" for unknown.
const char* pictureFormatName(PictureFormat format);

// The format from the first bytes (never from a file name).
PictureFormat sniffPictureFormat(std::span<const std::uint8_t> bytes);
PictureFormat sniffPictureFormat(const PictureFile& file);

// Largest side of a picture that can be described: the description keeps sizes in 16-bit signed
// fields.
inline constexpr std::int64_t kMaxImageSide = 32767;

// Memory a decoder may take for a picture that its format makes it hold whole (interlaced PNG and
// GIF, WebP, TIFF strips and tiles, progressive JPEG), beyond the rows it hands out. Larger ones
// fail with pictureTooLarge; nothing else about a picture's size is limited.
inline constexpr std::uint64_t kMaxDecoderBytes = std::uint64_t{1} << 30;

// The colours of the stored pixels, which an embedded profile must match.
enum class ColorModel { gray, rgb, cmyk, other };

struct PictureHeader {
  PictureFormat format = PictureFormat::unknown;
  std::int64_t width = 0;
  std::int64_t height = 0;
  ColorModel colorModel = ColorModel::rgb;
  // An embedded profile (a profile that is only linked counts as none). When its container is
  // broken (the decoders would drop it), profileContainer fails with profileMalformed.
  bool profileEmbedded = false;
  Status profileContainer;
  std::vector<std::uint8_t> profileBytes;  // when embedded and whole; not yet checked
};

// Reads the description of the picture. Touches no pixel data; never allocates for a size it has
// not checked. Fails with pictureUnknownFormat, pictureBadHeader or pictureBadSize (a side of 0
// or above kMaxImageSide), with plain words in the detail.
Result<PictureHeader> readPictureHeader(const PictureFile& file);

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
struct PictureRowSink {
  // Called once, before the first row, with the layout and the size of every row: the picture's
  // size, or less when the decoder reduced it (DecodeOptions). False stops decoding.
  std::function<bool(PixelLayout layout, std::int32_t width, std::int32_t height)> start;
  // Called once per row, top row first, with `width` pixels in the layout. False stops decoding.
  std::function<bool(std::int32_t row, const std::uint8_t* samples)> row;
};

struct DecodeOptions {
  // 1, 2, 4 or 8: a JPEG is decoded at that fraction of its size on both axes (ceil(side / d)
  // pixels), averaged by libjpeg's scaled inverse transform. Other formats ignore it.
  int jpegDivisor = 1;
};

// The divisor a JPEG is decoded with under `options`, for a picture of width x height.
int jpegDivisorOf(const DecodeOptions& options, const PictureHeader& header);

// Decodes the picture that `header` (from readPictureHeader on the same file) describes into
// `sink`. Fails with pictureBadData (damaged or cut short), pictureUnsupported (a kind of encoding
// not decoded here), pictureTooLarge (over kMaxDecoderBytes), outOfMemory, or sinkRefused (the sink
// returned false); the rows already handed out are then not the whole picture.
Status decodePicture(const PictureFile& file, const PictureHeader& header,
                     const PictureRowSink& sink, const DecodeOptions& options = {});

}  // namespace wm
