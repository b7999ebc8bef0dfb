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

ImageFormat sniffImageFormat(std::span<const std::uint8_t> d) {
  using bytes::matches;
  if (matches(d, 0, "\x89PNG\r\n\x1a\n")) return ImageFormat::png;
  if (matches(d, 0, "\xff\xd8\xff")) return ImageFormat::jpeg;
  if (matches(d, 0, "GIF87a") || matches(d, 0, "GIF89a")) return ImageFormat::gif;
  if (matches(d, 0, "RIFF") && matches(d, 8, "WEBP")) return ImageFormat::webp;
  // Classic TIFF (42) and BigTIFF (43), either byte order.
  if (matches(d, 0, std::string_view("II*\0", 4)) || matches(d, 0, std::string_view("MM\0*", 4)) ||
      matches(d, 0, std::string_view("II+\0", 4)) || matches(d, 0, std::string_view("MM\0+", 4))) {
    return ImageFormat::tiff;
  }
  if (matches(d, 0, "BM")) return ImageFormat::bmp;
  return ImageFormat::unknown;
}

const char* describeStatusName(DescribeStatus status) {
  switch (status) {
    case DescribeStatus::ok:
      return "ok";
    case DescribeStatus::unknownFormat:
      return "unknown format";
    case DescribeStatus::badHeader:
      return "bad header";
    case DescribeStatus::badSize:
      return "bad size";
  }
  return "?";
}

const char* decodeStatusName(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::ok:
      return "ok";
    case DecodeStatus::badData:
      return "bad data";
    case DecodeStatus::unsupported:
      return "unsupported";
    case DecodeStatus::tooLarge:
      return "too large";
    case DecodeStatus::outOfMemory:
      return "out of memory";
    case DecodeStatus::stopped:
      return "stopped";
  }
  return "?";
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

DescribeResult describeFailure(ImageFormat format, DescribeStatus status, std::string problem) {
  DescribeResult result;
  result.status = status;
  result.header.format = format;
  result.problem = std::move(problem);
  return result;
}

DecodeResult decodeFailure(DecodeStatus status, std::string problem) {
  DecodeResult result;
  result.status = status;
  result.problem = std::move(problem);
  return result;
}

DescribeResult describedSize(ImageFormat format, std::int64_t width, std::int64_t height) {
  DescribeResult result;
  if (width <= 0 || height <= 0) {
    result = describeFailure(format, DescribeStatus::badSize, "the picture has a side of 0");
  } else if (width > kMaxImageSide || height > kMaxImageSide) {
    result = describeFailure(format, DescribeStatus::badSize,
                             "the picture is " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels; sides above " +
                                 std::to_string(kMaxImageSide) + " cannot be described");
  } else {
    result.status = DescribeStatus::ok;
    result.header.format = format;
  }
  result.header.width = width;
  result.header.height = height;
  return result;
}

DescribeResult describeImage(std::span<const std::uint8_t> bytes) {
  DescribeResult result;
  const ImageFormat format = sniffImageFormat(bytes);
  switch (format) {
    case ImageFormat::bmp:
      result = describeBmp(bytes);
      break;
    case ImageFormat::png:
      result = describePng(bytes);
      break;
    case ImageFormat::jpeg:
      result = describeJpeg(bytes);
      break;
    case ImageFormat::tiff:
      result = describeTiff(bytes);
      break;
    case ImageFormat::gif:
      result = describeGif(bytes);
      break;
    case ImageFormat::webp:
      result = describeWebp(bytes);
      break;
    case ImageFormat::unknown:
      return describeFailure(
          format, DescribeStatus::unknownFormat,
          bytes.empty() ? "the file is empty" : "not a BMP, PNG, JPEG, TIFF, GIF or WebP picture");
  }
  result.header.format = format;
  if (result.status == DescribeStatus::ok) {
    // Every reader checks the sides; this keeps the promise even if one forgets.
    const DescribeResult sides = describedSize(format, result.header.width, result.header.height);
    if (sides.status != DescribeStatus::ok) return sides;
  }
  return result;
}

DecodeResult decodeImage(std::span<const std::uint8_t> bytes, const ImageHeader& header,
                         const ImageRowSink& sink) {
  if (header.width <= 0 || header.height <= 0 || header.width > kMaxImageSide ||
      header.height > kMaxImageSide || sniffImageFormat(bytes) != header.format) {
    return decodeFailure(DecodeStatus::badData, "the description does not fit these bytes");
  }
  if (header.width * header.height > kMaxDecodedPixels) {
    return decodeFailure(DecodeStatus::tooLarge,
                         "the picture has " + std::to_string(header.width * header.height) +
                             " pixels; at most " + std::to_string(kMaxDecodedPixels) +
                             " are decoded");
  }
  switch (header.format) {
    case ImageFormat::bmp:
      return decodeBmp(bytes, header, sink);
    case ImageFormat::png:
      return decodePng(bytes, header, sink);
    case ImageFormat::jpeg:
      return decodeJpeg(bytes, header, sink);
    case ImageFormat::tiff:
      return decodeTiff(bytes, header, sink);
    case ImageFormat::gif:
      return decodeGif(bytes, header, sink);
    case ImageFormat::webp:
      return decodeWebp(bytes, header, sink);
    case ImageFormat::unknown:
      break;
  }
  return decodeFailure(DecodeStatus::badData, "unknown format");
}

}  // namespace wm
