// Small picture and settings files built byte by byte for end-to-end tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wm::test {

// A 24-bit bottom-up BMP of w x h pixels, every pixel the gray `gray`.
std::string solidBmp(std::int32_t width, std::int32_t height, std::uint8_t gray);

// A 24-bit BMP whose pixels are given top row first, one gray byte each.
std::string grayBmp(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& gray);

// An 8-bit run-length encoded BMP of w x h pixels, every pixel the gray `gray`: a few bytes a
// row, so that a small file decodes to a large picture.
std::string rleBmp(std::int32_t width, std::int32_t height, std::uint8_t gray);

// The start of a PNG: signature and a valid IHDR chunk (8-bit gray) for w x h, then nothing.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height);

// An XML settings file: each entry a key and its array of strings.
struct SettingsEntryText {
  std::string key;
  std::vector<std::string> values;
};
std::string settingsXml(const std::vector<SettingsEntryText>& entries);

}  // namespace wm::test
