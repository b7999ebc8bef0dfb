// Writing 8-bit gray pictures as PNG files (for previews), row by row, to a file replaced whole,
// to standard output, or into a device or pipe (see png_output.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "errors/result.h"

namespace wm {

// Fills `row` (width bytes) with picture row `index`, top row first. A failure stops the
// encoding, and the writer returns it as it is.
using GrayRowSource = std::function<Status(std::int32_t index, std::uint8_t* row)>;

// Takes the PNG's next bytes. A failure stops the encoding, and the writer returns it as it is.
using PngByteSink = std::function<Status(const std::uint8_t* data, std::size_t size)>;

// Encodes a width x height 8-bit gray PNG (marked 600 dpi) into `sink`, asking `rows` for one row
// at a time: memory holds one row whatever the height. Both sides 1 to 2^31 - 1. Returns the
// first failure of `rows` or `sink`; fileNotWritten when libpng itself gives up.
Status encodeGrayPng(std::int32_t width, std::int32_t height, const GrayRowSource& rows,
                     const PngByteSink& sink);

// Encodes it to `path` as openPngOutput places it: "-" is standard output; a path naming nothing
// or a regular file (also through links) gets a new file put in place only once whole; a device
// or pipe is written into. Failures of the output are fileNotWritten with the reason in words.
Status writeGrayPng(const std::string& path, std::int32_t width, std::int32_t height,
                    const GrayRowSource& rows);

}  // namespace wm
