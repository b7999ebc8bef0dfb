/*
 * Recognises a picture's format from its first bytes and routes the file to the matching reader.
 * Describing comes first and yields a header with checked sides; decoding takes that header back,
 * checks it against the file again and sends rows to the sink. The helpers for sizes, profiles and
 * failures are shared with the format readers, which call back into them.
 */
#include "platform/images/image_reader.h"

#include "platform/images/byte_order.h"
#include "platform/images/format_readers.h"

namespace wm {

const char* imageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::bmp:
      return "BMP";
    case ImageFormat::png:
      return "PNG";
    case ImageFormat::jpeg:
      return "JPEG";
    case ImageFormat::tiff:
      return "TIFF";
    case ImageFormat::gif:
      return "GIF";
    case ImageFormat::webp:
      return "WebP";
    case ImageFormat::unknown:
      return "";
  }
  return "";
}

// Works on however many bytes are given: a magic that does not fit simply fails to match, so a
// short file can still be recognised by a short magic.
ImageFormat sniffImageFormat(std::span<const std::uint8_t> d) {
  using bytes::matches;
  if (matches(d, 0, "\x89PNG\r\n\x1a\n")) return ImageFormat::png;
  if (matches(d, 0, "\xff\xd8\xff")) return ImageFormat::jpeg;
  if (matches(d, 0, "GIF87a") || matches(d, 0, "GIF89a")) return ImageFormat::gif;
  // Bytes 4 to 7 lie between the two tags and are not compared. This test reaches furthest, to
  // byte 12, which sets the buffer size in the file overload.
  if (matches(d, 0, "RIFF") && matches(d, 8, "WEBP")) return ImageFormat::webp;
  // Classic TIFF (42) and BigTIFF (43), either byte order.
  if (matches(d, 0, std::string_view("II*\0", 4)) || matches(d, 0, std::string_view("MM\0*", 4)) ||
      matches(d, 0, std::string_view("II+\0", 4)) || matches(d, 0, std::string_view("MM\0+", 4))) {
    return ImageFormat::tiff;
  }
  if (matches(d, 0, "BM")) return ImageFormat::bmp;
  return ImageFormat::unknown;
}

ImageFormat sniffImageFormat(const PictureFile& file) {
  std::uint8_t first[12] = {};
  // A file shorter than 12 bytes is still sniffed, on the bytes that were read: one holding just
  // "BM" is taken as BMP. An empty file or a failed read gives unknown.
  const std::int64_t got = file.readSome(0, first, sizeof first);
  if (got <= 0) return ImageFormat::unknown;
  return sniffImageFormat(std::span<const std::uint8_t>(first, static_cast<std::size_t>(got)));
}

int layoutSamples(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::gray:
      return 1;
    case PixelLayout::grayAlpha:
      return 2;
    case PixelLayout::rgb:
      return 3;
    case PixelLayout::rgba:
    case PixelLayout::cmyk:
      return 4;
  }
  // Reached only by a value outside the cases above.
  return 1;
}

Failure describeFailure(Error code, std::string problem) {
  return Failure(code, std::move(problem));
}
Failure decodeFailure(Error code, std::string problem) { return Failure(code, std::move(problem)); }
Failure refusedBySink() { return Failure(Error::sinkRefused, "the picture was refused"); }

Result<ImageHeader> describedSize(ImageFormat format, std::int64_t width, std::int64_t height) {
  // Negative sides are refused here too, with the same words as 0.
  if (width <= 0 || height <= 0) {
    return describeFailure(Error::pictureBadSize, "the picture has a side of 0");
  }
  if (width > kMaxImageSide || height > kMaxImageSide) {
    return describeFailure(Error::pictureBadSize,
                           "the picture is " + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels; sides above " +
                               std::to_string(kMaxImageSide) + " cannot be described");
  }
  ImageHeader header;
  header.format = format;
  header.width = width;
  header.height = height;
  return header;
}

void attachProfile(ImageHeader& header, std::vector<std::uint8_t> bytes) {
  header.profileEmbedded = true;
  // Clears a failure left by an earlier attachBrokenProfile, so the last call decides what the
  // header says.
  header.profileContainer = {};
  header.profileBytes = std::move(bytes);
}

void attachBrokenProfile(ImageHeader& header, std::string problem) {
  // Stays true although there are no bytes, so a broken profile can be told from a picture without
  // one.
  header.profileEmbedded = true;
  header.profileContainer = Failure(Error::profileMalformed, std::move(problem));
  header.profileBytes.clear();
}

Result<ImageHeader> describeImage(const PictureFile& file) {
  const ImageFormat format = sniffImageFormat(file);
  // A placeholder, since the result needs a value before the switch; each recognised format
  // overwrites it and unknown returns directly.
  Result<ImageHeader> result = describeFailure(Error::pictureUnknownFormat, "");
  switch (format) {
    case ImageFormat::bmp:
      result = describeBmp(file);
      break;
    case ImageFormat::png:
      result = describePng(file);
      break;
    case ImageFormat::jpeg:
      result = describeJpeg(file);
      break;
    case ImageFormat::tiff:
      result = describeTiff(file);
      break;
    case ImageFormat::gif:
      result = describeGif(file);
      break;
    case ImageFormat::webp:
      result = describeWebp(file);
      break;
    case ImageFormat::unknown:
      // Sniffing gives unknown for an empty file as well, so the size is what picks the wording.
      return describeFailure(Error::pictureUnknownFormat,
                             file.size() == 0 ? "the file is empty"
                                              : "not a BMP, PNG, JPEG, TIFF, GIF or WebP picture");
  }
  if (result.ok()) {
    result->format = format;
    // Every reader checks the sides; this keeps the promise even if one forgets.
    const Result<ImageHeader> sides = describedSize(format, result->width, result->height);
    // Only the failure is used; the header built for this check is dropped and the reader's own
    // one is returned.
    if (!sides.ok()) return sides.failure();
  }
  return result;
}

int jpegDivisorOf(const DecodeOptions& options, const ImageHeader& header) {
  if (header.format != ImageFormat::jpeg) return 1;
  const int d = options.jpegDivisor;
  // Divisors other than 2, 4 and 8 fall back to full size: 3 gives 1, and so does 0.
  return (d == 2 || d == 4 || d == 8) ? d : 1;
}

Status decodeImage(const PictureFile& file, const ImageHeader& header, const ImageRowSink& sink,
                   const DecodeOptions& options) {
  // The header comes from the caller and may belong to another file, so the format is sniffed
  // again: a PNG header passed with a JPEG file stops here, before a decoder runs. The sides are
  // tested again because the decoders rely on their range.
  if (header.width <= 0 || header.height <= 0 || header.width > kMaxImageSide ||
      header.height > kMaxImageSide || sniffImageFormat(file) != header.format) {
    return decodeFailure(Error::pictureBadData, "the description does not fit these bytes");
  }
  switch (header.format) {
    case ImageFormat::bmp:
      return decodeBmp(file, header, sink);
    case ImageFormat::png:
      return decodePng(file, header, sink);
    case ImageFormat::jpeg:
      return decodeJpeg(file, header, sink, jpegDivisorOf(options, header));
    case ImageFormat::tiff:
      return decodeTiff(file, header, sink);
    case ImageFormat::gif:
      return decodeGif(file, header, sink);
    case ImageFormat::webp:
      return decodeWebp(file, header, sink);
    case ImageFormat::unknown:
      // A header marked unknown gets past the check above when the file also sniffs as unknown, so
      // this case must end in a failure.
      break;
  }
  return decodeFailure(Error::pictureBadData, "unknown format");
}

}  // namespace wm
