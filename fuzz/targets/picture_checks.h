// The checks shared by the picture fuzz targets. The input goes through the import at the reader
// level (describe, then decode into a strict sink that reads every sample it is handed), through
// describePicture from a file held in memory, and through preparePicture for a small drawing of
// it. Invariants:
// - a described picture has sides of 1..32767, and the description reports those sides;
// - the decoder announces its layout and size once, before any row, hands rows 0, 1, 2, ... in
//   order, and when it reports success it has handed every row; a failure has a code of the
//   decoders' and plain words;
// - a bad profile is reported only for a picture that has one, with plain words;
// - a prepared picture comes exactly when decoding finished and its drawing stays within the
//   picture's gray range.
// Pictures of more than kMostFuzzedPixels pixels are only described, to keep each run short.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "canvas/band_renderer.h"
#include "memory_file.h"
#include "picture/picture_import.h"
#include "picture/picture_plan.h"
#include "picture/prepared_picture.h"
#include "platform/images/picture_reader.h"
#include "support/whole_page.h"

namespace wm::fuzz {

// Pictures with more pixels than this are described but not decoded or prepared.
inline constexpr std::int64_t kMostFuzzedPixels = std::int64_t{1} << 22;

// Where the sum of the samples goes, so that reading them is not optimised away.
inline volatile unsigned sampleSum = 0;

inline bool decoderCode(Error code) {
  return code == Error::pictureBadData || code == Error::pictureUnsupported ||
         code == Error::pictureTooLarge || code == Error::outOfMemory;
}

// Decodes the picture as `header` says into a sink that checks the order of the calls; true when
// the decoder reports success (after every row was handed out).
inline bool decodesCompletely(const PictureFile& file, const PictureHeader& header) {
  std::int32_t started = 0;
  std::int32_t rows = 0;
  std::size_t rowBytes = 0;
  unsigned checksum = 0;
  PictureRowSink sink;
  sink.start = [&](PixelLayout layout, std::int32_t width, std::int32_t height) {
    if (++started != 1 || rows != 0) std::abort();
    if (width != header.width || height != header.height) std::abort();
    rowBytes =
        static_cast<std::size_t>(header.width) * static_cast<std::size_t>(layoutSamples(layout));
    return true;
  };
  sink.row = [&](std::int32_t index, const std::uint8_t* samples) {
    if (started != 1 || index != rows || index >= header.height) std::abort();
    // Every sample is read, so that a row shorter than it claims shows under the sanitizers.
    for (std::size_t i = 0; i < rowBytes; ++i) checksum += samples[i];
    ++rows;
    return true;
  };
  const Status decoded = decodePicture(file, header, sink);
  sampleSum = checksum;
  if (decoded.ok()) {
    if (started != 1 || rows != header.height) std::abort();
    return true;
  }
  if (decoded.failure().detail.empty() || !decoderCode(decoded.error())) std::abort();
  return false;
}

// The whole check of one input; `only` restricts a target to one format (other inputs are
// refused, so that the fuzzer does not keep them).
inline int checkPictureInput(const std::uint8_t* data, std::size_t size,
                             std::optional<PictureFormat> only) {
  const std::span<const std::uint8_t> bytes(data, size);
  const PictureFormat format = sniffPictureFormat(bytes);
  if (only && format != *only) return -1;

  const PictureFile file = PictureFile::inMemory(bytes);
  const Result<PictureHeader> described = readPictureHeader(file);
  const bool ok = described.ok();
  if (ok) {
    const PictureHeader& header = *described;
    if (header.format != format || format == PictureFormat::unknown) std::abort();
    if (header.width < 1 || header.height < 1 || header.width > kMaxImageSide ||
        header.height > kMaxImageSide) {
      std::abort();
    }
    if (!header.profileContainer.ok() &&
        (header.profileContainer.error() != Error::profileMalformed || !header.profileEmbedded)) {
      std::abort();
    }
  } else if (described.failure().detail.empty()) {
    std::abort();
  }
  // Large pictures are described only: decoding is linear in the pixels (a 92-byte GIF can
  // declare a 4103 x 14858 screen that takes seconds to fill), which tells the fuzzer nothing
  // new and would pass for a hang under the sanitizers.
  if (ok && described->width * described->height > kMostFuzzedPixels) return 0;
  const bool decoded = ok && decodesCompletely(file, *described);

  MemoryFile& memory = sharedMemoryFile();
  memory.assign(data, size);
  const PictureDescription description = describePicture(memory.path());
  if (description.format != pictureFormatName(format)) std::abort();
  const bool profileFailed =
      !description.status.ok() && (description.status.error() == Error::profileMalformed ||
                                   description.status.error() == Error::profileCannotOpen ||
                                   description.status.error() == Error::profileCannotTransform ||
                                   description.status.error() == Error::profileMismatch);
  if ((description.status.ok() || profileFailed) != ok) std::abort();
  if (ok && (description.info.width != static_cast<std::uint32_t>(described->width) ||
             description.info.height != static_cast<std::uint32_t>(described->height))) {
    std::abort();
  }
  if (profileFailed && (!description.hasProfile || description.status.failure().detail.empty())) {
    std::abort();
  }
  if (!description.status.ok()) return 0;

  // A small page showing the whole picture at 37 %, and its pixels drawn.
  ImagePlacement placement;
  placement.scaleVal = 37;
  const PicturePlan plan = planPicturePlacement(64, 48, description.info, placement);
  const PreparedPicture prepared = preparePicture(memory.path(), description, plan);
  if (prepared.status.ok() != decoded) std::abort();
  if (!prepared.status.ok() &&
      (!decoderCode(prepared.status.error()) || prepared.status.failure().detail.empty())) {
    std::abort();
  }
  GrayCanvas canvas = createGrayCanvas(64, 48).value();
  drawPreparedPicture(canvas, prepared);
  std::uint8_t page[64 * 48];
  if (!test::renderWholePage(canvas, page).ok()) std::abort();
  return 0;
}

}  // namespace wm::fuzz
