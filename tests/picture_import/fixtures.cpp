/*
 * Builds the inputs for the picture import tests: ICC profiles, small images in six formats, and
 * altered copies of them with false sizes, extra chunks or missing ends. The profile builders
 * assemble an lcms2 profile and hand it to saveProfile, which serialises and closes it. BMP is
 * laid out byte by byte, while the other image formats go through their usual libraries into
 * memory, except TIFF, which is written to a path. The functions that take finished PNG, JPEG or
 * WebP bytes patch a copy, using the byte-order helpers where a format needs them. The gray
 * references share their colour formulas with the CMYK table, so the tests can compare the two.
 */
#include "picture_import/fixtures.h"

#include <gif_lib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <random>

// clang-format off
#include <cstdio>  // jpeglib.h uses FILE without including its header
#include <jpeglib.h>
// clang-format on

namespace wm::test {

namespace {

// Takes a channel value from 0 to 255 and returns linear light from 0 to 1. The straight part near
// black ends between 10 and 11: 10 / 255 is 0.0392 and uses the division, 11 / 255 is 0.0431 and
// uses the power.
double srgbToLinear(double v) {
  v /= 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// sRGB primaries adapted to D50 (the profile connection space), as lcms2 builds them.
void srgbToXyz(double r, double g, double b, double* xyz) {
  const double R = srgbToLinear(r), G = srgbToLinear(g), B = srgbToLinear(b);
  xyz[0] = 0.4361 * R + 0.3851 * G + 0.1431 * B;
  // The weights of Y add up to 1.0, so white has Y = 1 and equal channels keep their own linear
  // light.
  xyz[1] = 0.2225 * R + 0.7169 * G + 0.0606 * B;
  xyz[2] = 0.0139 * R + 0.0971 * G + 0.7141 * B;
}

// Light left in one channel after its ink and the black ink, all from 0 to 255. Ink 64 under black
// 128 leaves 191 * 127 / 255, about 95; either ink at 255 leaves 0.
double plainInk(double ink, double black) { return (255.0 - ink) * (255.0 - black) / 255.0; }

// Takes over the profile and closes it, so the caller must not use the handle afterwards. The
// first save has no buffer and only reports the size, the second fills the buffer; if the size
// cannot be found, the result is empty.
Bytes saveProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  Bytes out;
  if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    out.resize(size);
    cmsSaveProfileToMem(profile, out.data(), &size);
  }
  cmsCloseProfile(profile);
  return out;
}

// Must run before saveProfile, which closes the handle. The tag keeps its own copy of the text, so
// the cmsMLU can be freed here.
void describe(cmsHPROFILE profile, const char* text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", text);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
}

cmsInt32Number samplePlainCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  // lcms2 passes grid positions as 16-bit values; 65535 / 257 is 255, which brings them to the ink
  // range plainInk expects.
  const double c = in[0] / 257.0, m = in[1] / 257.0, y = in[2] / 257.0, k = in[3] / 257.0;
  double xyz[3];
  srgbToXyz(plainInk(c, k), plainInk(m, k), plainInk(y, k), xyz);
  cmsCIEXYZ XYZ{xyz[0], xyz[1], xyz[2]};
  cmsCIELab lab;
  // Lab is taken relative to D50, the white the XYZ values are already adapted to, so paper
  // without ink becomes neutral white.
  cmsXYZ2Lab(cmsD50_XYZ(), &lab, &XYZ);
  cmsFloat2LabEncoded(out, &lab);
  // Returning TRUE lets the sampling go on to the next grid point; a zero would stop it.
  return TRUE;
}

cmsInt32Number sampleMixedRgb(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  // Light grows with the product of red and green: nothing like a matrix.
  const double r = in[0] / 65535.0, g = in[1] / 65535.0, b = in[2] / 65535.0;
  // The same light value scales the D50 white point in all three coordinates, so the result is
  // neutral. Full red alone gives 0.2, green alone 0, but both together 0.7, which no matrix over
  // the channels can produce.
  cmsCIEXYZ XYZ{0.9642 * (0.5 * r * g + 0.3 * b + 0.2 * r), 0.5 * r * g + 0.3 * b + 0.2 * r,
                0.8249 * (0.5 * r * g + 0.3 * b + 0.2 * r)};
  cmsCIELab lab;
  cmsXYZ2Lab(cmsD50_XYZ(), &lab, &XYZ);
  cmsFloat2LabEncoded(out, &lab);
  return TRUE;
}

// The CRC that PNG chunks use, worked out bit by bit. Passing an earlier result as crc continues
// it over more data, since the inversion at the start undoes the one at the end.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The subtraction turns the low bit into a mask of all ones or all zeros, so the polynomial is
    // applied only when the bit shifted out was 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace

// Gray is the Y of the sRGB colour written with gamma 2.2. For 128, 128, 128 the linear light is
// about 0.216, and 0.216 to the power 1 / 2.2 times 255 gives 127. The min guards against a sum
// slightly above 1.
int referenceGray(int red, int green, int blue) {
  double xyz[3];
  srgbToXyz(red, green, blue, xyz);
  return static_cast<int>(std::lround(255.0 * std::pow(std::min(1.0, xyz[1]), 1.0 / 2.2)));
}

// Each channel is rounded to a whole sRGB value before the gray is taken. Inks 64, 32, 16 with
// black 128 become 95, 111 and 119.
int referencePlainCmykGray(int cyan, int magenta, int yellow, int black) {
  const auto light = [&](int ink) { return static_cast<int>(std::lround(plainInk(ink, black))); };
  return referenceGray(light(cyan), light(magenta), light(yellow));
}

Bytes srgbProfile() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  // The ProfileCheck test compares this text, so the two must change together.
  describe(profile, "Test sRGB");
  return saveProfile(profile);
}

Bytes grayProfile(double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  // The profile holds its own copy of the curve, so the curve can go before the profile is saved.
  cmsFreeToneCurve(curve);
  describe(profile, "Test gray");
  return saveProfile(profile);
}

Bytes cmykProfile() {
  // A placeholder has no tags and no useful header, so class, colour spaces, table and white point
  // are all set by hand below.
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
  // 17 grid points for each of 4 inks make 83521 nodes with 3 Lab values each. Colours between the
  // nodes are interpolated, so the table only approximates the formula.
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, 17, 4, 3, nullptr);
  cmsStageSampleCLut16bit(table, samplePlainCmyk, nullptr, 0);
  // A version 4 table from device to PCS needs curves on both sides of its grid.
  cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
  // This also inserts at the beginning and so lands ahead of the table, giving curves, table,
  // curves. Null curves mean identity curves, which leave the sampled values alone.
  cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  // Only the direction from device to connection space is written, so the profile serves as a
  // source of colours and not as a destination.
  cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
  // cmsWriteTag stores a copy, so the pipeline is freed here together with the stages inserted
  // into it.
  cmsPipelineFree(pipeline);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  describe(profile, "Test CMYK");
  return saveProfile(profile);
}

Bytes tableRgbProfile() {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigInputClass);
  cmsSetColorSpace(profile, cmsSigRgbData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
  // Three channels allow a finer grid than CMYK: 33 points each make 35937 nodes. No matrix or
  // curve tags are written, so a reader has to use this table.
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, 33, 3, 3, nullptr);
  cmsStageSampleCLut16bit(table, sampleMixedRgb, nullptr, 0);
  cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
  cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
  cmsPipelineFree(pipeline);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  describe(profile, "Test table RGB");
  return saveProfile(profile);
}

Bytes deviceLinkProfile() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.0);
  // One curve serves all three channels, so it is freed once and not three times.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  // A device link has device values on both sides, here RGB to RGB, instead of ending in a
  // connection space.
  cmsHPROFILE profile = cmsCreateLinearizationDeviceLink(cmsSigRgbData, curves);
  cmsFreeToneCurve(curve);
  return saveProfile(profile);
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on every platform. The
// cast keeps the low 8 bits of each number.
Bytes randomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(count);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

// The put functions overwrite bytes in place, so the buffer must already reach past the field;
// bits above the field's width are dropped. The append functions grow the buffer first and then
// put into its new end.
void putU16le(Bytes& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void putU32le(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
void putU32be(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void appendU16le(Bytes& out, std::uint32_t v) {
  out.resize(out.size() + 2);
  putU16le(out, out.size() - 2, v);
}
void appendU32le(Bytes& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  putU32le(out, out.size() - 4, v);
}
void appendU32be(Bytes& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  putU32be(out, out.size() - 4, v);
}
void appendText(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

Bytes truncated(const Bytes& bytes, std::size_t size) {
  // A size beyond the end gives a full copy, so the range never passes the input.
  return Bytes(bytes.begin(),
               bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size())));
}

// --- BMP ---------------------------------------------------------------------------------------

Bytes buildBmp(const BmpFile& s) {
  // The 12-byte header stores width and height in 16 bits and has shorter palette entries. Any
  // other headerSize must be at least 16, because the fields up to offset 15 are written without a
  // check.
  const bool core = s.headerSize == 12;
  // Only these sizes have masks and a colour space at offsets 40 to 59. Other sizes give those
  // bytes another meaning, so they stay zero.
  const bool windows = s.headerSize == 40 || s.headerSize == 52 || s.headerSize == 56 ||
                       s.headerSize == 108 || s.headerSize == 124;
  Bytes info(s.headerSize, 0);
  putU32le(info, 0, s.headerSize);
  if (core) {
    putU16le(info, 4, static_cast<std::uint32_t>(s.width));
    putU16le(info, 6, static_cast<std::uint32_t>(s.height));
    putU16le(info, 8, 1);
    putU16le(info, 10, s.bitsPerPixel);
  } else {
    putU32le(info, 4, static_cast<std::uint32_t>(s.width));
    // The cast keeps the bits of a negative height, which is how BMP marks rows stored from the
    // top down.
    putU32le(info, 8, static_cast<std::uint32_t>(s.height));
    putU16le(info, 12, 1);
    putU16le(info, 14, s.bitsPerPixel);
    // From here a field is written only if the header is long enough to hold its last byte: offset
    // 16 plus 4 bytes needs 20.
    if (s.headerSize >= 20) putU32le(info, 16, s.compression);
    if (s.headerSize >= 24) putU32le(info, 20, static_cast<std::uint32_t>(s.pixels.size()));
    if (s.headerSize >= 36) putU32le(info, 32, s.colorsUsed);
    if (windows && s.headerSize >= 52) {
      for (std::size_t i = 0; i < 3; ++i) putU32le(info, 40 + i * 4, s.masks[i]);
    }
    if (windows && s.headerSize >= 56) putU32le(info, 52, s.masks[3]);
    if (windows && s.headerSize >= 108) putU32le(info, 56, s.colorSpaceType);
  }
  Bytes extra;
  // A 40-byte header has no room for masks, so they follow it: three for compression 3, four with
  // alpha for compression 6. Longer headers carry them inside.
  if (s.headerSize == 40 && (s.compression == 3 || s.compression == 6)) {
    for (std::size_t i = 0; i < (s.compression == 6 ? 4u : 3u); ++i) appendU32le(extra, s.masks[i]);
  }
  Bytes palette;
  for (const auto& c : s.palette) {
    // BMP stores blue first, so the red, green, blue entry is written backwards, with a fourth
    // zero byte unless the header is the 12-byte one.
    palette.push_back(c[2]);
    palette.push_back(c[1]);
    palette.push_back(c[0]);
    if (!core) palette.push_back(0);
  }
  // The 14 bytes are the file header. With a 40-byte header, no masks and two palette colours, the
  // pixels start at 14 + 40 + 8 = 62.
  const std::size_t natural = 14 + info.size() + extra.size() + palette.size();
  const std::size_t pixelOffset = s.pixelOffsetOverride != 0 ? s.pixelOffsetOverride : natural;
  // The spot where the profile gets appended below. The max covers an override that puts the
  // pixels before the natural offset. The header field counts from the info header, hence the 14
  // taken off.
  const std::size_t profileAt = std::max(natural, pixelOffset + s.pixels.size());
  if (s.headerSize >= 124) {
    putU32le(info, 112,
             s.profileOffsetOverride != 0 ? s.profileOffsetOverride
                                          : static_cast<std::uint32_t>(profileAt - 14));
    putU32le(info, 116, static_cast<std::uint32_t>(s.profile.size()));
  }
  Bytes out;
  appendText(out, "BM");
  appendU32le(out, 0);
  appendU32le(out, 0);
  appendU32le(out, static_cast<std::uint32_t>(pixelOffset));
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), extra.begin(), extra.end());
  out.insert(out.end(), palette.begin(), palette.end());
  // An offset past the natural one leaves a gap, filled with zeros here. An offset below it makes
  // the copy land on the headers or the palette.
  if (out.size() < pixelOffset + s.pixels.size()) out.resize(pixelOffset + s.pixels.size(), 0);
  std::copy(s.pixels.begin(), s.pixels.end(),
            out.begin() + static_cast<std::ptrdiff_t>(pixelOffset));
  out.insert(out.end(), s.profile.begin(), s.profile.end());
  // The size was written as 0 above and is filled in last, when the profile is included.
  putU32le(out, 2, static_cast<std::uint32_t>(out.size()));
  return out;
}

std::vector<std::uint8_t> bmpRows(const std::vector<Bytes>& rowsTopFirst, bool topDown) {
  Bytes out;
  for (std::size_t i = 0; i < rowsTopFirst.size(); ++i) {
    // Unless topDown is set, the last row comes first, the usual BMP order. Rows are padded to 4
    // bytes, so a 5-byte row gets 3 zeros; testing the total length works because each row starts
    // on a multiple of 4.
    const Bytes& row = rowsTopFirst[topDown ? i : rowsTopFirst.size() - 1 - i];
    out.insert(out.end(), row.begin(), row.end());
    while (out.size() % 4 != 0) out.push_back(0);
  }
  return out;
}

// --- PNG ---------------------------------------------------------------------------------------

namespace {

void appendToBytes(png_structp png, png_bytep data, std::size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}
// Given no flush function, libpng would install its own, which takes the io pointer for a FILE.
void flushNothing(png_structp) {}

bool writePng(const PngFile* s, Bytes* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, where setjmp then returns nonzero. Both structs
  // are released and the caller learns of the failure from false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, appendToBytes, flushNothing);
  png_set_IHDR(png, info, s->width, s->height, s->bitDepth, s->colorType,
               s->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (const auto& c : s->palette) palette.push_back(png_color{c[0], c[1], c[2]});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  // Palette alpha wins over a single transparent colour, as an image has only one tRNS chunk.
  if (!s->paletteAlpha.empty()) {
    png_set_tRNS(png, info, s->paletteAlpha.data(), static_cast<int>(s->paletteAlpha.size()),
                 nullptr);
  } else if (s->hasTransparent) {
    png_color_16 color{};
    // Gray images read the gray member and RGB images the other three, so the first value goes
    // into both gray and red.
    color.gray = s->transparent[0];
    color.red = s->transparent[0];
    color.green = s->transparent[1];
    color.blue = s->transparent[2];
    png_set_tRNS(png, info, nullptr, 0, &color);
  }
  // Palette and transparency have to be set by now, since this call writes the chunks that precede
  // the pixels.
  png_write_info(png, info);
  // Returns 7 for an interlaced image and 1 otherwise. Full rows are handed over in each pass, and
  // libpng picks the pixels that belong to it.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (const Bytes& row : s->rows) png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Bytes encodePng(const PngFile& file) {
  Bytes out;
  // Drops whatever was written before an error, so a failure gives an empty result and not half a
  // file.
  if (!writePng(&file, &out)) return {};
  return out;
}

Bytes insertPngChunk(const Bytes& png, const std::string& type, const Bytes& data, bool goodCrc) {
  Bytes chunk;
  appendU32be(chunk, static_cast<std::uint32_t>(data.size()));
  appendText(chunk, type);
  chunk.insert(chunk.end(), data.begin(), data.end());
  // The CRC covers type and data but not the length, so the first 4 bytes are skipped.
  std::uint32_t crc = crc32(chunk.data() + 4, chunk.size() - 4);
  if (!goodCrc) crc ^= 0x1234;
  appendU32be(chunk, crc);
  // The signature takes 8 bytes and IHDR 25 (length 4, type 4, data 13, CRC 4), so png must hold
  // at least 33. The new chunk lands before any palette or pixel data, where a colour profile has
  // to be.
  Bytes out(png.begin(), png.begin() + 33);  // signature and IHDR
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
}

Bytes pngWithSize(const Bytes& png, std::uint32_t width, std::uint32_t height) {
  Bytes out = png;
  putU32be(out, 16, width);
  putU32be(out, 20, height);
  // The CRC spans the type and the 13 data bytes from offset 12. Without a new one, a reader would
  // refuse the header for its checksum and never get to the false size. The pixel data stays as it
  // was.
  putU32be(out, 29, crc32(out.data() + 12, 17));
  return out;
}

Bytes iccpChunkData(const Bytes& profile) {
  Bytes out;
  appendText(out, "test");
  out.push_back(0);     // end of name
  out.push_back(0);     // compression method
  out.push_back(0x78);  // zlib header, stored blocks
  out.push_back(0x01);
  std::size_t at = 0;
  // A stored block holds at most 65535 bytes, so 70000 bytes become blocks of 65535 and 4465. The
  // loop runs at least once, because even an empty profile needs a final block.
  do {
    const std::size_t n = std::min<std::size_t>(65535, profile.size() - at);
    const bool last = at + n == profile.size();
    out.push_back(last ? 1 : 0);
    appendU16le(out, static_cast<std::uint32_t>(n));
    // Each stored block repeats its length with the bits inverted, and a decoder rejects the block
    // if the two disagree.
    appendU16le(out, static_cast<std::uint32_t>(~n & 0xFFFF));
    out.insert(out.end(), profile.begin() + static_cast<std::ptrdiff_t>(at),
               profile.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < profile.size());
  // The Adler-32 checksum that ends a zlib stream. It covers the uncompressed bytes and is stored
  // with the high byte first.
  std::uint32_t a = 1, b = 0;
  for (const std::uint8_t v : profile) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  appendU32be(out, (b << 16) | a);
  return out;
}

// --- JPEG --------------------------------------------------------------------------------------

Bytes encodeJpeg(const JpegFile& s) {
  jpeg_compress_struct c;
  jpeg_error_mgr errors;
  // The standard handler ends the process on a fatal error, so there is no failure to return to
  // the caller.
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(s.width);
  c.image_height = static_cast<JDIMENSION>(s.height);
  c.input_components = s.components;
  c.in_color_space = s.components == 1 ? JCS_GRAYSCALE : s.components == 3 ? JCS_RGB : JCS_CMYK;
  // The defaults depend on the input colour space, so that has to be set first.
  jpeg_set_defaults(&c);
  if (s.components == 4) {
    jpeg_set_colorspace(&c, s.ycck ? JCS_YCCK : JCS_CMYK);
    // Comes after jpeg_set_colorspace, which turns the Adobe marker on for both four-component
    // spaces and would undo this choice.
    c.write_Adobe_marker = s.adobeMarker ? TRUE : FALSE;
  }
  jpeg_set_quality(&c, s.quality, TRUE);
  // The scan script depends on the components and colour space, so it is made once those are
  // settled.
  if (s.progressive) jpeg_simple_progression(&c);
  if (s.arithmetic) c.arith_code = TRUE;
  jpeg_start_compress(&c, TRUE);
  // Markers belong between jpeg_start_compress and the first scanline; libjpeg refuses them at
  // other times.
  if (!s.iccProfile.empty()) {
    jpeg_write_icc_profile(&c, s.iccProfile.data(), static_cast<unsigned>(s.iccProfile.size()));
  }
  for (const Bytes& marker : s.rawApp2) {
    jpeg_write_marker(&c, JPEG_APP0 + 2, marker.data(), static_cast<unsigned>(marker.size()));
  }
  const std::size_t stride = static_cast<std::size_t>(s.width * s.components);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(s.samples.data() + c.next_scanline * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // libjpeg allocated the buffer and leaves it to the caller, so it is copied first and then
  // freed. Its address and size are final only after jpeg_finish_compress.
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

Bytes jpegWithSize(const Bytes& jpeg, std::uint16_t width, std::uint16_t height) {
  Bytes out = jpeg;
  // Walks the segments after the 2-byte start marker. The stored length counts its own two bytes
  // but not the marker, so the next segment is 2 + length further on. If no frame header turns up,
  // the copy is returned unchanged.
  for (std::size_t at = 2; at + 9 < out.size();) {
    if (out[at] != 0xFF) break;
    const int marker = out[at + 1];
    const std::size_t length = static_cast<std::size_t>(out[at + 2] << 8 | out[at + 3]);
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA) {
      // In a frame header the height comes before the width, after marker, length and one
      // precision byte, which puts it at offset 5.
      out[at + 5] = static_cast<std::uint8_t>(height >> 8);
      out[at + 6] = static_cast<std::uint8_t>(height);
      out[at + 7] = static_cast<std::uint8_t>(width >> 8);
      out[at + 8] = static_cast<std::uint8_t>(width);
      break;
    }
    at += 2 + length;
  }
  return out;
}

// --- TIFF --------------------------------------------------------------------------------------

bool writeTiff(const std::string& path, const TiffFile& s) {
  TIFF* tiff = TIFFOpen(path.c_str(), s.bigEndian ? "wb" : "wl");
  if (tiff == nullptr) return false;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, s.samplesPerPixel);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, s.bitsPerSample);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, s.compression);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
               s.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (s.extraSample != 0) {
    std::uint16_t kind = s.extraSample;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  if (!s.colormap.empty()) {
    // The caller gives one triple per colour, but libtiff wants a separate array for each channel,
    // with as many entries as the sample depth can index.
    std::vector<std::uint16_t> r, g, b;
    for (const auto& c : s.colormap) {
      r.push_back(c[0]);
      g.push_back(c[1]);
      b.push_back(c[2]);
    }
    TIFFSetField(tiff, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  if (!s.iccProfile.empty()) {
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(s.iccProfile.size()),
                 s.iccProfile.data());
  }
  const std::size_t bitsPerPixel = std::size_t{s.samplesPerPixel} * s.bitsPerSample;
  // Rows in samples start on whole bytes, so the bit count is rounded up: 10 pixels of 1 bit take
  // 2 bytes.
  const std::size_t rowBytes = (s.width * bitsPerPixel + 7) / 8;
  bool ok = true;
  if (s.tiled) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
    const std::size_t tileRow = 16 * bitsPerPixel / 8;
    for (std::uint32_t top = 0; top < s.height; top += 16) {
      for (std::uint32_t left = 0; left < s.width; left += 16) {
        // Tiles are written at full size even at the right and bottom edges. With width 20 the
        // second tile copies 4 columns and keeps zeros in the other 12.
        Bytes tile(16 * tileRow, 0);
        for (std::uint32_t r = 0; r < 16 && top + r < s.height; ++r) {
          const std::size_t columns = std::min<std::uint32_t>(16, s.width - left);
          std::memcpy(tile.data() + r * tileRow,
                      s.samples.data() + (top + r) * rowBytes + left * bitsPerPixel / 8,
                      columns * bitsPerPixel / 8);
        }
        // The first failure keeps ok false and skips the remaining writes; the file is still
        // closed at the end.
        ok = ok && TIFFWriteTile(tiff, tile.data(), left, top, 0, 0) >= 0;
      }
    }
  } else if (s.separatePlanes) {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
    // One byte per sample, so this branch expects 8-bit samples. They arrive interleaved and are
    // pulled apart, one whole plane after another.
    Bytes plane(s.width);
    for (std::uint16_t sample = 0; sample < s.samplesPerPixel; ++sample) {
      for (std::uint32_t y = 0; y < s.height; ++y) {
        for (std::uint32_t x = 0; x < s.width; ++x) {
          plane[x] = s.samples[(y * s.width + x) * s.samplesPerPixel + sample];
        }
        ok = ok && TIFFWriteScanline(tiff, plane.data(), y, sample) >= 0;
      }
    }
  } else {
    // Two rows per strip make an image taller than 2 rows span several strips.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2);
    for (std::uint32_t y = 0; y < s.height; ++y) {
      // Each row is copied because TIFFWriteScanline takes a non-const buffer and may change it,
      // for instance when swapping bytes, while s is const.
      Bytes row(s.samples.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                s.samples.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes));
      ok = ok && TIFFWriteScanline(tiff, row.data(), y, 0) >= 0;
    }
  }
  TIFFClose(tiff);
  return ok;
}

// --- GIF ---------------------------------------------------------------------------------------

namespace {

int appendGifBytes(GifFileType* gif, const GifByteType* data, int size) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + size);
  // giflib treats any count other than size as a failed write.
  return size;
}

}  // namespace

Bytes encodeGif(const GifFile& s) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, appendGifBytes, &error);
  if (gif == nullptr) return {};
  // Selects GIF89a, the version that defines the graphics control extension used for transparency.
  EGifSetGifVersion(gif, true);
  std::vector<GifColorType> colors;
  for (const auto& c : s.colors) colors.push_back(GifColorType{c[0], c[1], c[2]});
  // The number of colours must be a power of two, or giflib returns null instead of a map.
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
  EGifPutScreenDesc(gif, s.screenWidth, s.screenHeight, 8, 0, map);
  // A negative index means no transparency. The extension applies to the image that follows, so it
  // comes before the image descriptor.
  if (s.transparentIndex >= 0) {
    GraphicsControlBlock control{};
    control.TransparentColor = s.transparentIndex;
    GifByteType block[4];
    const std::size_t n = EGifGCBToExtension(&control, block);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), block);
  }
  EGifPutImageDesc(gif, s.left, s.top, s.width, s.height, s.interlaced, nullptr);
  // giflib stores lines in the order it gets them, so interlacing is done here. For height 10 the
  // order is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
  std::vector<int> order;
  if (s.interlaced) {
    const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p) {
      for (int r = start[p]; r < s.height; r += step[p]) order.push_back(r);
    }
  } else {
    for (int r = 0; r < s.height; ++r) order.push_back(r);
  }
  Bytes line(static_cast<std::size_t>(s.width));
  for (const int r : order) {
    // EGifPutLine may mask the pixels in place, so it gets a copy and not the caller's data.
    std::memcpy(line.data(), s.indexes.data() + static_cast<std::size_t>(r * s.width), line.size());
    EGifPutLine(gif, line.data(), s.width);
  }
  // The second frame covers the whole screen with index 0, so a reader that goes past the first
  // frame gives a different picture.
  if (s.secondFrame) {
    EGifPutImageDesc(gif, 0, 0, s.screenWidth, s.screenHeight, false, nullptr);
    Bytes zeros(static_cast<std::size_t>(s.screenWidth), 0);
    for (int r = 0; r < s.screenHeight; ++r) EGifPutLine(gif, zeros.data(), s.screenWidth);
  }
  // Writes the trailer and frees gif, so out is complete only now. The map is freed separately
  // because giflib works on its own copy.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// --- WebP --------------------------------------------------------------------------------------

Bytes encodeWebp(int width, int height, const Bytes& rgba, bool alpha, bool lossless) {
  std::uint8_t* output = nullptr;
  std::size_t size = 0;
  if (alpha) {
    size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &output)
                    : WebPEncodeRGBA(rgba.data(), width, height, width * 4, 95, &output);
  } else {
    Bytes rgb;
    // Without alpha the fourth byte of each pixel is dropped, as the RGB encoders expect 3 bytes
    // per pixel.
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
    size = lossless ? WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &output)
                    : WebPEncodeRGB(rgb.data(), width, height, width * 3, 95, &output);
  }
  // A failed encode reports size 0, which gives an empty result. The encoder allocated output, so
  // it goes back through WebPFree after the copy.
  Bytes out(output, output + size);
  WebPFree(output);
  return out;
}

Bytes webpWithProfile(const Bytes& simple, int width, int height, bool alpha, const Bytes& profile,
                      std::uint32_t declaredSizeExtra) {
  Bytes out;
  appendText(out, "RIFF");
  appendU32le(out, 0);
  appendText(out, "WEBP");
  appendText(out, "VP8X");
  // The 10 bytes are one of flags, three reserved, and 3 each for width and height.
  appendU32le(out, 10);
  out.push_back(static_cast<std::uint8_t>(0x20 | (alpha ? 0x10 : 0)));
  out.insert(out.end(), 3, 0);
  const auto put24 = [&](int v) {
    for (int i = 0; i < 3; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // The canvas size is stored minus one in 24 bits, low byte first, so a width of 1 is written as
  // 0.
  put24(width - 1);
  put24(height - 1);
  appendText(out, "ICCP");
  // A nonzero declaredSizeExtra makes the chunk claim more bytes than the profile has, which gives
  // tests a false length.
  appendU32le(out, static_cast<std::uint32_t>(profile.size()) + declaredSizeExtra);
  out.insert(out.end(), profile.begin(), profile.end());
  // RIFF chunks are padded to an even length, and the padding is not counted in the chunk's size.
  if (profile.size() % 2 != 0) out.push_back(0);
  // The simple file's chunks (VP8 or VP8L) follow; a VP8X file from the encoder is not expected.
  out.insert(out.end(), simple.begin() + 12, simple.end());
  // The RIFF size leaves out its own tag and length field, hence the 8. It reflects the real bytes
  // even if the profile chunk declares too many.
  putU32le(out, 4, static_cast<std::uint32_t>(out.size() - 8));
  return out;
}

}  // namespace wm::test
