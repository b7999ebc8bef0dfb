// The per-format readers behind describeImage and decodeImage, and what they share. A describe
// function is called only for bytes whose magic matched; a decode function only for a header its
// describe function produced, with both sides in 1..kMaxImageSide and at most kMaxDecodedPixels.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/images/image_reader.h"

namespace wm {

// Working memory one decoder may take beyond the rows it hands out (libjpeg's coefficient buffers,
// libtiff's strips, full-picture buffers of interlaced or frame-based formats).
inline constexpr std::uint64_t kMaxDecoderBytes = std::uint64_t{3} << 30;

DescribeResult describeBmp(std::span<const std::uint8_t> bytes);
DecodeResult decodeBmp(std::span<const std::uint8_t> bytes, const ImageHeader& header,
                       const ImageRowSink& sink);

DescribeResult describePng(std::span<const std::uint8_t> bytes);
DecodeResult decodePng(std::span<const std::uint8_t> bytes, const ImageHeader& header,
                       const ImageRowSink& sink);

DescribeResult describeJpeg(std::span<const std::uint8_t> bytes);
DecodeResult decodeJpeg(std::span<const std::uint8_t> bytes, const ImageHeader& header,
                        const ImageRowSink& sink);

DescribeResult describeTiff(std::span<const std::uint8_t> bytes);
DecodeResult decodeTiff(std::span<const std::uint8_t> bytes, const ImageHeader& header,
                        const ImageRowSink& sink);

DescribeResult describeGif(std::span<const std::uint8_t> bytes);
DecodeResult decodeGif(std::span<const std::uint8_t> bytes, const ImageHeader& header,
                       const ImageRowSink& sink);

DescribeResult describeWebp(std::span<const std::uint8_t> bytes);
DecodeResult decodeWebp(std::span<const std::uint8_t> bytes, const ImageHeader& header,
                        const ImageRowSink& sink);

// Every failure result is made by these two, so one breakpoint finds them all.
DescribeResult describeFailure(ImageFormat format, DescribeStatus status, std::string problem);
DecodeResult decodeFailure(DecodeStatus status, std::string problem);

// A described result for `format` with sides `width` x `height`: ok when both sides are in
// 1..kMaxImageSide, else badSize. Readers call it as soon as the sides are known, before anything
// else is read or allocated.
DescribeResult describedSize(ImageFormat format, std::int64_t width, std::int64_t height);

}  // namespace wm
