/*
 * Recognises a picture's format from its first bytes and hands the work to that format's reader,
 * first to describe the picture and then to decode it. readPictureHeader yields the header that
 * decodePicture later needs, and decodePicture sniffs the bytes again to confirm that the two
 * belong together. The small helpers in between give the format readers one way to report
 * failures, check sizes and record an embedded profile.
 */
#include "platform/images/picture_reader.h"

#include "platform/images/byte_order.h"
#include "platform/images/format_readers.h"

namespace wm {

const char* pictureFormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::bmp:
      return "BMP";
    case PictureFormat::png:
      return "PNG";
    case PictureFormat::jpeg:
      return "JPEG";
    case PictureFormat::tiff:
      return "TIFF";
    case PictureFormat::gif:
      return "GIF";
    case PictureFormat::webp:
      return "WebP";
    case PictureFormat::unknown:
      return "";
  }
  return "";
}

// The TIFF signatures contain a zero byte, so their length is given explicitly; a plain C string
// would end there and "MM\0*" would shrink to "MM". BMP is tried last, as its two letters are the
// weakest evidence of all the signatures.
PictureFormat sniffPictureFormat(std::span<const std::uint8_t> d) {
  using bytes::matches;
  if (matches(d, 0, "\x89PNG\r\n\x1a\n")) return PictureFormat::png;
  if (matches(d, 0, "\xff\xd8\xff")) return PictureFormat::jpeg;
  if (matches(d, 0, "GIF87a") || matches(d, 0, "GIF89a")) return PictureFormat::gif;
  if (matches(d, 0, "RIFF") && matches(d, 8, "WEBP")) return PictureFormat::webp;
  // Classic TIFF (42) and BigTIFF (43), either byte order.
  if (matches(d, 0, std::string_view("II*\0", 4)) || matches(d, 0, std::string_view("MM\0*", 4)) ||
      matches(d, 0, std::string_view("II+\0", 4)) || matches(d, 0, std::string_view("MM\0+", 4))) {
    return PictureFormat::tiff;
  }
  if (matches(d, 0, "BM")) return PictureFormat::bmp;
  return PictureFormat::unknown;
}

PictureFormat sniffPictureFormat(const PictureFile& file) {
  // Twelve bytes are enough for the longest test, WebP, whose second tag fills bytes 8 to 11. A
  // shorter file passes on only the bytes it has, and an empty or unreadable one counts as
  // unknown.
  std::uint8_t first[12] = {};
  const std::int64_t got = file.readSome(0, first, sizeof first);
  if (got <= 0) return PictureFormat::unknown;
  return sniffPictureFormat(std::span<const std::uint8_t>(first, static_cast<std::size_t>(got)));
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
  return 1;
}

Failure describeFailure(Error code, std::string problem) {
  return Failure(code, std::move(problem));
}
Failure decodeFailure(Error code, std::string problem) { return Failure(code, std::move(problem)); }
Failure refusedBySink() { return Failure(Error::sinkRefused, "the picture was refused"); }

// Starts a header for a reader once both sides are within range; a side of exactly kMaxImageSide
// is still accepted. The colour model and profile are left for the reader to fill in.
Result<PictureHeader> describedSize(PictureFormat format, std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) {
    return describeFailure(Error::pictureBadSize, "the picture has a side of 0");
  }
  if (width > kMaxImageSide || height > kMaxImageSide) {
    return describeFailure(Error::pictureBadSize,
                           "the picture is " + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels; sides above " +
                               std::to_string(kMaxImageSide) + " cannot be described");
  }
  PictureHeader header;
  header.format = format;
  header.width = width;
  header.height = height;
  return header;
}

void attachProfile(PictureHeader& header, std::vector<std::uint8_t> bytes) {
  header.profileEmbedded = true;
  header.profileContainer = {};
  header.profileBytes = std::move(bytes);
}

// The profile still counts as embedded, so a broken one can be told from none at all. The bytes
// are cleared so that no partial profile is left beside the failure.
void attachBrokenProfile(PictureHeader& header, std::string problem) {
  header.profileEmbedded = true;
  header.profileContainer = Failure(Error::profileMalformed, std::move(problem));
  header.profileBytes.clear();
}

Result<PictureHeader> readPictureHeader(const PictureFile& file) {
  const PictureFormat format = sniffPictureFormat(file);
  // Only a starting value: each case below either replaces it or returns.
  Result<PictureHeader> result = describeFailure(Error::pictureUnknownFormat, "");
  switch (format) {
    case PictureFormat::bmp:
      result = describeBmp(file);
      break;
    case PictureFormat::png:
      result = describePng(file);
      break;
    case PictureFormat::jpeg:
      result = describeJpeg(file);
      break;
    case PictureFormat::tiff:
      result = describeTiff(file);
      break;
    case PictureFormat::gif:
      result = describeGif(file);
      break;
    case PictureFormat::webp:
      result = describeWebp(file);
      break;
    case PictureFormat::unknown:
      return describeFailure(Error::pictureUnknownFormat,
                             file.size() == 0 ? "the file is empty"
                                              : "not a BMP, PNG, JPEG, TIFF, GIF or WebP picture");
  }
  if (result.ok()) {
    // decodePicture compares this field with a fresh sniff, so it must hold the sniffed format.
    result->format = format;
    // Every reader checks the sides; this keeps the promise even if one forgets.
    const Result<PictureHeader> sides = describedSize(format, result->width, result->height);
    if (!sides.ok()) return sides.failure();
  }
  return result;
}

// Reduction applies to JPEG only, and a divisor other than 2, 4 or 8 means full size: 3 gives 1.
// The JPEG reader rounds reduced sides up, so 1001 pixels at divisor 4 become (1001 + 3) / 4 =
// 251.
int jpegDivisorOf(const DecodeOptions& options, const PictureHeader& header) {
  if (header.format != PictureFormat::jpeg) return 1;
  const int d = options.jpegDivisor;
  return (d == 2 || d == 4 || d == 8) ? d : 1;
}

Status decodePicture(const PictureFile& file, const PictureHeader& header,
                     const PictureRowSink& sink, const DecodeOptions& options) {
  // Headers are plain data that a caller can fill in or mix up, so the sides and format are
  // checked again before a decoder relies on them. A header from another picture of the same
  // format can still pass here; the JPEG reader, for one, compares the sizes itself.
  if (header.width <= 0 || header.height <= 0 || header.width > kMaxImageSide ||
      header.height > kMaxImageSide || sniffPictureFormat(file) != header.format) {
    return decodeFailure(Error::pictureBadData, "the description does not fit these bytes");
  }
  switch (header.format) {
    case PictureFormat::bmp:
      return decodeBmp(file, header, sink);
    case PictureFormat::png:
      return decodePng(file, header, sink);
    case PictureFormat::jpeg:
      return decodeJpeg(file, header, sink, jpegDivisorOf(options, header));
    case PictureFormat::tiff:
      return decodeTiff(file, header, sink);
    case PictureFormat::gif:
      return decodeGif(file, header, sink);
    case PictureFormat::webp:
      return decodeWebp(file, header, sink);
    // Reached when the header says unknown and the bytes are not recognised either, since the two
    // then agree in the check above.
    case PictureFormat::unknown:
      break;
  }
  return decodeFailure(Error::pictureBadData, "unknown format");
}

}  // namespace wm
