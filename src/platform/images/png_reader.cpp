// PNG through libpng, read from memory. Every colour type and depth comes out as 8-bit gray, gray
// and alpha, RGB or RGBA (tRNS becomes alpha). The size is read from IHDR by our own code before
// libpng runs, and the chunks are walked here to find an iCCP chunk that libpng drops as invalid.
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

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

struct MemoryInput {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

void readFromMemory(png_structp png, png_bytep out, std::size_t length) {
  auto* in = static_cast<MemoryInput*>(png_get_io_ptr(png));
  if (length > in->size - in->at) png_error(png, "the file ends early");
  std::memcpy(out, in->data + in->at, length);
  in->at += length;
}

[[noreturn]] void stopOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignoreWarning(png_structp, png_const_charp) {}

png_structp makeReader(MemoryInput* input) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, stopOnError, ignoreWarning);
  if (png == nullptr) return nullptr;
  png_set_read_fn(png, input, readFromMemory);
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
  MemoryInput input;
  bool read = false;
  std::uint8_t* profile = nullptr;
  std::size_t profileSize = 0;
};

// Owns libpng's setjmp: no object with a destructor lives in this function.
void readPngInfo(PngInfoJob* job) {
  png_structp png = makeReader(&job->input);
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
  MemoryInput input;
  const ImageRowSink* sink;
  png_uint_32 width;
  png_uint_32 height;
  DecodeStatus status = DecodeStatus::badData;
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

// Decodes into the sink. Owns libpng's setjmp: no object with a destructor lives in this function,
// and every buffer sits in `job` so that the one cleanup path frees it.
void decodePngRows(PngDecodeJob* job) {
  png_structp png = makeReader(&job->input);
  if (png == nullptr) {
    job->status = DecodeStatus::outOfMemory;
    job->problem = "not enough memory for libpng";
    return;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    job->status = DecodeStatus::outOfMemory;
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
      if (!job->sink->start(layout)) {
        job->status = DecodeStatus::stopped;
        job->problem = "the picture was refused";
        png_error(png, "stopped");
      }
      for (png_uint_32 y = 0; y < job->height; ++y) {
        png_read_row(png, job->row, nullptr);
        if (!job->sink->row(static_cast<std::int32_t>(y), job->row)) {
          job->status = DecodeStatus::stopped;
          job->problem = "the picture was refused";
          png_error(png, "stopped");
        }
      }
    } else {
      // Interlaced: the passes fill the whole picture before any row is final.
      const std::uint64_t total = std::uint64_t{rowBytes} * job->height;
      if (total > kMaxDecoderBytes) {
        job->status = DecodeStatus::tooLarge;
        job->problem = "the interlaced PNG needs more memory than the decoding limit";
        png_error(png, "too large");
      }
      job->image = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(total)));
      job->rowPointers =
          static_cast<png_bytep*>(std::malloc(std::size_t{job->height} * sizeof(png_bytep)));
      if (job->image == nullptr || job->rowPointers == nullptr) {
        job->status = DecodeStatus::outOfMemory;
        job->problem = "not enough memory for the interlaced PNG";
        png_error(png, "memory");
      }
      for (png_uint_32 y = 0; y < job->height; ++y) {
        job->rowPointers[y] = job->image + std::size_t{y} * rowBytes;
      }
      png_read_image(png, job->rowPointers);
      if (!job->sink->start(layout)) {
        job->status = DecodeStatus::stopped;
        job->problem = "the picture was refused";
        png_error(png, "stopped");
      }
      for (png_uint_32 y = 0; y < job->height; ++y) {
        if (!job->sink->row(static_cast<std::int32_t>(y), job->rowPointers[y])) {
          job->status = DecodeStatus::stopped;
          job->problem = "the picture was refused";
          png_error(png, "stopped");
        }
      }
    }
    job->status = DecodeStatus::ok;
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
  std::uint64_t dataBytes = 0;     // IDAT bytes present in the file
};

// CRC-32 as PNG chunks use it (type and data).
std::uint32_t chunkCrc(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

ChunkWalk walkChunks(std::span<const std::uint8_t> d) {
  ChunkWalk walk;
  bool sawData = false;
  std::uint64_t at = kSignatureSize;
  while (bytes::fits(d, at, 8)) {
    const std::uint32_t length = *bytes::u32be(d, at);
    const bool isData = bytes::matches(d, at + 4, "IDAT");
    if (bytes::matches(d, at + 4, "iCCP") && !sawData && !walk.profileBeforeData) {
      // libpng keeps a profile whose CRC is wrong; a damaged chunk is refused here.
      walk.profileBeforeData = true;
      walk.profileDamaged =
          !bytes::fits(d, at + 4, std::uint64_t{length} + 8) ||
          chunkCrc(d.data() + at + 4, std::size_t{length} + 4) != *bytes::u32be(d, at + 8 + length);
    }
    if (isData) {
      sawData = true;
      walk.dataBytes += std::min<std::uint64_t>(length, d.size() - (at + 8));
    }
    if (bytes::matches(d, at + 4, "IEND") || length > 0x7FFFFFFFu) break;
    at += std::uint64_t{12} + length;
  }
  return walk;
}

struct Ihdr {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned depth = 0;
  unsigned colorType = 0;
};

unsigned channelsOf(unsigned colorType) {
  switch (colorType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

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

std::optional<Ihdr> readIhdr(std::span<const std::uint8_t> d) {
  if (!bytes::fits(d, kSignatureSize, 25) || *bytes::u32be(d, kSignatureSize) != 13 ||
      !bytes::matches(d, kSignatureSize + 4, "IHDR")) {
    return std::nullopt;
  }
  Ihdr ihdr;
  ihdr.width = *bytes::u32be(d, 16);
  ihdr.height = *bytes::u32be(d, 20);
  ihdr.depth = d[24];
  ihdr.colorType = d[25];
  return ihdr;
}

}  // namespace

DescribeResult describePng(std::span<const std::uint8_t> d) {
  const std::optional<Ihdr> ihdr = readIhdr(d);
  if (!ihdr) {
    return describeFailure(ImageFormat::png, DescribeStatus::badHeader,
                           "the PNG does not start with a header chunk");
  }
  DescribeResult result = describedSize(ImageFormat::png, ihdr->width, ihdr->height);
  if (result.status != DescribeStatus::ok) return result;
  if (!validDepth(ihdr->colorType, ihdr->depth) || d[26] != 0 || d[27] != 0 || d[28] > 1) {
    return describeFailure(ImageFormat::png, DescribeStatus::badHeader,
                           "the PNG header has an invalid colour type, depth or method");
  }
  result.header.colorModel =
      (ihdr->colorType == 0 || ihdr->colorType == 4) ? ColorModel::gray : ColorModel::rgb;

  PngInfoJob job{MemoryInput{d.data(), d.size(), 0}};
  readPngInfo(&job);
  const std::unique_ptr<std::uint8_t, decltype(&std::free)> profile(job.profile, &std::free);
  if (!job.read) {
    return describeFailure(ImageFormat::png, DescribeStatus::badHeader,
                           "libpng cannot read the PNG's chunks ahead of the pixel data");
  }
  const ChunkWalk walk = walkChunks(d);
  if (walk.profileBeforeData) {
    if (job.profileSize > 0 && !walk.profileDamaged) {
      result.header.profile = ProfileChunk::present;
      result.header.profileBytes.assign(job.profile, job.profile + job.profileSize);
    } else {
      result.header.profile = ProfileChunk::malformed;
      result.header.profileProblem =
          "the PNG's iCCP chunk is invalid (damaged, wrong colour space, or beside an sRGB chunk)";
    }
  }
  return result;
}

DecodeResult decodePng(std::span<const std::uint8_t> d, const ImageHeader& header,
                       const ImageRowSink& sink) {
  const std::optional<Ihdr> ihdr = readIhdr(d);
  if (!ihdr) return decodeFailure(DecodeStatus::badData, "the PNG header is missing");
  // A picture whose compressed data cannot hold it is cut short: refuse before allocating.
  const std::uint64_t bitsPerRow =
      std::uint64_t{ihdr->width} * channelsOf(ihdr->colorType) * ihdr->depth;
  const std::uint64_t pictureBytes = (bitsPerRow + 7) / 8 * ihdr->height;
  if (walkChunks(d).dataBytes * kMostInflation + 4096 < pictureBytes) {
    return decodeFailure(DecodeStatus::badData, "the PNG pixel data is cut short");
  }
  PngDecodeJob job{MemoryInput{d.data(), d.size(), 0}, &sink,
                   static_cast<png_uint_32>(header.width), static_cast<png_uint_32>(header.height)};
  decodePngRows(&job);
  if (job.status == DecodeStatus::ok) return {DecodeStatus::ok, {}};
  return decodeFailure(job.status, job.problem);
}

}  // namespace wm
