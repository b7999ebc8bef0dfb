// TIFF through libtiff, read from the file through its callbacks (first directory only). 8-bit
// CMYK is read as stored, row by row, so that its profile can convert it; everything else goes
// through libtiff's RGBA reader one band of strips or tiles at a time, top row first (a picture
// stored in another orientation is read whole). libtiff holds a strip or a tile at a time; a
// picture stored as one huge strip is held whole (within kMaxDecoderBytes). Files up to 64 MiB are
// read into memory and decoded in place, larger ones through the callbacks (where libtiff 4.5
// refuses uncompressed tiles). libtiff's messages are silenced.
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
// TIFF files up to this size are decoded from memory.
constexpr std::uint64_t kWholeTiffBytes = std::uint64_t{64} << 20;

struct FileState {
  const PictureFile* file;
  std::uint64_t at;
};

FileState* fileOf(thandle_t handle) { return static_cast<FileState*>(handle); }

tmsize_t readFile(thandle_t handle, void* out, tmsize_t count) {
  FileState* f = fileOf(handle);
  if (count <= 0) return 0;
  const std::int64_t got = f->file->readSome(f->at, out, static_cast<std::size_t>(count));
  if (got < 0) return -1;
  f->at += static_cast<std::uint64_t>(got);
  return static_cast<tmsize_t>(got);
}

tmsize_t writeNothing(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekFile(thandle_t handle, toff_t offset, int whence) {
  FileState* f = fileOf(handle);
  // Offsets are unsigned; a negative step arrives wrapped and wraps back.
  switch (whence) {
    case SEEK_SET:
      f->at = offset;
      break;
    case SEEK_CUR:
      f->at += offset;
      break;
    case SEEK_END:
      f->at = f->file->size() + offset;
      break;
    default:
      return static_cast<toff_t>(-1);
  }
  return f->at;
}

int closeNothing(thandle_t) { return 0; }
toff_t sizeOfFile(thandle_t handle) { return fileOf(handle)->file->size(); }

// A picture in memory is read in place; a file is read through readFile. libtiff never writes
// through the mapping of a file opened for reading.
int mapMemory(thandle_t handle, void** base, toff_t* size) {
  const std::span<const std::uint8_t> memory = fileOf(handle)->file->memory();
  if (memory.empty()) return 0;
  *base = const_cast<std::uint8_t*>(memory.data());
  *size = memory.size();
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

TiffHandle openTiff(FileState* file) {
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
  return TiffHandle(TIFFClientOpenExt("picture", "r", file, readFile, writeNothing, seekFile,
                                      closeNothing, sizeOfFile, mapMemory, unmapNothing,
                                      options.get()));
}

// Whether the first directory holds a profile tag at all, read by our own code: libtiff skips a
// damaged tag without a word.
bool firstDirectoryNamesProfile(const PictureFile& d) {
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
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  std::uint32_t rowsPerStrip = 0;
  std::uint32_t tileHeight = 0;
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
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &dir->orientation);
  if (TIFFIsTiled(tiff) != 0) {
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &dir->tileHeight);
  } else {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &dir->rowsPerStrip);
  }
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

Status refused() { return refusedBySink(); }
Status damaged() {
  return decodeFailure(Error::pictureBadData, "the TIFF pixel data is damaged or cut short");
}

// 8-bit CMYK, one plane, exactly four samples: handed out as stored (0 no ink).
Status decodeCmyk(TIFF* tiff, const Directory& dir, const PictureRowSink& sink) {
  const std::uint64_t rowBytes = std::uint64_t{dir.width} * 4;
  if (TIFFIsTiled(tiff) == 0) {
    if (TIFFScanlineSize64(tiff) != rowBytes) return damaged();
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
    if (!sink.start(PixelLayout::cmyk, static_cast<std::int32_t>(dir.width),
                    static_cast<std::int32_t>(dir.height))) {
      return refused();
    }
    for (std::uint32_t y = 0; y < dir.height; ++y) {
      if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) return damaged();
      if (!sink.row(static_cast<std::int32_t>(y), row.data())) return refused();
    }
    return {};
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
    return decodeFailure(Error::pictureTooLarge,
                         "the TIFF's tiles are larger than the decoding limit");
  }
  std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileBytes));
  std::vector<std::uint8_t> band(static_cast<std::size_t>(bandBytes));
  if (!sink.start(PixelLayout::cmyk, static_cast<std::int32_t>(dir.width),
                  static_cast<std::int32_t>(dir.height))) {
    return refused();
  }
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
  return {};
}

struct RgbaImageEnder {
  void operator()(TIFFRGBAImage* image) const noexcept { TIFFRGBAImageEnd(image); }
};

std::uint8_t unpremultiply(std::uint32_t value, std::uint32_t alpha) {
  if (alpha == 0) return 0;
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (value * 255 + alpha / 2) / alpha));
}

// Everything else, through libtiff's RGBA reader, one band of whole strips or tiles at a time;
// alpha it premultiplied is made straight again.
Status decodeRgba(TIFF* tiff, const Directory& dir, const PictureRowSink& sink) {
  char message[1024] = {};
  if (TIFFRGBAImageOK(tiff, message) == 0) {
    return decodeFailure(Error::pictureUnsupported, "libtiff cannot convert these TIFF pixels");
  }
  // Rows per band: a strip's or a tile's; the whole picture when stored in another orientation
  // (libtiff turns each band around on its own).
  std::uint32_t bandRows = dir.tileHeight > 0 ? dir.tileHeight : dir.rowsPerStrip;
  if (dir.orientation != ORIENTATION_TOPLEFT || bandRows == 0 || bandRows > dir.height) {
    bandRows = dir.height;
  }
  const std::uint64_t bandBytes = std::uint64_t{dir.width} * bandRows * 4;
  if (bandBytes > kMaxDecoderBytes) {
    return decodeFailure(Error::pictureTooLarge,
                         "the TIFF's strips are larger than the decoding limit");
  }
  const std::unique_ptr<std::uint32_t[]> raster(
      new (std::nothrow) std::uint32_t[static_cast<std::size_t>(bandBytes / 4)]);
  if (!raster) return decodeFailure(Error::outOfMemory, "not enough memory for the TIFF");

  TIFFRGBAImage image;
  std::memset(&image, 0, sizeof image);
  if (TIFFRGBAImageBegin(&image, tiff, 1, message) == 0) {
    return decodeFailure(Error::pictureUnsupported, "libtiff cannot convert these TIFF pixels");
  }
  const std::unique_ptr<TIFFRGBAImage, RgbaImageEnder> ender(&image);
  image.req_orientation = ORIENTATION_TOPLEFT;
  const bool alpha = image.alpha != 0;
  // libtiff premultiplies unassociated RGB alpha and passes associated alpha as stored; gray
  // samples always come as stored.
  const bool gray = isGray(dir);
  const bool premultiplied = alpha && (!gray || image.alpha == EXTRASAMPLE_ASSOCALPHA);

  const PixelLayout layout = gray ? (alpha ? PixelLayout::grayAlpha : PixelLayout::gray)
                                  : (alpha ? PixelLayout::rgba : PixelLayout::rgb);
  const auto step = static_cast<std::size_t>(layoutSamples(layout));
  std::vector<std::uint8_t> row;
  row.resize(std::size_t{dir.width} * step);
  if (!sink.start(layout, static_cast<std::int32_t>(dir.width),
                  static_cast<std::int32_t>(dir.height))) {
    return refused();
  }
  for (std::uint32_t top = 0; top < dir.height; top += bandRows) {
    const std::uint32_t rows = std::min(bandRows, dir.height - top);
    image.row_offset = static_cast<int>(top);
    image.col_offset = 0;
    if (TIFFRGBAImageGet(&image, raster.get(), dir.width, rows) == 0) return damaged();
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::uint32_t* in = raster.get() + std::size_t{r} * dir.width;
      for (std::uint32_t x = 0; x < dir.width; ++x) {
        const std::uint32_t p = in[x];
        const std::uint32_t a = TIFFGetA(p);
        std::uint8_t* out = row.data() + std::size_t{x} * step;
        if (gray) {
          out[0] = premultiplied ? unpremultiply(TIFFGetR(p), a)
                                 : static_cast<std::uint8_t>(TIFFGetR(p));
        } else {
          for (int c = 0; c < 3; ++c) {
            const std::uint32_t v = (p >> (8 * c)) & 0xFF;
            out[c] = premultiplied ? unpremultiply(v, a) : static_cast<std::uint8_t>(v);
          }
        }
        if (alpha) out[step - 1] = static_cast<std::uint8_t>(a);
      }
      if (!sink.row(static_cast<std::int32_t>(top + r), row.data())) return refused();
    }
  }
  return {};
}

}  // namespace

Result<PictureHeader> describeTiff(const PictureFile& file) {
  FileState state{&file, 0};
  const TiffHandle tiff = openTiff(&state);
  Directory dir;
  if (!tiff || !readDirectory(tiff.get(), &dir)) {
    return describeFailure(Error::pictureBadHeader,
                           "libtiff cannot read the TIFF's first directory");
  }
  Result<PictureHeader> result = describedSize(PictureFormat::tiff, dir.width, dir.height);
  if (!result.ok()) return result;
  result->colorModel = modelOf(dir);

  std::uint32_t size = 0;
  void* profile = nullptr;
  if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &size, &profile) == 1 && size > 0 &&
      profile != nullptr) {
    const auto* first = static_cast<const std::uint8_t*>(profile);
    attachProfile(*result, std::vector<std::uint8_t>(first, first + size));
  } else if (firstDirectoryNamesProfile(file)) {
    attachBrokenProfile(*result,
                        "the TIFF's profile tag cannot be read (damaged or outside the file)");
  }
  return result;
}

Status decodeTiff(const PictureFile& file, const PictureHeader& header,
                  const PictureRowSink& sink) {
  // libtiff reads a file in memory in place, and reads some layouts only that way (4.5 refuses
  // uncompressed tiles read through the callbacks): files up to kWholeTiffBytes are read whole.
  std::vector<std::uint8_t> whole;
  PictureFile inMemory;
  const PictureFile* source = &file;
  if (file.memory().empty() && file.size() <= kWholeTiffBytes) {
    if (const Status read = readWholePicture(file, &whole); !read.ok()) {
      return decodeFailure(
          read.error() == Error::outOfMemory ? Error::outOfMemory : Error::pictureBadData,
          read.failure().words());
    }
    inMemory = PictureFile::inMemory(whole);
    source = &inMemory;
  }
  FileState state{source, 0};
  const TiffHandle tiff = openTiff(&state);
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
