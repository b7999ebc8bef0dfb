// The checks shared by the picture fuzz targets. The input goes twice through the import: once at
// the reader level (describe, then decode into a strict sink that reads every sample it is handed)
// and once through importPicture itself, from a file held in memory. Invariants:
// - a described picture has sides of 1..32767, and the import reports those sides;
// - the decoder announces its layout once, before any row, hands rows 0, 1, 2, ... in order, and
//   when it reports success it has handed every row;
// - an imported picture has gray (and alpha) planes of exactly width x height bytes, is returned
//   only when the decoder finished, and is returned whenever it did and the profile passed.
// Pictures of more than kMostFuzzedPixels pixels are only described, to keep each run short.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "memory_file.h"
#include "picture/picture_import.h"
#include "platform/images/image_reader.h"

namespace wm::fuzz {

// Pictures with more pixels than this are described but not decoded or imported.
inline constexpr std::int64_t kMostFuzzedPixels = std::int64_t{1} << 22;

// Where the sum of the samples goes, so that reading them is not optimised away.
inline volatile unsigned sampleSum = 0;

// Decodes `bytes` as `header` says into a sink that checks the order of the calls; true when
// the decoder reports success (after every row was handed out).
inline bool decodesCompletely(std::span<const std::uint8_t> bytes, const ImageHeader& header) {
  std::int32_t started = 0;
  std::int32_t rows = 0;
  std::size_t rowBytes = 0;
  unsigned checksum = 0;
  ImageRowSink sink;
  sink.start = [&](PixelLayout layout) {
    if (++started != 1 || rows != 0) std::abort();
    rowBytes = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(layoutSamples(layout));
    return true;
  };
  sink.row = [&](std::int32_t index, const std::uint8_t* samples) {
    if (started != 1 || index != rows || index >= header.height) std::abort();
    // Every sample is read, so that a row shorter than it claims shows under the sanitizers.
    for (std::size_t i = 0; i < rowBytes; ++i) checksum += samples[i];
    ++rows;
    return true;
  };
  const DecodeResult decoded = decodeImage(bytes, header, sink);
  sampleSum = checksum;
  if (decoded.status == DecodeStatus::ok) {
    if (started != 1 || rows != header.height) std::abort();
    return true;
  }
  if (decoded.problem.empty()) std::abort();
  return false;
}

// The whole check of one input; `only` restricts a target to one format (other inputs are
// refused, so that the fuzzer does not keep them).
inline int checkPictureInput(const std::uint8_t* data, std::size_t size,
                             std::optional<ImageFormat> only) {
  const std::span<const std::uint8_t> bytes(data, size);
  const ImageFormat format = sniffImageFormat(bytes);
  if (only && format != *only) return -1;

  const DescribeResult described = describeImage(bytes);
  const ImageHeader& header = described.header;
  const bool ok = described.status == DescribeStatus::ok;
  if (header.format != format) std::abort();
  const bool sidesFit = header.width >= 1 && header.height >= 1 &&
                        header.width <= kMaxImageSide && header.height <= kMaxImageSide;
  if (ok && (format == ImageFormat::unknown || !sidesFit)) std::abort();
  if (described.status == DescribeStatus::badSize && sidesFit) std::abort();
  if (!ok && described.problem.empty()) std::abort();
  // Large pictures are described only: decoding is linear in the pixels (a 92-byte GIF can
  // declare a 4103 x 14858 screen that takes seconds to fill), which tells the fuzzer nothing
  // new and would pass for a hang under the sanitizers.
  if (ok && header.width * header.height > kMostFuzzedPixels) return 0;
  const bool decoded = ok && decodesCompletely(bytes, header);

  MemoryFile& file = sharedMemoryFile();
  file.assign(data, size);
  const PictureImport imported = importPicture(file.path());
  if (imported.format != imageFormatName(format)) std::abort();
  if ((imported.status == ImportStatus::notDescribed) != !ok) std::abort();
  if (imported.status != ImportStatus::notDescribed) {
    if (imported.info.width != static_cast<std::uint32_t>(header.width) ||
        imported.info.height != static_cast<std::uint32_t>(header.height)) {
      std::abort();
    }
  }
  if (imported.status == ImportStatus::badProfile &&
      (!imported.hasProfile || imported.picture != nullptr || imported.problem.empty())) {
    std::abort();
  }
  if (imported.status == ImportStatus::notDescribed && imported.picture != nullptr) std::abort();
  if (imported.status == ImportStatus::ok && imported.picture == nullptr) {
    if (imported.problem.empty() || decoded) std::abort();
  }
  if (imported.picture != nullptr) {
    const GrayPicture& picture = *imported.picture;
    if (!decoded) std::abort();
    if (picture.width != header.width || picture.height != header.height) std::abort();
    const auto pixels =
        static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    if (picture.gray.size() != pixels) std::abort();
    if (!picture.alpha.empty() && picture.alpha.size() != pixels) std::abort();
  }
  return 0;
}

}  // namespace wm::fuzz
