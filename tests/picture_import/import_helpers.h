// Running importPicture on bytes made by a test, and reading the result's pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "picture/picture_import.h"
#include "picture_import/fixtures.h"
#include "support/temp_dir.h"

namespace wm::test {

// Writes `bytes` to a file without a name extension in a private folder and imports it.
inline PictureImport importBytes(const Bytes& bytes) {
  TempDir dir;
  const std::string path = dir.file("picture");
  writeBytes(path, std::string(bytes.begin(), bytes.end()));
  return importPicture(path);
}

inline int grayAt(const PictureImport& p, int x, int y) {
  return p.picture->gray[static_cast<std::size_t>(y * p.picture->width + x)];
}

inline int alphaAt(const PictureImport& p, int x, int y) {
  if (p.picture->alpha.empty()) return 255;
  return p.picture->alpha[static_cast<std::size_t>(y * p.picture->width + x)];
}

// Asserts a described, decoded picture of the given size.
#define EXPECT_DECODED(result, w, h)                                               \
  do {                                                                             \
    ASSERT_EQ((result).status, ImportStatus::ok) << (result).problem;              \
    ASSERT_NE((result).picture, nullptr) << (result).problem;                      \
    ASSERT_EQ((result).picture->width, (w));                                       \
    ASSERT_EQ((result).picture->height, (h));                                      \
    ASSERT_EQ((result).info.width, static_cast<std::uint32_t>(w));                 \
    ASSERT_EQ((result).info.height, static_cast<std::uint32_t>(h));                \
    ASSERT_EQ((result).picture->gray.size(), static_cast<std::size_t>((w) * (h))); \
  } while (false)

}  // namespace wm::test
