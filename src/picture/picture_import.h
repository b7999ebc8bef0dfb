// Opening the picture of a picture pass: its format from its content, its size, its embedded
// colour profile (checked), and the decoded picture in device gray.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "canvas/gray_picture.h"

namespace wm {

struct ImageInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

enum class ImportStatus {
  ok,             // described; `picture` may still be null when the pixels cannot be decoded
  notDescribed,   // missing, unreadable, unknown format, bad header or larger than 32767
  badProfile,     // the embedded colour profile cannot be opened or used
};

struct PictureImport {
  ImportStatus status = ImportStatus::notDescribed;
  ImageInfo info;
  std::shared_ptr<const GrayPicture> picture;  // null: nothing to draw
};

// Describes and decodes the picture at `path`.
PictureImport importPicture(const std::string& path);

}  // namespace wm
