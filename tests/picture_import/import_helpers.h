// Describing and decoding pictures made by a test, and reading the result's pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "picture/picture_decoding.h"
#include "picture/picture_import.h"
#include "picture_import/fixtures.h"
#include "support/temp_dir.h"

namespace wm {

inline void PrintTo(Error error, std::ostream* os) { *os << errorName(error); }

namespace test {

// A picture described and, when described, decoded whole.
struct Imported {
  Status status;   // the description's
  Status decoded;  // the decoding's, when described
  ImageInfo info;
  std::string format;
  bool hasProfile = false;
  std::string profileDescription;
  std::string problem;  // plain words of what failed: the description, else the decoding
  std::shared_ptr<const GrayPicture> picture;  // null unless every pixel decoded
};

// What a test expects of a description: described (nullopt), or a failure with this code.
using Outcome = std::optional<Error>;
inline constexpr Outcome kDescribed = std::nullopt;
inline Outcome outcomeOf(const Status& status) {
  return status.ok() ? Outcome() : Outcome(status.error());
}

inline Imported importFile(const std::string& path) {
  const WholePicture whole = decodeWholePicture(path);
  Imported result;
  result.status = whole.description.status;
  result.decoded = whole.decoded;
  result.info = whole.description.info;
  result.format = whole.description.format;
  result.hasProfile = whole.description.hasProfile;
  result.profileDescription = whole.description.profileDescription;
  result.picture = whole.picture;
  if (!whole.description.status.ok()) {
    result.problem = whole.description.status.failure().words();
  } else if (!whole.decoded.ok()) {
    result.problem = whole.decoded.failure().words();
  }
  return result;
}

// Writes `bytes` to a file without a name extension in a private folder and imports it.
inline Imported importBytes(const Bytes& bytes) {
  TempDir dir;
  const std::string path = dir.file("picture");
  writeBytes(path, std::string(bytes.begin(), bytes.end()));
  return importFile(path);
}

inline int grayAt(const Imported& p, int x, int y) {
  return p.picture->gray[static_cast<std::size_t>(y * p.picture->width + x)];
}

inline int alphaAt(const Imported& p, int x, int y) {
  if (p.picture->alpha.empty()) return 255;
  return p.picture->alpha[static_cast<std::size_t>(y * p.picture->width + x)];
}

// Asserts a described, decoded picture of the given size.
#define EXPECT_DECODED(result, w, h)                                               \
  do {                                                                             \
    ASSERT_TRUE((result).status.ok()) << (result).problem;                         \
    ASSERT_NE((result).picture, nullptr) << (result).problem;                      \
    ASSERT_EQ((result).picture->width, (w));                                       \
    ASSERT_EQ((result).picture->height, (h));                                      \
    ASSERT_EQ((result).info.width, static_cast<std::uint32_t>(w));                 \
    ASSERT_EQ((result).info.height, static_cast<std::uint32_t>(h));                \
    ASSERT_EQ((result).picture->gray.size(), static_cast<std::size_t>((w) * (h))); \
  } while (false)

}  // namespace test
}  // namespace wm
