// Our own BMP reader: every header version (OS/2 1.x and Windows core 12 bytes, OS/2 2.x 16 to 64
// bytes, Windows 40, 52, 56, 108 and 124 bytes), 1 to 32 bits, RLE4 and RLE8, bit-field masks and
// embedded profiles. Every offset and size is checked against the file before use.
#include <algorithm>
#include <array>
#include <bit>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/images/byte_order.h"
#include "platform/images/format_readers.h"

namespace wm {

namespace {

constexpr std::uint64_t kFileHeaderSize = 14;

// Compression codes of the Windows headers (OS/2 2.x shares 0 to 2; its 3 and 4 mean Huffman 1D
// and RLE24, which are not read here).
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

// Colour space types of the 108- and 124-byte headers that concern profiles.
constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'

enum class HeaderKind { core, os2, windows };

struct Palette {
  std::array<std::uint8_t, 256 * 3> rgb{};  // unused entries stay black
  std::uint32_t count = 0;
};

// The header fields the decoder needs, all checked against the file.
struct BmpLayout {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool topDown = false;
  std::uint32_t headerSize = 0;
  HeaderKind kind = HeaderKind::windows;
  std::uint16_t bitsPerPixel = 0;
  std::uint32_t compression = kRgb;
  std::uint64_t pixelOffset = 0;
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha (16 and 32 bits)
  Palette palette;                       // 1 to 8 bits
  std::uint64_t profileOffset = 0;
  std::uint64_t profileSize = 0;
};

// A step of the parse: nothing when it went well, else why the header cannot be read.
using Step = std::optional<Failure>;

Failure badHeader(std::string problem) {
  return describeFailure(Error::pictureBadHeader, std::move(problem));
}

bool validDepth(HeaderKind kind, std::uint32_t compression, std::uint16_t bits) {
  switch (compression) {
    case kRgb:
      if (kind == HeaderKind::core)
        return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 24;
      return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
             bits == 32;
    case kRle8:
      return bits == 8;
    case kRle4:
      return bits == 4;
    case kBitFields:
    case kAlphaBitFields:
      return kind == HeaderKind::windows && (bits == 16 || bits == 32);
    default:
      return false;
  }
}

// The info header: its kind, the size, depth and compression, and the colours used.
Step readInfoHeader(const PictureFile& d, BmpLayout& l, std::uint32_t& colorsUsed) {
  using namespace bytes;
  const auto headerSizeField = u32le(d, kFileHeaderSize);
  if (!headerSizeField) return badHeader("the file is too short for a BMP header");
  l.headerSize = *headerSizeField;
  switch (l.headerSize) {
    case 12:
      l.kind = HeaderKind::core;
      break;
    case 40:
    case 52:
    case 56:
    case 108:
    case 124:
      l.kind = HeaderKind::windows;
      break;
    default:
      if (l.headerSize < 16 || l.headerSize > 64) {
        return badHeader("unknown BMP header size " + std::to_string(l.headerSize));
      }
      l.kind = HeaderKind::os2;  // OS/2 2.x: 16 to 64 bytes, missing fields read as 0
  }
  if (!fits(d, kFileHeaderSize, l.headerSize)) return badHeader("the BMP header is cut short");
  std::vector<std::uint8_t> header(l.headerSize);
  if (!d.read(kFileHeaderSize, header.data(), header.size())) {
    return badHeader("the BMP header is cut short");
  }
  const std::span<const std::uint8_t> h(header);
  colorsUsed = 0;
  if (l.kind == HeaderKind::core) {
    l.width = *u16le(h, 4);
    l.height = *u16le(h, 6);
    l.bitsPerPixel = *u16le(h, 10);
  } else {
    const std::uint32_t width = *u32le(h, 4);
    const std::uint32_t height = *u32le(h, 8);
    if (l.kind == HeaderKind::windows) {
      l.width = static_cast<std::int32_t>(width);
      l.height = static_cast<std::int32_t>(height);
      if (l.height < 0) {  // rows stored top row first
        l.topDown = true;
        l.height = -l.height;
      }
    } else {
      l.width = width;
      l.height = height;
    }
    l.bitsPerPixel = *u16le(h, 14);
    if (l.headerSize >= 20) l.compression = *u32le(h, 16);
    if (l.headerSize >= 36) colorsUsed = *u32le(h, 32);
  }
  return std::nullopt;
}

// The depth and compression, once the size is known to be describable.
Step checkEncoding(const BmpLayout& l) {
  if (!validDepth(l.kind, l.compression, l.bitsPerPixel)) {
    return badHeader("BMP compression " + std::to_string(l.compression) + " with " +
                     std::to_string(l.bitsPerPixel) + " bits per pixel is not read here");
  }
  if (l.topDown && (l.compression == kRle4 || l.compression == kRle8)) {
    return badHeader("a BMP with rows top row first cannot be RLE compressed");
  }
  return std::nullopt;
}

// Bit-field masks: in the header from 52 bytes on, else right after a 40-byte header (moving
// `afterHeader` past them); fixed masks for 16 and 32 bits without them.
Step readMasks(const PictureFile& d, BmpLayout& l, std::uint64_t& afterHeader) {
  using namespace bytes;
  const std::uint64_t h = kFileHeaderSize;
  if (l.compression == kBitFields || l.compression == kAlphaBitFields) {
    const bool withAlpha = l.compression == kAlphaBitFields || l.headerSize >= 56;
    const std::uint64_t at = h + 40;
    if (l.headerSize == 40) {
      const std::uint64_t count = l.compression == kAlphaBitFields ? 16 : 12;
      if (!fits(d, at, count)) return badHeader("the BMP bit-field masks are cut short");
      afterHeader += count;
    }
    l.masks[0] = *u32le(d, at);
    l.masks[1] = *u32le(d, at + 4);
    l.masks[2] = *u32le(d, at + 8);
    if (withAlpha) l.masks[3] = *u32le(d, at + 12);
  } else if (l.bitsPerPixel == 16) {
    l.masks = {0x7C00, 0x03E0, 0x001F, 0};  // 5-5-5
  } else if (l.bitsPerPixel == 32) {
    l.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};  // the fourth byte is not alpha
  }
  return std::nullopt;
}

// The palette (1 to 8 bits): 3-byte entries after a core header, 4-byte entries otherwise; then
// where the pixels start.
Step readPalette(const PictureFile& d, BmpLayout& l, std::uint64_t afterHeader,
                 std::uint32_t colorsUsed) {
  const std::uint64_t entrySize = l.kind == HeaderKind::core ? 3 : 4;
  const std::uint64_t pixelOffsetField = *bytes::u32le(d, 10);
  std::uint64_t paletteBytes = 0;
  if (l.bitsPerPixel <= 8) {
    const std::uint64_t most = std::uint64_t{1} << l.bitsPerPixel;
    std::uint64_t count = most;
    if (colorsUsed != 0) {
      if (!bytes::fits(d, afterHeader, std::uint64_t{colorsUsed} * entrySize)) {
        return badHeader("the BMP palette is larger than the file");
      }
      count = std::min<std::uint64_t>(colorsUsed, most);
    } else if (pixelOffsetField > afterHeader) {
      // Old files often store fewer entries than the depth allows: the pixels start earlier.
      count = std::min(count, (pixelOffsetField - afterHeader) / entrySize);
    }
    std::array<std::uint8_t, 256 * 4> entries{};
    if (!d.read(afterHeader, entries.data(), static_cast<std::size_t>(count * entrySize))) {
      return badHeader("the BMP palette is cut short");
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t at = i * entrySize;  // blue, green, red
      l.palette.rgb[i * 3 + 0] = entries[at + 2];
      l.palette.rgb[i * 3 + 1] = entries[at + 1];
      l.palette.rgb[i * 3 + 2] = entries[at];
    }
    l.palette.count = static_cast<std::uint32_t>(count);
    paletteBytes = count * entrySize;
  }
  l.pixelOffset = pixelOffsetField != 0 ? pixelOffsetField : afterHeader + paletteBytes;
  if (l.pixelOffset >= d.size()) {
    return badHeader("the BMP pixel data offset lies outside the file");
  }
  return std::nullopt;
}

// An embedded profile of the 124-byte header, whose offset counts from the start of the info
// header. A linked profile names a file elsewhere; it is never opened and counts as no profile.
void readProfile(const PictureFile& d, BmpLayout& l, PictureHeader& header) {
  const std::uint64_t h = kFileHeaderSize;
  if (l.headerSize < 124 || *bytes::u32le(d, h + 56) != kProfileEmbedded) return;
  l.profileOffset = h + *bytes::u32le(d, h + 112);
  l.profileSize = *bytes::u32le(d, h + 116);
  std::vector<std::uint8_t> profile;
  if (bytes::fits(d, l.profileOffset, l.profileSize)) {
    profile.resize(static_cast<std::size_t>(l.profileSize));
    if (d.read(l.profileOffset, profile.data(), profile.size())) {
      attachProfile(header, std::move(profile));
      return;
    }
  }
  attachBrokenProfile(header, "the BMP's embedded profile lies outside the file");
}

struct BmpParse {
  Result<PictureHeader> header = Failure(Error::pictureBadHeader);
  BmpLayout layout;
};

BmpParse parseBmp(const PictureFile& d) {
  BmpParse parse;
  BmpLayout& l = parse.layout;
  std::uint32_t colorsUsed = 0;
  if (Step failed = readInfoHeader(d, l, colorsUsed)) {
    parse.header = *failed;
    return parse;
  }
  parse.header = describedSize(PictureFormat::bmp, l.width, l.height);
  if (!parse.header.ok()) return parse;
  std::uint64_t afterHeader = kFileHeaderSize + l.headerSize;
  Step failed = checkEncoding(l);
  if (!failed) failed = readMasks(d, l, afterHeader);
  if (!failed) failed = readPalette(d, l, afterHeader, colorsUsed);
  if (failed) {
    parse.header = *failed;
    return parse;
  }
  parse.header->colorModel = ColorModel::rgb;
  readProfile(d, l, *parse.header);
  return parse;
}

// One colour channel of a bit-field mask, scaled to 8 bits.
class MaskChannel {
 public:
  explicit MaskChannel(std::uint32_t mask) : mask_(mask) {
    if (mask == 0) return;
    shift_ = std::countr_zero(mask);
    const auto bits = static_cast<int>(std::bit_width(mask >> shift_));
    max_ = (std::uint64_t{1} << bits) - 1;
    if (bits <= 16) {
      table_.resize(max_ + 1);
      for (std::uint64_t v = 0; v <= max_; ++v) table_[v] = scale(v);
    }
  }
  bool present() const { return mask_ != 0; }
  std::uint8_t operator()(std::uint32_t pixel) const {
    if (mask_ == 0) return 0;
    const std::uint64_t v = (pixel & mask_) >> shift_;
    return table_.empty() ? scale(v) : table_[v];
  }

 private:
  std::uint8_t scale(std::uint64_t v) const {
    return static_cast<std::uint8_t>((v * 255 + max_ / 2) / max_);
  }
  std::uint32_t mask_;
  int shift_ = 0;
  std::uint64_t max_ = 1;
  std::vector<std::uint8_t> table_;
};

std::uint64_t rowStride(const BmpLayout& l) {
  return (static_cast<std::uint64_t>(l.width) * l.bitsPerPixel + 31) / 32 * 4;
}

std::uint32_t pixelAt(const std::uint8_t* row, std::int64_t x, std::uint16_t bits) {
  const auto i = static_cast<std::size_t>(x);
  if (bits == 16) return static_cast<std::uint32_t>(row[i * 2] | (row[i * 2 + 1] << 8));
  const std::uint8_t* p = row + i * 4;
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void paletteColor(const Palette& palette, unsigned index, std::uint8_t* out) {
  if (index >= palette.count) {  // outside the stored palette: black
    out[0] = out[1] = out[2] = 0;
    return;
  }
  out[0] = palette.rgb[index * 3];
  out[1] = palette.rgb[index * 3 + 1];
  out[2] = palette.rgb[index * 3 + 2];
}

Status decodeUncompressed(const PictureFile& d, const BmpLayout& l, const PictureRowSink& sink) {
  const std::uint64_t stride = rowStride(l);
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(l.width) * l.bitsPerPixel + 7) / 8;
  const auto height = static_cast<std::uint64_t>(l.height);
  // The last row may lack its padding; every byte of every row must be there.
  if (!bytes::fits(d, l.pixelOffset, (height - 1) * stride + rowBytes)) {
    return decodeFailure(Error::pictureBadData, "the BMP pixel data is cut short");
  }
  const std::array<MaskChannel, 4> channels{MaskChannel(l.masks[0]), MaskChannel(l.masks[1]),
                                            MaskChannel(l.masks[2]), MaskChannel(l.masks[3])};
  std::vector<std::uint8_t> in;
  std::vector<std::uint8_t> out;
  in.resize(static_cast<std::size_t>(rowBytes));
  const auto readRow = [&](std::uint64_t stored) {
    return d.read(l.pixelOffset + stored * stride, in.data(), in.size());
  };
  // A picture whose alpha bits are all 0 was written by a program that ignores alpha: opaque.
  bool alpha = false;
  if (channels[3].present()) {
    for (std::uint64_t y = 0; y < height && !alpha; ++y) {
      if (!readRow(y))
        return decodeFailure(Error::pictureBadData, "the BMP pixel data is cut short");
      for (std::int64_t x = 0; x < l.width; ++x) {
        if ((pixelAt(in.data(), x, l.bitsPerPixel) & l.masks[3]) != 0) {
          alpha = true;
          break;
        }
      }
    }
  }
  const PixelLayout layout = alpha ? PixelLayout::rgba : PixelLayout::rgb;
  const auto step = static_cast<std::size_t>(layoutSamples(layout));
  out.resize(static_cast<std::size_t>(l.width) * step);
  if (!sink.start(layout, static_cast<std::int32_t>(l.width),
                  static_cast<std::int32_t>(l.height))) {
    return refusedBySink();
  }

  const unsigned bits = l.bitsPerPixel;
  for (std::uint64_t y = 0; y < height; ++y) {
    const std::uint64_t stored = l.topDown ? y : height - 1 - y;
    if (!readRow(stored))
      return decodeFailure(Error::pictureBadData, "the BMP pixel data is cut short");
    const std::uint8_t* row = in.data();
    for (std::int64_t x = 0; x < l.width; ++x) {
      std::uint8_t* p = out.data() + static_cast<std::size_t>(x) * step;
      const auto i = static_cast<std::size_t>(x);
      if (bits <= 8) {
        const std::size_t bit = i * bits;
        const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
        const unsigned index = (row[bit / 8] >> shift) & ((1u << bits) - 1);
        paletteColor(l.palette, index, p);
      } else if (bits == 24) {
        p[0] = row[i * 3 + 2];
        p[1] = row[i * 3 + 1];
        p[2] = row[i * 3];
      } else {
        const std::uint32_t pixel = pixelAt(row, x, l.bitsPerPixel);
        p[0] = channels[0](pixel);
        p[1] = channels[1](pixel);
        p[2] = channels[2](pixel);
        if (alpha) p[3] = channels[3](pixel);
      }
    }
    if (!sink.row(static_cast<std::int32_t>(y), out.data())) return refusedBySink();
  }
  return {};
}

// RLE4 and RLE8. Pixels that the codes skip (deltas, early ends of rows or of the picture) are
// transparent. A run past the end of its row, or any pixel past the last row, is bad data. The
// codes run bottom row first, so the picture is held whole: a row of indexes for each row that a
// code writes, one bit a pixel for what they cover (within kMaxDecoderBytes).
Status decodeRle(const PictureFile& d, const BmpLayout& l, const PictureRowSink& sink) {
  const auto width = static_cast<std::uint64_t>(l.width);
  const auto height = static_cast<std::uint64_t>(l.height);
  const bool four = l.compression == kRle4;
  if (width * height > kMaxDecoderBytes) {
    return decodeFailure(Error::pictureTooLarge,
                         "the RLE picture is larger than the decoding limit");
  }
  std::vector<std::vector<std::uint8_t>> index;  // stored row order (bottom row first)
  std::vector<std::vector<bool>> covered;        // where a code set the pixel
  index.resize(static_cast<std::size_t>(height));
  covered.resize(static_cast<std::size_t>(height));
  const auto bad = [](const char* what) { return decodeFailure(Error::pictureBadData, what); };

  Cursor codes(d, l.pixelOffset);
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  bool anyCovered = false;
  const auto put = [&](unsigned value) {
    auto& row = index[static_cast<std::size_t>(y)];
    if (row.empty()) {
      row.resize(static_cast<std::size_t>(width));
      covered[static_cast<std::size_t>(y)].resize(static_cast<std::size_t>(width));
    }
    row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(value);
    covered[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = true;
    anyCovered = true;
    ++x;
  };
  std::uint8_t literal[256];
  for (;;) {
    std::uint8_t pair[2];
    if (codes.take(pair, 2) != 2) {
      // Every pixel was written (or the rows were closed); only the end marker is missing.
      if (y >= height || (y + 1 == height && x == width)) break;
      return bad("the BMP RLE data ends before the picture does");
    }
    const unsigned count = pair[0];
    const unsigned code = pair[1];
    if (count > 0) {  // a run of one index (RLE8) or two alternating indexes (RLE4)
      if (y >= height || x + count > width) return bad("a BMP RLE run goes past its row");
      for (unsigned i = 0; i < count; ++i) {
        put(four ? ((i % 2 == 0) ? code >> 4 : code & 0x0F) : code);
      }
    } else if (code == 0) {  // end of row
      x = 0;
      ++y;
    } else if (code == 1) {  // end of picture
      break;
    } else if (code == 2) {  // move right and up
      std::uint8_t move[2];
      if (codes.take(move, 2) != 2) return bad("a BMP RLE move is cut short");
      x += move[0];
      y += move[1];
      if (x > width || y > height) return bad("a BMP RLE move leaves the picture");
    } else {  // `code` indexes stored as they are, padded to an even byte count
      const std::size_t stored = four ? (code + 1) / 2 : code;
      if (codes.take(literal, stored) != stored) return bad("the BMP RLE data is cut short");
      if (y >= height || x + code > width) return bad("a BMP RLE run goes past its row");
      for (unsigned i = 0; i < code; ++i) {
        const std::uint8_t b = literal[four ? i / 2 : i];
        put(four ? ((i % 2 == 0) ? b >> 4 : b & 0x0F) : b);
      }
      codes.skip(stored % 2);
    }
  }

  bool transparent = !anyCovered;
  for (std::uint64_t r = 0; r < height && !transparent; ++r) {
    const auto& row = covered[static_cast<std::size_t>(r)];
    transparent = row.empty() || std::find(row.begin(), row.end(), false) != row.end();
  }
  const PixelLayout layout = transparent ? PixelLayout::rgba : PixelLayout::rgb;
  const auto step = static_cast<std::size_t>(layoutSamples(layout));
  std::vector<std::uint8_t> out;
  out.resize(static_cast<std::size_t>(width) * step);
  if (!sink.start(layout, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height))) {
    return refusedBySink();
  }
  for (std::uint64_t row = 0; row < height; ++row) {
    const auto stored = static_cast<std::size_t>(height - 1 - row);
    const auto& indexes = index[stored];
    const auto& cover = covered[stored];
    for (std::uint64_t col = 0; col < width; ++col) {
      const auto i = static_cast<std::size_t>(col);
      std::uint8_t* p = out.data() + i * step;
      paletteColor(l.palette, indexes.empty() ? 0 : indexes[i], p);
      if (transparent) p[3] = (!cover.empty() && cover[i]) ? 255 : 0;
    }
    if (!sink.row(static_cast<std::int32_t>(row), out.data())) return refusedBySink();
    index[stored] = {};
    covered[stored] = {};
  }
  return {};
}

}  // namespace

Result<PictureHeader> describeBmp(const PictureFile& file) { return parseBmp(file).header; }

Status decodeBmp(const PictureFile& file, const PictureHeader&, const PictureRowSink& sink) {
  const BmpParse parse = parseBmp(file);
  if (!parse.header.ok())
    return decodeFailure(Error::pictureBadData, parse.header.failure().words());
  const BmpLayout& l = parse.layout;
  if (l.compression == kRle4 || l.compression == kRle8) return decodeRle(file, l, sink);
  return decodeUncompressed(file, l, sink);
}

}  // namespace wm
