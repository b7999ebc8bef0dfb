// Small pictures made in memory for the import tests: written with the format libraries (PNG,
// JPEG, TIFF, GIF, WebP) or byte by byte (BMP, and the damaged variants), plus colour profiles
// made with lcms2 and a slow, obvious reference for sRGB to device gray.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace wm::test {

using Bytes = std::vector<std::uint8_t>;

// --- Reference colour --------------------------------------------------------------------------

// Device gray (D50, gamma 2.2) of an sRGB colour, by the formulas.
int referenceGray(int red, int green, int blue);

// Gray from plain CMYK: inks to RGB by R = (255 - C)(255 - K) / 255 (and so on), then as sRGB.
int referencePlainCmykGray(int cyan, int magenta, int yellow, int black);

// --- Profiles ----------------------------------------------------------------------------------

Bytes srgbProfile();
Bytes grayProfile(double gamma);  // D50 white, plain gamma curve
// A CMYK output profile whose colours are those of the plain formula, so that conversions through
// it can be compared with referencePlainCmykGray.
Bytes cmykProfile();
// An RGB profile built from a table in which light does not add up channel by channel.
Bytes tableRgbProfile();
// A device link (RGB to RGB): opens, but cannot convert a picture's colours to gray.
Bytes deviceLinkProfile();
Bytes randomBytes(std::size_t count, std::uint32_t seed);

// --- Byte helpers ------------------------------------------------------------------------------

void putU16le(Bytes& out, std::size_t at, std::uint32_t value);
void putU32le(Bytes& out, std::size_t at, std::uint32_t value);
void putU32be(Bytes& out, std::size_t at, std::uint32_t value);
void appendU16le(Bytes& out, std::uint32_t value);
void appendU32le(Bytes& out, std::uint32_t value);
void appendU32be(Bytes& out, std::uint32_t value);
void appendText(Bytes& out, const std::string& text);
Bytes truncated(const Bytes& bytes, std::size_t size);

// --- BMP ---------------------------------------------------------------------------------------

struct BmpFile {
  std::uint32_t headerSize = 40;  // 12 (core), 16..64 (OS/2 2.x), 40, 52, 56, 108, 124
  std::int32_t width = 1;
  std::int32_t height = 1;  // negative: rows stored top row first
  std::uint16_t bitsPerPixel = 24;
  std::uint32_t compression = 0;
  std::vector<std::array<std::uint8_t, 3>> palette;  // RGB; stored as BGR or BGR0
  std::uint32_t colorsUsed = 0;                      // written in the header when it has the field
  std::array<std::uint32_t, 4> masks{};              // written for bit-field compressions
  std::vector<std::uint8_t> pixels;                  // stored rows, already padded
  std::uint32_t colorSpaceType = 0;                  // 124-byte header: 'MBED', 'LINK', ...
  Bytes profile;                                     // stored after the pixels
  std::uint32_t profileOffsetOverride = 0;           // 0: where the profile really is
  std::uint32_t pixelOffsetOverride = 0;             // 0: right after the palette
};

Bytes buildBmp(const BmpFile& file);

// Packs per-row samples into stored BMP rows (rows given top row first, stored bottom-up unless
// `topDown`), padding each to 4 bytes.
std::vector<std::uint8_t> bmpRows(const std::vector<Bytes>& rowsTopFirst, bool topDown);

// --- PNG ---------------------------------------------------------------------------------------

struct PngFile {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int colorType = 2;  // 0 gray, 2 RGB, 3 palette, 4 gray alpha, 6 RGBA
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<Bytes> rows;  // packed samples at bitDepth, big-endian for 16 bits
  std::vector<std::array<std::uint8_t, 3>> palette;
  Bytes paletteAlpha;                          // tRNS for palettes
  std::array<std::uint16_t, 3> transparent{};  // tRNS for gray (first) or RGB
  bool hasTransparent = false;
};

Bytes encodePng(const PngFile& file);

// Inserts a chunk right after IHDR, with its CRC (or a wrong one).
Bytes insertPngChunk(const Bytes& png, const std::string& type, const Bytes& data,
                     bool goodCrc = true);
// The same PNG with its IHDR claiming another size (CRC kept right).
Bytes pngWithSize(const Bytes& png, std::uint32_t width, std::uint32_t height);

// The data of an iCCP chunk: name, compression method 0, and `profile` as a zlib stream.
Bytes iccpChunkData(const Bytes& profile);

// --- JPEG --------------------------------------------------------------------------------------

struct JpegFile {
  int width = 8;
  int height = 8;
  int components = 3;       // 1 gray, 3 RGB, 4 CMYK (samples as given)
  bool ycck = false;        // 4 components stored as YCCK
  bool adobeMarker = true;  // CMYK and YCCK: write Adobe's marker
  bool progressive = false;
  bool arithmetic = false;
  int quality = 95;
  Bytes samples;               // width * height * components
  Bytes iccProfile;            // written with jpeg_write_icc_profile when not empty
  std::vector<Bytes> rawApp2;  // APP2 markers written as given
};

Bytes encodeJpeg(const JpegFile& file);

// The same JPEG with its frame header claiming another size.
Bytes jpegWithSize(const Bytes& jpeg, std::uint16_t width, std::uint16_t height);

// --- TIFF --------------------------------------------------------------------------------------

struct TiffFile {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint16_t samplesPerPixel = 3;
  std::uint16_t bitsPerSample = 8;
  std::uint16_t photometric = 2;  // PHOTOMETRIC_RGB
  std::uint16_t extraSample = 0;  // 0 none, 1 associated alpha, 2 unassociated alpha
  std::uint16_t compression = 1;  // COMPRESSION_NONE
  bool tiled = false;             // 16 x 16 tiles
  bool separatePlanes = false;
  std::vector<std::array<std::uint16_t, 3>> colormap;  // palette pictures: 16-bit RGB
  Bytes samples;  // interleaved, width * height * samplesPerPixel * bitsPerSample / 8
  Bytes iccProfile;
  bool bigEndian = false;
};

// Writes the TIFF to `path` with libtiff; false on failure.
bool writeTiff(const std::string& path, const TiffFile& file);

// --- GIF ---------------------------------------------------------------------------------------

struct GifFile {
  int screenWidth = 1;
  int screenHeight = 1;
  int left = 0;
  int top = 0;
  int width = 1;
  int height = 1;
  bool interlaced = false;
  std::vector<std::array<std::uint8_t, 3>> colors;  // global table, a power of two in size
  int transparentIndex = -1;
  Bytes indexes;             // width * height, rows top first (in display order)
  bool secondFrame = false;  // a second frame of index 0 over the whole screen
};

Bytes encodeGif(const GifFile& file);

// --- WebP --------------------------------------------------------------------------------------

// Lossless or lossy WebP of RGBA samples (alpha kept when `alpha`).
Bytes encodeWebp(int width, int height, const Bytes& rgba, bool alpha, bool lossless);
// The same picture in the extended format with an ICCP chunk (declared size may lie).
Bytes webpWithProfile(const Bytes& simple, int width, int height, bool alpha, const Bytes& profile,
                      std::uint32_t declaredSizeExtra = 0);

}  // namespace wm::test
