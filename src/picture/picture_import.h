// Opening the picture of a picture pass: its format from its content, its size and its embedded
// colour profile (checked), without decoding a pixel.
#pragma once

#include <cstdint>
#include <string>

#include "errors/result.h"

namespace wm {

struct ImageInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What a picture pass needs to know of its picture before it draws: whether it can be described
// (a pass whose picture cannot is status 1), its size, format and colour profile.
struct PictureDescription {
  // ok; or why not: a file error, pictureUnknownFormat, pictureBadHeader, pictureBadSize
  // (cannot be described), or profileMalformed, profileCannotOpen, profileCannotTransform,
  // profileMismatch (a bad embedded colour profile; info and format are then still set). The
  // detail holds plain words for people.
  Status status = Error::fileMissing;
  ImageInfo info;
  std::string format;              // "BMP", "PNG", ...; "" when unknown
  bool hasProfile = false;         // an embedded profile was found (usable or not)
  std::string profileDescription;  // the profile's own description, when it opens
};

// Describes the picture at `path` (the path used whole): reads its header and checks an embedded
// colour profile; decodes no pixels and reads no more of the file than its header needs. Prints
// nothing and throws nothing.
PictureDescription describePicture(const std::string& path);

}  // namespace wm
