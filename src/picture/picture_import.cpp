#include "picture/picture_import.h"

#include <algorithm>
#include <new>
#include <span>
#include <vector>

#include "platform/color/gray_converter.h"
#include "platform/color/profile_check.h"
#include "platform/images/file_bytes.h"
#include "platform/images/image_reader.h"

namespace wm {

namespace {

ColorSamples samplesFor(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::gray:
      return ColorSamples::gray;
    case PixelLayout::grayAlpha:
      return ColorSamples::grayAlpha;
    case PixelLayout::rgb:
      return ColorSamples::rgb;
    case PixelLayout::rgba:
      return ColorSamples::rgba;
    case PixelLayout::cmyk:
      return ColorSamples::cmyk;
  }
  return ColorSamples::gray;
}

// Whether a profile describing `space` can belong to pixels stored as `model`. Decoders drop a
// profile of the wrong colour space as invalid; so does this import.
bool profileFits(ColorModel model, ProfileSpace space) {
  switch (model) {
    case ColorModel::gray:
      return space == ProfileSpace::gray;
    case ColorModel::rgb:
      return space == ProfileSpace::rgb;
    case ColorModel::cmyk:
      return space == ProfileSpace::cmyk;
    case ColorModel::other:
      return true;
  }
  return false;
}

const char* modelName(ColorModel model) {
  switch (model) {
    case ColorModel::gray:
      return "gray";
    case ColorModel::rgb:
      return "RGB";
    case ColorModel::cmyk:
      return "CMYK";
    case ColorModel::other:
      return "other";
  }
  return "?";
}

// Receives the decoder's rows and turns each into device gray (and alpha) as it arrives.
struct GrayCollector {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::span<const std::uint8_t> profile;  // empty: none to use
  GrayConverter converter;
  std::vector<std::uint8_t> gray;
  std::vector<std::uint8_t> alpha;
  bool withAlpha = false;
  std::int32_t nextRow = 0;

  bool start(PixelLayout layout) noexcept {
    const ColorSamples samples = samplesFor(layout);
    converter = makeGrayConverter(samples, profile);
    if (!converter.valid()) return false;
    withAlpha = samplesHaveAlpha(samples);
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    try {
      // Reserved, not filled: memory is touched only as rows arrive, so a file cut short early
      // costs little.
      gray.reserve(pixels);
      if (withAlpha) alpha.reserve(pixels);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  bool row(std::int32_t index, const std::uint8_t* samples) noexcept {
    if (index != nextRow || index >= height) return false;
    const std::size_t at = gray.size();
    const auto count = static_cast<std::size_t>(width);
    try {
      gray.resize(at + count);
      if (withAlpha) alpha.resize(at + count);
    } catch (const std::bad_alloc&) {
      return false;
    }
    ++nextRow;
    return converter.convertRow(samples, count, gray.data() + at,
                                withAlpha ? alpha.data() + at : nullptr);
  }
};

void decodeInto(std::span<const std::uint8_t> bytes, const ImageHeader& header,
                std::span<const std::uint8_t> profile, PictureImport& result) {
  GrayCollector collector;
  collector.width = static_cast<std::int32_t>(header.width);
  collector.height = static_cast<std::int32_t>(header.height);
  collector.profile = profile;
  ImageRowSink sink;
  sink.start = [&collector](PixelLayout layout) { return collector.start(layout); };
  sink.row = [&collector](std::int32_t index, const std::uint8_t* samples) {
    return collector.row(index, samples);
  };
  const DecodeResult decoded = decodeImage(bytes, header, sink);
  if (decoded.status != DecodeStatus::ok || collector.nextRow != collector.height) {
    result.problem = decoded.status == DecodeStatus::stopped
                         ? "not enough memory for the decoded picture"
                         : decoded.problem;
    if (result.problem.empty()) result.problem = "the pixels were not all decoded";
    return;
  }
  // A plane that is opaque everywhere is no plane.
  if (std::all_of(collector.alpha.begin(), collector.alpha.end(),
                  [](std::uint8_t a) { return a == 255; })) {
    collector.alpha.clear();
    collector.alpha.shrink_to_fit();
  }
  auto picture = std::make_shared<GrayPicture>();
  picture->width = collector.width;
  picture->height = collector.height;
  picture->gray = std::move(collector.gray);
  picture->alpha = std::move(collector.alpha);
  result.picture = std::move(picture);
}

}  // namespace

PictureDescription describePicture(const std::string& path) {
  // Until the import is split, describing decodes too; only the description is kept.
  const PictureImport imported = importPicture(path);
  PictureDescription description;
  description.info = imported.info;
  description.format = imported.format;
  description.hasProfile = imported.hasProfile;
  description.profileDescription = imported.profileDescription;
  switch (imported.status) {
    case ImportStatus::ok:
      description.status = {};
      break;
    case ImportStatus::notDescribed:
      description.status = Failure(Error::pictureBadHeader, imported.problem);
      break;
    case ImportStatus::badProfile:
      description.status = Failure(Error::profileCannotOpen, imported.problem);
      break;
  }
  return description;
}

const char* importStatusName(ImportStatus status) {
  switch (status) {
    case ImportStatus::ok:
      return "ok";
    case ImportStatus::notDescribed:
      return "not described";
    case ImportStatus::badProfile:
      return "bad profile";
  }
  return "?";
}

PictureImport importPicture(const std::string& path) {
  PictureImport result;
  try {
    const Result<FileBytes> file = readPictureFile(path);
    if (!file) {
      result.problem = file.failure().words();
      return result;
    }
    const std::span<const std::uint8_t> bytes = file->bytes();
    const DescribeResult described = describeImage(bytes);
    result.format = imageFormatName(described.header.format);
    if (described.status != DescribeStatus::ok) {
      result.problem = described.problem;
      return result;
    }
    const ImageHeader& header = described.header;
    result.info.width = static_cast<std::uint32_t>(header.width);
    result.info.height = static_cast<std::uint32_t>(header.height);

    std::span<const std::uint8_t> profile;
    if (header.profile != ProfileChunk::none) {
      result.hasProfile = true;
      if (header.profile == ProfileChunk::malformed) {
        result.status = ImportStatus::badProfile;
        result.problem = header.profileProblem;
        return result;
      }
      const ProfileCheck check = checkColorProfile(header.profileBytes);
      result.profileDescription = check.description;
      if (check.status != ProfileStatus::ok) {
        result.status = ImportStatus::badProfile;
        result.problem = check.problem;
        return result;
      }
      if (!profileFits(header.colorModel, check.space)) {
        result.status = ImportStatus::badProfile;
        result.problem = std::string("the embedded profile is for ") +
                         profileSpaceName(check.space) + " colours but the picture's are " +
                         modelName(header.colorModel);
        return result;
      }
      profile = header.profileBytes;
    }

    result.status = ImportStatus::ok;
    decodeInto(bytes, header, profile, result);
  } catch (const std::bad_alloc&) {
    result.picture = nullptr;
    result.problem = "out of memory";
  }
  return result;
}

}  // namespace wm
