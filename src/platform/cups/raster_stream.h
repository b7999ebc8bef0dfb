// Print job rasters over libcups: the page header in our own words, and page-by-page reading and
// writing of CUPS, PWG and Apple raster streams one line at a time. Nothing above this folder
// sees a libcups type; a page header keeps libcups' own bytes so that a page is written back with
// exactly the header it was read with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "errors/result.h"

namespace wm {

// The kinds of raster stream, each written the way libcups writes it.
enum class RasterFlavour {
  cups,            // CUPS raster, uncompressed (versions 1 and 3)
  cupsCompressed,  // CUPS raster, compressed (version 2)
  pwg,             // PWG raster
  apple,           // Apple raster
};

// "CUPS raster", "compressed CUPS raster", "PWG raster", "Apple raster".
const char* rasterFlavourName(RasterFlavour flavour);
// The stream's MIME type: application/vnd.cups-raster, image/pwg-raster or image/urf.
const char* rasterMimeType(RasterFlavour flavour);

// cupsColorSpace values, with the numbers the raster format gives them.
enum class RasterColorSpace : std::uint32_t {
  w = 0,
  rgb = 1,
  rgba = 2,
  k = 3,
  cmy = 4,
  ymc = 5,
  cmyk = 6,
  ymck = 7,
  kcmy = 8,
  kcmycm = 9,
  gmck = 10,
  gmcs = 11,
  white = 12,
  gold = 13,
  silver = 14,
  ciexyz = 15,
  cielab = 16,
  rgbw = 17,
  sw = 18,
  srgb = 19,
  adobergb = 20,
  icc1 = 32,     // .. icc15 = 46
  device1 = 48,  // .. device15 = 62
};

// cupsColorOrder values.
enum class RasterColorOrder : std::uint32_t { chunked = 0, banded = 1, planar = 2 };

// Bytes of one CUPS raster page header as libcups keeps it (the raster file of a pass has a
// header of its own: kRasterHeaderBytes in canvas/raster_header.h).
inline constexpr std::size_t kCupsPageHeaderBytes = 1796;

// One page's header: the fields the filter reads, and the header itself for writing it back.
struct RasterPageHeader {
  std::uint32_t width = 0;         // cupsWidth, pixels
  std::uint32_t height = 0;        // cupsHeight, lines
  std::uint32_t bytesPerLine = 0;  // cupsBytesPerLine, padding included
  std::uint32_t bitsPerColor = 0;
  std::uint32_t bitsPerPixel = 0;
  std::uint32_t numColors = 0;
  std::uint32_t colorSpace = 0;  // a RasterColorSpace number (others are possible)
  std::uint32_t colorOrder = 0;  // a RasterColorOrder number (others are possible)
  std::uint32_t xdpi = 0;        // HWResolution
  std::uint32_t ydpi = 0;
  bool duplex = false;
  bool tumble = false;
  std::uint32_t numCopies = 0;
  // The lines that follow this header in the stream: height, or height x numColors when planar.
  std::uint64_t lines() const;
  // libcups' header, as read (or as makeRasterPageHeader built it).
  std::array<std::uint8_t, kCupsPageHeaderBytes> native{};
};

// What a test or a tool sets to make a page header; bytesPerLine 0 means the tightest padding.
struct RasterPageFields {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  RasterColorSpace colorSpace = RasterColorSpace::w;
  std::uint32_t bitsPerColor = 8;
  RasterColorOrder colorOrder = RasterColorOrder::chunked;
  std::uint32_t xdpi = 600;
  std::uint32_t ydpi = 600;
  std::uint32_t bytesPerLine = 0;
  bool duplex = false;
  bool tumble = false;
  std::uint32_t numCopies = 1;
  std::uint32_t totalPageCount = 0;  // Apple and PWG rasters' page count (0: unknown)
};

// A header with those fields and everything else zero (what a PWG header carries: "PwgRaster"
// as the media class when `pwg`). Fails with rasterDamaged for a colour space whose number of
// colours the raster format does not define.
Result<RasterPageHeader> makeRasterPageHeader(const RasterPageFields& fields, bool pwg = false);

// Reads a raster stream from a file descriptor the caller owns, page by page and line by line.
class RasterReader {
 public:
  RasterReader();
  ~RasterReader();
  RasterReader(RasterReader&&) noexcept;
  RasterReader& operator=(RasterReader&&) noexcept;
  RasterReader(const RasterReader&) = delete;
  RasterReader& operator=(const RasterReader&) = delete;

  // Starts reading `fd`. An empty stream opens and has no pages. Fails with rasterDamaged when
  // the stream does not start with a raster synchronisation word, or fileUnreadable.
  static Result<RasterReader> open(int fd);

  // True when the stream held no byte at all.
  bool empty() const;
  // The stream's kind: known from its first bytes, except that version-2 streams are PWG raster
  // when their first page says so (before it: PWG when written in network byte order).
  RasterFlavour flavour() const;

  // The next page's header, or nothing at the clean end of the stream. Fails with rasterDamaged
  // (a header cut short or not valid, or the previous page not read to its end) or
  // fileUnreadable (a read error).
  Result<std::optional<RasterPageHeader>> nextPage();

  // Reads the page's next line into `line` (bytesPerLine bytes). Fails with rasterDamaged when
  // the stream ends inside the page or its compressed data cannot be read, or fileUnreadable.
  Status readLine(std::uint8_t* line);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Writes a raster stream of one flavour to a file descriptor the caller owns.
class RasterWriter {
 public:
  RasterWriter();
  ~RasterWriter();
  RasterWriter(RasterWriter&&) noexcept;
  RasterWriter& operator=(RasterWriter&&) noexcept;
  RasterWriter(const RasterWriter&) = delete;
  RasterWriter& operator=(const RasterWriter&) = delete;

  // Starts the stream (libcups writes its synchronisation word at once). Fails with
  // fileNotWritten.
  static Result<RasterWriter> open(int fd, RasterFlavour flavour);

  // Writes a page header exactly as `header.native` holds it. Fails with fileNotWritten, or
  // rasterDamaged when libcups refuses the header (an Apple raster page whose resolutions differ).
  Status beginPage(const RasterPageHeader& header);
  // Writes the page's next line (bytesPerLine bytes). Fails with fileNotWritten.
  Status writeLine(const std::uint8_t* line);
  // Finishes the stream: everything is handed to the file descriptor. Fails with fileNotWritten.
  Status close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace wm
