// Decoding a described picture into rows of device gray and alpha, handed to a consumer as they
// are decoded: the pass's preparation reduces them on the fly, tools check that every row
// decodes, tests keep them whole. Private to the picture module, its tests and its tools.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "canvas/gray_picture.h"
#include "errors/result.h"
#include "picture/picture_import.h"
#include "platform/images/picture_reader.h"

namespace wm {

// Receives the decoded rows in device gray. Called from inside the decoders: must not throw.
class GrayRowConsumer {
 public:
  virtual ~GrayRowConsumer() = default;
  // Before the first row: the decoded size (the picture's, or less when the decoder reduced it)
  // and whether rows carry alpha. Sets the columns [*first, *end) it wants converted (at first the
  // whole row). False stops decoding.
  virtual bool start(std::int32_t width, std::int32_t height, bool withAlpha, std::int32_t* first,
                     std::int32_t* end) noexcept = 0;
  // Row `y`: gray and (when withAlpha) straight alpha of the wanted columns. `translucent`: some
  // pixel of the whole row has alpha below 255. False stops decoding.
  virtual bool row(std::int32_t y, const std::uint8_t* gray, const std::uint8_t* alpha,
                   bool translucent) noexcept = 0;
};

// An opened and described picture file, ready to decode.
struct OpenedPicture {
  PictureFile file;
  PictureHeader header;
};

// Opens and describes the picture at `path`; fails as describePicture does (profiles aside).
Result<OpenedPicture> openPicture(const std::string& path);

// Decodes `picture` into `consumer` through its embedded profile (when it has a usable one) or as
// sRGB, gray or plain CMYK. Fails with the decoder's error (pictureBadData, pictureUnsupported,
// pictureTooLarge, outOfMemory) or sinkRefused when the consumer stopped.
Status decodeGrayRows(const OpenedPicture& picture, GrayRowConsumer& consumer,
                      const DecodeOptions& options = {});

// A whole picture in device gray (for tests and small tools; a pass never needs one).
struct WholePicture {
  PictureDescription description;
  Status decoded = Error::pictureBadData;  // ok: `picture` holds every pixel
  std::shared_ptr<const GrayPicture> picture;
};
WholePicture decodeWholePicture(const std::string& path);

// Whether every row of the described picture at `path` decodes, holding none of them.
Status checkPictureDecodes(const std::string& path);

}  // namespace wm
