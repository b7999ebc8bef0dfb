// PNG through libpng, read from the file through a buffer and decoded row by row. Every colour
// type and depth comes out as 8-bit gray, gray and alpha, RGB or RGBA (tRNS becomes alpha). The
// size is read from IHDR by our own code before libpng runs, and the chunks ahead of the pixel
// data are walked here to find an iCCP chunk that libpng drops as invalid. Interlaced pictures
// are the one case held whole: their passes fill the whole picture before any row is final.
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/images/byte_order.h"
#include "platform/images/format_readers.h"

namespace wm {

namespace {

constexpr std::uint64_t kSignatureSize = 8;
constexpr png_uint_32 kMaxAncillaryChunks = 256;
constexpr png_alloc_size_t kMaxChunkBytes = 16u << 20;  // the largest iCCP or text chunk kept
// zlib cannot expand data by more than about 1032 to 1: pixel data shorter than this share of the
// picture's bytes cannot hold the picture.
constexpr std::uint64_t kMostInflation = 1100;

void readFromFile(png_structp png, png_bytep out, std::size_t length) {
  auto* in = static_cast<Cursor*>(png_get_io_ptr(png));
  if (in->take(out, length) != length) png_error(png, "the file ends early");
}

[[noreturn]] void stopOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignoreWarning(png_structp, png_const_charp) {}

png_structp makeReader(Cursor* input) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, stopOnError, ignoreWarning);
  if (png == nullptr) return nullptr;
  png_set_read_fn(png, input, readFromFile);
  png_set_user_limits(png, static_cast<png_uint_32>(kMaxImageSide),
                      static_cast<png_uint_32>(kMaxImageSide));
  png_set_chunk_cache_max(png, kMaxAncillaryChunks);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  // Chunks of text and other variable-length data are skipped unread: libpng would allocate and
  // clear their declared length (up to 2 GiB, whatever the limit above) before finding that the
  // file is shorter. Nothing here uses them.
  static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0sPLT\0pCAL\0sCAL\0eXIf";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 7);
  return png;
}

// What libpng read before the pixel data. `profile` is malloc'd (the caller frees it).
struct PngInfoJob {
  Cursor* input;
  bool read = false;
  std::uint8_t* profile = nullptr;
  std::size_t profileSize = 0;
};

// Owns libpng's setjmp: no object with a destructor lives in this function.
void readPngInfo(PngInfoJob* job) {
  png_structp png = makeReader(job->input);
  if (png == nullptr) return;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return;
  }
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_read_info(png, info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 size = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &size) != 0 && size > 0) {
      job->profile = static_cast<std::uint8_t*>(std::malloc(size));
      if (job->profile != nullptr) {
        std::memcpy(job->profile, profile, size);
        job->profileSize = size;
      }
    }
    job->read = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
}

// Everything the decode needs, and what it leaves for the cleanup path; plain data only.
struct PngDecodeJob {
  Cursor* input;
  const PictureFile* file;
  const PictureRowSink* sink;
  png_uint_32 width;
  png_uint_32 height;
  Error status = Error::pictureBadData;
  bool ok = false;
  const char* problem = "the PNG pixel data is damaged or cut short";
  png_bytep row = nullptr;           // png_malloc'd
  std::uint8_t* image = nullptr;     // malloc'd, interlaced pictures only
  png_bytep* rowPointers = nullptr;  // malloc'd, interlaced pictures only
};

PixelLayout layoutOf(png_byte channels) {
  switch (channels) {
    case 1:
      return PixelLayout::gray;
    case 2:
      return PixelLayout::grayAlpha;
    case 3:
      return PixelLayout::rgb;
    default:
      return PixelLayout::rgba;
  }
}

bool dataCannotHold(const PictureFile& file, std::uint64_t pictureBytes);

// Decodes into the sink. Owns libpng's setjmp: no object with a destructor lives in this function,
// and every buffer sits in `job` so that the one cleanup path frees it.
void decodePngRows(PngDecodeJob* job) {
  png_structp png = makeReader(job->input);
  if (png == nullptr) {
    job->status = Error::outOfMemory;
    job->problem = "not enough memory for libpng";
    return;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    job->status = Error::outOfMemory;
    job->problem = "not enough memory for libpng";
    return;
  }
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_read_info(png, info);
    png_set_expand(png);  // palette to RGB, gray below 8 bits to 8, tRNS to alpha
    png_set_scale_16(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_byte channels = png_get_channels(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    if (png_get_image_width(png, info) != job->width ||
        png_get_image_height(png, info) != job->height || png_get_bit_depth(png, info) != 8 ||
        channels < 1 || channels > 4 || rowBytes != std::size_t{job->width} * channels) {
      job->problem = "libpng's view of the PNG differs from its header";
      png_error(png, "layout");
    }
    const PixelLayout layout = layoutOf(channels);
    if (passes == 1) {
      job->row = static_cast<png_bytep>(png_malloc(png, rowBytes));
      if (!job->sink->start(layout, static_cast<std::int32_t>(job->width),
                            static_cast<std::int32_t>(job->height))) {
        job->status = Error::sinkRefused;
        job->problem = "the picture was refused";
        png_error(png, "stopped");
      }
      for (png_uint_32 y = 0; y < job->height; ++y) {
        png_read_row(png, job->row, nullptr);
        if (!job->sink->row(static_cast<std::int32_t>(y), job->row)) {
          job->status = Error::sinkRefused;
          job->problem = "the picture was refused";
          png_error(png, "stopped");
        }
      }
    } else {
      // Interlaced: the passes fill the whole picture before any row is final.
      const std::uint64_t total = std::uint64_t{rowBytes} * job->height;
      if (total > kMaxDecoderBytes) {
        job->status = Error::pictureTooLarge;
        job->problem = "the interlaced PNG needs more memory than the decoding limit";
        png_error(png, "too large");
      }
      if (dataCannotHold(*job->file, total)) {
        job->status = Error::pictureBadData;
        job->problem = "the PNG pixel data is cut short";
        png_error(png, "cut short");
      }
      job->image = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(total)));
      job->rowPointers =
          static_cast<png_bytep*>(std::malloc(std::size_t{job->height} * sizeof(png_bytep)));
      if (job->image == nullptr || job->rowPointers == nullptr) {
        job->status = Error::outOfMemory;
        job->problem = "not enough memory for the interlaced PNG";
        png_error(png, "memory");
      }
      for (png_uint_32 y = 0; y < job->height; ++y) {
        job->rowPointers[y] = job->image + std::size_t{y} * rowBytes;
      }
      png_read_image(png, job->rowPointers);
      if (!job->sink->start(layout, static_cast<std::int32_t>(job->width),
                            static_cast<std::int32_t>(job->height))) {
        job->status = Error::sinkRefused;
        job->problem = "the picture was refused";
        png_error(png, "stopped");
      }
      for (png_uint_32 y = 0; y < job->height; ++y) {
        if (!job->sink->row(static_cast<std::int32_t>(y), job->rowPointers[y])) {
          job->status = Error::sinkRefused;
          job->problem = "the picture was refused";
          png_error(png, "stopped");
        }
      }
    }
    job->ok = true;
    job->problem = "";
  }
  // The one cleanup path, after success and after every error.
  if (job->row != nullptr) png_free(png, job->row);
  job->row = nullptr;
  std::free(job->rowPointers);
  job->rowPointers = nullptr;
  std::free(job->image);
  job->image = nullptr;
  png_destroy_read_struct(&png, &info, nullptr);
}

struct ChunkWalk {
  bool profileBeforeData = false;  // an iCCP chunk ahead of the first IDAT
  bool profileDamaged = false;     // ... whose CRC is wrong or which runs past the file
  std::uint64_t dataBytes = 0;     // IDAT bytes present in the file (full walks only)
};

// CRC-32 as PNG chunks use it (type and data), of `size` bytes of the file at `at`, read through
// a small buffer. Nothing when they are not all there.
std::optional<std::uint32_t> chunkCrc(const PictureFile& file, std::uint64_t at,
                                      std::uint64_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  std::uint8_t buffer[4096];
  while (size > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof buffer));
    if (!file.read(at, buffer, n)) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) {
      crc ^= buffer[i];
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    at += n;
    size -= n;
  }
  return ~crc;
}

// Walks the chunk headers: up to the first IDAT, or (`whole`) to the end to count the IDAT bytes.
ChunkWalk walkChunks(const PictureFile& file, bool whole) {
  ChunkWalk walk;
  bool sawData = false;
  std::uint64_t at = kSignatureSize;
  std::uint8_t head[8];
  while (file.read(at, head, sizeof head)) {
    const std::uint32_t length = bytes::be32(head);
    const std::string_view type(reinterpret_cast<const char*>(head + 4), 4);
    const bool isData = type == "IDAT";
    if (type == "iCCP" && !sawData && !walk.profileBeforeData) {
      // libpng keeps a profile whose CRC is wrong; a damaged chunk is refused here.
      walk.profileBeforeData = true;
      const std::optional<std::uint32_t> crc = chunkCrc(file, at + 4, std::uint64_t{length} + 4);
      const std::optional<std::uint32_t> stored = bytes::u32be(file, at + 8 + length);
      walk.profileDamaged = !crc || !stored || *crc != *stored;
    }
    if (isData) {
      if (!whole) break;
      sawData = true;
      walk.dataBytes += std::min<std::uint64_t>(length, file.size() - (at + 8));
    }
    if (type == "IEND" || length > 0x7FFFFFFFu) break;
    at += std::uint64_t{12} + length;
  }
  return walk;
}

// True when the compressed data in the file cannot hold `pictureBytes` of pixels: the picture is
// cut short, and is refused before anything is allocated for it.
bool dataCannotHold(const PictureFile& file, std::uint64_t pictureBytes) {
  return walkChunks(file, true).dataBytes * kMostInflation + 4096 < pictureBytes;
}

struct Ihdr {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned depth = 0;
  unsigned colorType = 0;
  unsigned compression = 0;
  unsigned filter = 0;
  unsigned interlace = 0;
};

bool validDepth(unsigned colorType, unsigned depth) {
  switch (colorType) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

std::optional<Ihdr> readIhdr(const PictureFile& file) {
  std::uint8_t b[25];
  if (!file.read(kSignatureSize, b, sizeof b)) return std::nullopt;
  if (bytes::be32(b) != 13 || std::memcmp(b + 4, "IHDR", 4) != 0) return std::nullopt;
  Ihdr ihdr;
  ihdr.width = bytes::be32(b + 8);
  ihdr.height = bytes::be32(b + 12);
  ihdr.depth = b[16];
  ihdr.colorType = b[17];
  ihdr.compression = b[18];
  ihdr.filter = b[19];
  ihdr.interlace = b[20];
  return ihdr;
}

}  // namespace

Result<PictureHeader> describePng(const PictureFile& file) {
  const std::optional<Ihdr> ihdr = readIhdr(file);
  if (!ihdr) {
    return describeFailure(Error::pictureBadHeader, "the PNG does not start with a header chunk");
  }
  Result<PictureHeader> result = describedSize(PictureFormat::png, ihdr->width, ihdr->height);
  if (!result.ok()) return result;
  if (!validDepth(ihdr->colorType, ihdr->depth) || ihdr->compression != 0 || ihdr->filter != 0 ||
      ihdr->interlace > 1) {
    return describeFailure(Error::pictureBadHeader,
                           "the PNG header has an invalid colour type, depth or method");
  }
  result->colorModel =
      (ihdr->colorType == 0 || ihdr->colorType == 4) ? ColorModel::gray : ColorModel::rgb;

  Cursor input(file, 0, 4096);
  PngInfoJob job{&input};
  readPngInfo(&job);
  const std::unique_ptr<std::uint8_t, decltype(&std::free)> profile(job.profile, &std::free);
  if (!job.read) {
    return describeFailure(Error::pictureBadHeader,
                           "libpng cannot read the PNG's chunks ahead of the pixel data");
  }
  const ChunkWalk walk = walkChunks(file, false);
  if (walk.profileBeforeData) {
    if (job.profileSize > 0 && !walk.profileDamaged) {
      attachProfile(*result, std::vector<std::uint8_t>(job.profile, job.profile + job.profileSize));
    } else {
      attachBrokenProfile(
          *result,
          "the PNG's iCCP chunk is invalid (damaged, wrong colour space, or beside an sRGB chunk)");
    }
  }
  return result;
}

Status decodePng(const PictureFile& file, const PictureHeader& header, const PictureRowSink& sink) {
  const std::optional<Ihdr> ihdr = readIhdr(file);
  if (!ihdr) return decodeFailure(Error::pictureBadData, "the PNG header is missing");
  Cursor input(file);
  PngDecodeJob job{&input, &file, &sink, static_cast<png_uint_32>(header.width),
                   static_cast<png_uint_32>(header.height)};
  decodePngRows(&job);
  if (job.ok) return {};
  return decodeFailure(job.status, job.problem);
}

}  // namespace wm
