// The per-format readers behind readPictureHeader and decodePicture, and what they share. A
// describe function is called only for files whose magic matched; a decode function only for a
// header its describe function produced, with both sides in 1..kMaxImageSide.
#pragma once

#include <cstdint>
#include <string>

#include "platform/images/picture_reader.h"

namespace wm {

Result<PictureHeader> describeBmp(const PictureFile& file);
Status decodeBmp(const PictureFile& file, const PictureHeader& header, const PictureRowSink& sink);

Result<PictureHeader> describePng(const PictureFile& file);
Status decodePng(const PictureFile& file, const PictureHeader& header, const PictureRowSink& sink);

Result<PictureHeader> describeJpeg(const PictureFile& file);
Status decodeJpeg(const PictureFile& file, const PictureHeader& header, const PictureRowSink& sink,
                  int divisor);

Result<PictureHeader> describeTiff(const PictureFile& file);
Status decodeTiff(const PictureFile& file, const PictureHeader& header, const PictureRowSink& sink);

Result<PictureHeader> describeGif(const PictureFile& file);
Status decodeGif(const PictureFile& file, const PictureHeader& header, const PictureRowSink& sink);

Result<PictureHeader> describeWebp(const PictureFile& file);
Status decodeWebp(const PictureFile& file, const PictureHeader& header, const PictureRowSink& sink);

// Every failure is made by these, so one breakpoint finds them all.
Failure describeFailure(Error code, std::string problem);
Failure decodeFailure(Error code, std::string problem);
// The sink refused a row or the start.
Failure refusedBySink();

// A header for `format` with sides `width` x `height`: a failure (pictureBadSize) unless both
// sides are in 1..kMaxImageSide. Readers call it as soon as the sides are known, before anything
// else is read or allocated.
Result<PictureHeader> describedSize(PictureFormat format, std::int64_t width, std::int64_t height);

// An embedded profile found by a reader: the header takes the bytes, or notes a broken container
// in the reader's words.
void attachProfile(PictureHeader& header, std::vector<std::uint8_t> bytes);
void attachBrokenProfile(PictureHeader& header, std::string problem);

}  // namespace wm
