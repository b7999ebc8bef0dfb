// Writing 8-bit gray pictures as PNG files (for previews), row by row, whole or not at all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace wm {

// Fills `row` (width bytes) with picture row `index`, top row first; false stops with failure.
using GrayRowSource = std::function<bool(std::int32_t index, std::uint8_t* row)>;

// Writes a width x height gray PNG to `path` (temporary file renamed into place). On failure
// returns false and sets `error` to plain words.
bool writeGrayPng(const std::string& path, std::int32_t width, std::int32_t height,
                  const GrayRowSource& rows, std::string& error);

}  // namespace wm
