// Opening the picture of a picture pass: its format from its content, its size, its embedded
// colour profile (checked), and the decoded picture in device gray.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "canvas/gray_picture.h"
#include "errors/result.h"

namespace wm {

struct ImageInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

enum class ImportStatus {
  ok,            // described; `picture` may still be null when the pixels cannot be decoded
  notDescribed,  // missing, unreadable, unknown format, bad header or larger than 32767
  badProfile,    // the embedded colour profile cannot be opened or used
};

// Plain name of each status ("ok", "not described", "bad profile"), for tests and tools.
const char* importStatusName(ImportStatus status);

struct PictureImport {
  ImportStatus status = ImportStatus::notDescribed;
  ImageInfo info;                              // set when described (ok or badProfile)
  std::shared_ptr<const GrayPicture> picture;  // null: nothing to draw
  std::string format;              // "BMP", "PNG", "JPEG", "TIFF", "GIF", "WebP"; "" when unknown
  bool hasProfile = false;         // an embedded profile was found (usable or not)
  std::string profileDescription;  // the profile's own description, when it opens
  std::string problem;             // plain words: why not described, why the profile failed,
                                   // or why the pixels were not decoded; "" when all went well
};

// What a picture pass needs to know of its picture before it draws: whether it can be described
// (a pass whose picture cannot is status 1), its size, format and colour profile.
struct PictureDescription {
  // ok; or why not: a file error, pictureUnknownFormat, pictureBadHeader, pictureBadSize
  // (cannot be described), or profileMalformed, profileCannotOpen, profileCannotTransform,
  // profileMismatch (a bad embedded colour profile; info and format are then still set).
  Status status = Error::fileMissing;
  ImageInfo info;
  std::string format;              // "BMP", "PNG", ...; "" when unknown
  bool hasProfile = false;         // an embedded profile was found (usable or not)
  std::string profileDescription;  // the profile's own description, when it opens
};

// Describes the picture at `path` (the path used whole): reads its header and checks an embedded
// colour profile; decodes no pixels.
PictureDescription describePicture(const std::string& path);

// Opens the file at `path` (the path is used whole), finds its format from its content, describes
// it, checks an embedded colour profile and decodes the pixels to device gray:
// - notDescribed: missing or unreadable file, unknown format, bad header, a side of 0 or above
//   32767 pixels;
// - badProfile: an embedded profile that cannot be opened, cannot convert to gray, does not match
//   the picture's colours, or whose container is broken;
// - ok: described; `picture` is null when the pixels cannot be decoded completely (damaged or cut
//   short data, more than 2^28 pixels). A partly decoded picture is never returned.
// Prints nothing and throws nothing.
PictureImport importPicture(const std::string& path);

}  // namespace wm
