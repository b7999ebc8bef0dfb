// TIFF through libtiff, opened from memory (first directory only). 8-bit CMYK is read as stored
// so that its profile can convert it; everything else goes through libtiff's RGBA reader, top row
// first. libtiff's messages are silenced.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/images/byte_order.h"
#include "platform/images/format_readers.h"

namespace wm {

namespace {

constexpr std::uint16_t kIccProfileTag = 34675;

struct MemoryFile {
  const std::uint8_t* data;
  std::uint64_t size;
  std::uint64_t at;
};

MemoryFile* fileOf(thandle_t handle) { return static_cast<MemoryFile*>(handle); }

tmsize_t readMemory(thandle_t handle, void* out, tmsize_t count) {
  MemoryFile* file = fileOf(handle);
  if (count <= 0 || file->at >= file->size) return 0;
  const std::uint64_t take =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(count), file->size - file->at);
  std::memcpy(out, file->data + file->at, static_cast<std::size_t>(take));
  file->at += take;
  return static_cast<tmsize_t>(take);
}

tmsize_t writeNothing(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
  MemoryFile* file = fileOf(handle);
  // Offsets are unsigned; a negative step arrives wrapped and wraps back.
  switch (whence) {
    case SEEK_SET:
      file->at = offset;
      break;
    case SEEK_CUR:
      file->at += offset;
      break;
    case SEEK_END:
      file->at = file->size + offset;
      break;
    default:
      return static_cast<toff_t>(-1);
  }
  return file->at;
}

int closeNothing(thandle_t) { return 0; }
toff_t sizeOfMemory(thandle_t handle) { return fileOf(handle)->size; }

// The bytes are already in memory: libtiff reads them in place. It never writes through the
// mapping of a file opened for reading.
int mapMemory(thandle_t handle, void** base, toff_t* size) {
  *base = const_cast<std::uint8_t*>(fileOf(handle)->data);
  *size = fileOf(handle)->size;
  return 1;
}
void unmapNothing(thandle_t, void*, toff_t) {}

int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }  // 1: handled, not printed

struct TiffCloser {
  void operator()(TIFF* tiff) const noexcept { TIFFClose(tiff); }
};
struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const noexcept { TIFFOpenOptionsFree(options); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle openTiff(MemoryFile* file) {
  // Messages that come before a handle exists go to the global handlers: none.
  static std::once_flag silenced;
  std::call_once(silenced, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
  const std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxDecoderBytes));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quiet, nullptr);
  return TiffHandle(TIFFClientOpenExt("picture", "r", file, readMemory, writeNothing, seekMemory,
                                      closeNothing, sizeOfMemory, mapMemory, unmapNothing,
                                      options.get()));
}

// Whether the first directory holds a profile tag at all, read by our own code: libtiff skips a
// damaged tag without a word.
bool firstDirectoryNamesProfile(std::span<const std::uint8_t> d) {
  const bool little = bytes::matches(d, 0, "II");
  const auto u16 = [&](std::uint64_t at) {
    return little ? bytes::u16le(d, at) : bytes::u16be(d, at);
  };
  const auto u32 = [&](std::uint64_t at) {
    return little ? bytes::u32le(d, at) : bytes::u32be(d, at);
  };
  const auto u64 = [&](std::uint64_t at) {
    return little ? bytes::u64le(d, at) : bytes::u64be(d, at);
  };
  const auto magic = u16(2);
  if (!magic) return false;
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  std::uint64_t entrySize = 12;
  if (*magic == 42) {
    const auto offset = u32(4);
    if (!offset || !u16(*offset)) return false;
    first = *offset + 2;
    count = *u16(*offset);
  } else {
    const auto offset = u64(8);
    if (!offset || !u64(*offset)) return false;
    first = *offset + 8;
    count = *u64(*offset);
    entrySize = 20;
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto tag = u16(first + i * entrySize);
    if (!tag) break;
    if (*tag == kIccProfileTag) return true;
  }
  return false;
}

struct Directory {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t photometric = 0;
  bool hasPhotometric = false;
  std::uint16_t samplesPerPixel = 1;
  std::uint16_t extraSamples = 0;
  std::uint16_t bitsPerSample = 1;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t inkSet = INKSET_CMYK;
};

bool readDirectory(TIFF* tiff, Directory* dir) {
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &dir->width) != 1 ||
      TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &dir->height) != 1) {
    return false;
  }
  dir->hasPhotometric = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &dir->photometric) == 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &dir->samplesPerPixel);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &dir->bitsPerSample);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &dir->planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &dir->inkSet);
  std::uint16_t* kinds = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &dir->extraSamples, &kinds);
  return true;
}

bool isGray(const Directory& dir) {
  if (!dir.hasPhotometric) return dir.samplesPerPixel - dir.extraSamples == 1;
  return dir.photometric == PHOTOMETRIC_MINISBLACK || dir.photometric == PHOTOMETRIC_MINISWHITE;
}

bool isCmyk(const Directory& dir) {
  return dir.hasPhotometric && dir.photometric == PHOTOMETRIC_SEPARATED &&
         dir.inkSet == INKSET_CMYK && dir.samplesPerPixel - dir.extraSamples == 4;
}

ColorModel modelOf(const Directory& dir) {
  if (isGray(dir)) return ColorModel::gray;
  if (isCmyk(dir)) return ColorModel::cmyk;
  if (!dir.hasPhotometric) return ColorModel::rgb;
  switch (dir.photometric) {
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_YCBCR:
      return ColorModel::rgb;
    default:
      return ColorModel::other;
  }
}

DecodeResult refused() { return decodeFailure(DecodeStatus::stopped, "the picture was refused"); }
DecodeResult damaged() {
  return decodeFailure(DecodeStatus::badData, "the TIFF pixel data is damaged or cut short");
}

// 8-bit CMYK, one plane, exactly four samples: handed out as stored (0 no ink).
DecodeResult decodeCmyk(TIFF* tiff, const Directory& dir, const ImageRowSink& sink) {
  const std::uint64_t rowBytes = std::uint64_t{dir.width} * 4;
  try {
    if (TIFFIsTiled(tiff) == 0) {
      if (TIFFScanlineSize64(tiff) != rowBytes) return damaged();
      std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
      if (!sink.start(PixelLayout::cmyk)) return refused();
      for (std::uint32_t y = 0; y < dir.height; ++y) {
        if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) return damaged();
        if (!sink.row(static_cast<std::int32_t>(y), row.data())) return refused();
      }
      return {DecodeStatus::ok, {}};
    }
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    if (TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) != 1 ||
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight) != 1 || tileWidth == 0 ||
        tileHeight == 0) {
      return damaged();
    }
    const std::uint64_t tileBytes = std::uint64_t{tileWidth} * tileHeight * 4;
    const std::uint64_t bandBytes = rowBytes * tileHeight;
    if (TIFFTileSize64(tiff) != tileBytes) return damaged();
    if (tileBytes + bandBytes > kMaxDecoderBytes) {
      return decodeFailure(DecodeStatus::tooLarge,
                           "the TIFF's tiles are larger than the decoding limit");
    }
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileBytes));
    std::vector<std::uint8_t> band(static_cast<std::size_t>(bandBytes));
    if (!sink.start(PixelLayout::cmyk)) return refused();
    for (std::uint32_t top = 0; top < dir.height; top += tileHeight) {
      const std::uint32_t rows = std::min(tileHeight, dir.height - top);
      for (std::uint32_t left = 0; left < dir.width; left += tileWidth) {
        if (TIFFReadTile(tiff, tile.data(), left, top, 0, 0) < 0) return damaged();
        const std::uint64_t columns = std::min(tileWidth, dir.width - left);
        for (std::uint32_t r = 0; r < rows; ++r) {
          std::memcpy(band.data() + r * rowBytes + std::uint64_t{left} * 4,
                      tile.data() + std::uint64_t{r} * tileWidth * 4,
                      static_cast<std::size_t>(columns * 4));
        }
      }
      for (std::uint32_t r = 0; r < rows; ++r) {
        if (!sink.row(static_cast<std::int32_t>(top + r), band.data() + r * rowBytes)) {
          return refused();
        }
      }
    }
    return {DecodeStatus::ok, {}};
  } catch (const std::bad_alloc&) {
    return decodeFailure(DecodeStatus::outOfMemory, "not enough memory for the TIFF");
  }
}

struct RgbaImageEnder {
  void operator()(TIFFRGBAImage* image) const noexcept { TIFFRGBAImageEnd(image); }
};

std::uint8_t unpremultiply(std::uint32_t value, std::uint32_t alpha) {
  if (alpha == 0) return 0;
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (value * 255 + alpha / 2) / alpha));
}

// Everything else, through libtiff's RGBA reader; alpha it premultiplied is made straight again.
DecodeResult decodeRgba(TIFF* tiff, const Directory& dir, const ImageRowSink& sink) {
  char message[1024] = {};
  if (TIFFRGBAImageOK(tiff, message) == 0) {
    return decodeFailure(DecodeStatus::unsupported, "libtiff cannot convert these TIFF pixels");
  }
  const std::size_t pixels = std::size_t{dir.width} * dir.height;
  const std::unique_ptr<std::uint32_t[]> raster(new (std::nothrow) std::uint32_t[pixels]);
  if (!raster) return decodeFailure(DecodeStatus::outOfMemory, "not enough memory for the TIFF");

  TIFFRGBAImage image;
  std::memset(&image, 0, sizeof image);
  if (TIFFRGBAImageBegin(&image, tiff, 1, message) == 0) {
    return decodeFailure(DecodeStatus::unsupported, "libtiff cannot convert these TIFF pixels");
  }
  const bool alpha = image.alpha != 0;
  // libtiff premultiplies unassociated RGB alpha and passes associated alpha as stored; gray
  // samples always come as stored.
  const bool gray = isGray(dir);
  const bool premultiplied = alpha && (!gray || image.alpha == EXTRASAMPLE_ASSOCALPHA);
  {
    const std::unique_ptr<TIFFRGBAImage, RgbaImageEnder> ender(&image);
    image.req_orientation = ORIENTATION_TOPLEFT;
    if (TIFFRGBAImageGet(&image, raster.get(), dir.width, dir.height) == 0) return damaged();
  }

  const PixelLayout layout = gray ? (alpha ? PixelLayout::grayAlpha : PixelLayout::gray)
                                  : (alpha ? PixelLayout::rgba : PixelLayout::rgb);
  const auto step = static_cast<std::size_t>(layoutSamples(layout));
  std::vector<std::uint8_t> row;
  try {
    row.resize(std::size_t{dir.width} * step);
  } catch (const std::bad_alloc&) {
    return decodeFailure(DecodeStatus::outOfMemory, "not enough memory for one row");
  }
  if (!sink.start(layout)) return refused();
  for (std::uint32_t y = 0; y < dir.height; ++y) {
    const std::uint32_t* in = raster.get() + std::size_t{y} * dir.width;
    for (std::uint32_t x = 0; x < dir.width; ++x) {
      const std::uint32_t p = in[x];
      const std::uint32_t a = TIFFGetA(p);
      std::uint8_t* out = row.data() + std::size_t{x} * step;
      if (gray) {
        out[0] =
            premultiplied ? unpremultiply(TIFFGetR(p), a) : static_cast<std::uint8_t>(TIFFGetR(p));
      } else {
        for (int c = 0; c < 3; ++c) {
          const std::uint32_t v = (p >> (8 * c)) & 0xFF;
          out[c] = premultiplied ? unpremultiply(v, a) : static_cast<std::uint8_t>(v);
        }
      }
      if (alpha) out[step - 1] = static_cast<std::uint8_t>(a);
    }
    if (!sink.row(static_cast<std::int32_t>(y), row.data())) return refused();
  }
  return {DecodeStatus::ok, {}};
}

}  // namespace

DescribeResult describeTiff(std::span<const std::uint8_t> d) {
  MemoryFile file{d.data(), d.size(), 0};
  const TiffHandle tiff = openTiff(&file);
  Directory dir;
  if (!tiff || !readDirectory(tiff.get(), &dir)) {
    return describeFailure(ImageFormat::tiff, DescribeStatus::badHeader,
                           "libtiff cannot read the TIFF's first directory");
  }
  DescribeResult result = describedSize(ImageFormat::tiff, dir.width, dir.height);
  if (result.status != DescribeStatus::ok) return result;
  result.header.colorModel = modelOf(dir);

  std::uint32_t size = 0;
  void* profile = nullptr;
  if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &size, &profile) == 1 && size > 0 &&
      profile != nullptr) {
    const auto* first = static_cast<const std::uint8_t*>(profile);
    result.header.profile = ProfileChunk::present;
    result.header.profileBytes.assign(first, first + size);
  } else if (firstDirectoryNamesProfile(d)) {
    result.header.profile = ProfileChunk::malformed;
    result.header.profileProblem =
        "the TIFF's profile tag cannot be read (damaged or outside the file)";
  }
  return result;
}

DecodeResult decodeTiff(std::span<const std::uint8_t> d, const ImageHeader& header,
                        const ImageRowSink& sink) {
  MemoryFile file{d.data(), d.size(), 0};
  const TiffHandle tiff = openTiff(&file);
  Directory dir;
  if (!tiff || !readDirectory(tiff.get(), &dir) || dir.width != header.width ||
      dir.height != header.height) {
    return damaged();
  }
  if (isCmyk(dir) && dir.bitsPerSample == 8 && dir.samplesPerPixel == 4 &&
      dir.planar == PLANARCONFIG_CONTIG) {
    return decodeCmyk(tiff.get(), dir, sink);
  }
  return decodeRgba(tiff.get(), dir, sink);
}

}  // namespace wm
