// Writes the seed inputs of the picture and profile fuzz targets: small valid pictures of every
// format and header variant the readers know, a few damaged ones, and colour profiles. Built on
// demand (target make-fuzz-picture-seeds in a test build) and run as
//   make-fuzz-picture-seeds <repository>/fuzz/corpus
// Each seed is written to the corpus of its format and to the corpus of the `picture` target.
#include <lcms2.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "picture_import/fixtures.h"

namespace {

using wm::test::Bytes;
namespace fs = std::filesystem;

// Set once by main before the first seed function runs; write() builds each path from it.
fs::path corpus;

// Stores one seed as corpus/target/seed-name, replacing a file left by an earlier run. Empty bytes
// mean that a builder failed (saved() returns empty bytes then), so the run ends with status 1
// instead of leaving an empty seed.
void write(const std::string& target, const std::string& name, const Bytes& bytes) {
  if (bytes.empty()) {
    std::fprintf(stderr, "seed %s/%s came out empty\n", target.c_str(), name.c_str());
    std::exit(1);
  }
  // An ofstream does not create missing folders, so the target's folder has to exist before the
  // file is opened.
  fs::create_directories(corpus / target);
  std::ofstream out(corpus / target / ("seed-" + name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The format goes into the second name because formats share seed names: "truncated" exists for
// png and jpeg, which become picture/seed-png-truncated and picture/seed-jpeg-truncated.
void picture(const std::string& format, const std::string& name, const Bytes& bytes) {
  write(format, name, bytes);
  write("picture", format + "-" + name, bytes);
}

// A small pattern of `channels` samples per pixel that every channel varies across.
Bytes pattern(int width, int height, int channels) {
  Bytes out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Samples are interleaved, row by row from the top, and wrap at 256. With three channels,
        // pixel (0,0) is 0, 71, 142 and pixel (4,2) ends in 212 + 194 + 142 = 548, stored as 36.
        out.push_back(static_cast<std::uint8_t>((x * 53 + y * 97 + c * 71) & 0xFF));
      }
    }
  }
  return out;
}

// Packs `values` at `bits` per sample, most significant first (16 bits big-endian).
Bytes pack(const std::vector<int>& values, int bits) {
  Bytes out;
  if (bits == 16) {
    for (const int v : values) {
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
  }
  // Rounds up to whole bytes and leaves the unused low bits of the last one zero: five 4-bit
  // values take (20 + 7) / 8 = 3 bytes.
  out.assign((values.size() * static_cast<std::size_t>(bits) + 7) / 8, 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::size_t bit = i * static_cast<std::size_t>(bits);
    // Holds only for 1, 2, 4 and 8 bits, which divide a byte evenly, so no value crosses into the
    // next one. For the second 2-bit value, bit is 2 and the shift is 8 - 2 - 2 = 4.
    const int shift = 8 - bits - static_cast<int>(bit % 8);
    // The mask keeps a value that is too large from spilling into its neighbours, and the OR keeps
    // the values already packed into this byte.
    out[bit / 8] =
        static_cast<std::uint8_t>(out[bit / 8] | ((values[i] & ((1 << bits) - 1)) << shift));
  }
  return out;
}

// --- Profiles ----------------------------------------------------------------------------------

Bytes saved(cmsHPROFILE profile) {
  // Takes ownership of the profile and closes it on every path, so callers must not use the handle
  // again. The first save, with no buffer, only reports the size, and the second fills the buffer.
  // A null profile or a failed first save gives empty bytes, which write() turns into an error
  // exit.
  cmsUInt32Number size = 0;
  Bytes out;
  if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    out.resize(size);
    cmsSaveProfileToMem(profile, out.data(), &size);
  }
  if (profile != nullptr) cmsCloseProfile(profile);
  return out;
}

// Called by Little CMS for each grid node with four inks from 0 to 65535, and gives 16-bit Lab.
// Cyan, magenta and yellow each take away a third of the light, and black scales what is left.
// Full cyan alone gives a lightness of 65535 - 21845 = 43690.
cmsInt32Number inkToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  const double light =
      (65535.0 - in[0] / 3.0 - in[1] / 3.0 - in[2] / 3.0) * (65535.0 - in[3]) / 65535.0;
  // Casting a negative double to an unsigned type is undefined, hence the clamp at zero.
  out[0] = static_cast<cmsUInt16Number>(light < 0 ? 0 : light);
  // 0x8080 is the neutral point, so equal cyan, magenta and yellow cancel out to gray. The shift
  // limits each ink to 1023, which keeps both colour channels between 31873 and 33919, far from
  // wrapping.
  out[1] = static_cast<cmsUInt16Number>(0x8080 + (in[1] >> 6) - (in[0] >> 6));
  out[2] = static_cast<cmsUInt16Number>(0x8080 + (in[2] >> 6) - (in[1] >> 6));
  // Returning FALSE would stop the sampling before the table is full.
  return TRUE;
}

// A CMYK output profile with a 3-point grid: small enough to keep in a corpus. Version 2 files
// store the table as lut16, version 4 files as lutAtoB.
Bytes smallCmykProfile(double version) {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  // Has to come before the tags are written: cmsWriteTag picks the stored form of the table from
  // the version the profile has at that moment.
  cmsSetProfileVersion(profile, version);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
  // Three points on each of four ink axes make 81 nodes, so the table has 243 16-bit values.
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, 3, 4, 3, nullptr);
  cmsStageSampleCLut16bit(table, inkToLab, nullptr, 0);
  cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
  // Inserted at the beginning after the table was, so it ends up in front of it. The result is
  // curves, table, curves, a sequence that both stored forms can hold. Null curves stand for
  // identity curves.
  cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
  // The written tag is a copy, so the pipeline can go now. It owns the stages inserted into it and
  // frees them too.
  cmsPipelineFree(pipeline);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  return saved(profile);
}

Bytes parametricGrayProfile() {
  // Little CMS type 4 takes gamma, a, b, c, d: (a*x + b)^gamma from x = d upwards and c*x below.
  // An input of 1 gives (1/1.055 + 0.055/1.055)^2.4 = 1, so white stays white.
  const cmsFloat64Number parameters[] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return saved(profile);
}

Bytes tabulatedRgbProfile(double version) {
  cmsUInt16Number values[9];
  // A square curve that ends just inside 16 bits: 8 * 8 * 1023 = 65472. A tenth point would give
  // 82863 and wrap.
  for (int i = 0; i < 9; ++i) values[i] = static_cast<cmsUInt16Number>(i * i * 1023);
  cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, 9, values);
  // All three channels share one curve object, so it is freed once, after the profile has taken
  // its copies.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsHPROFILE profile = cmsCreateRGBProfile(cmsD50_xyY(), &primaries, curves);
  cmsFreeToneCurve(curve);
  cmsSetProfileVersion(profile, version);
  return saved(profile);
}

// These seeds go to the profile corpus alone, because they are bare profiles and not pictures. The
// version 4 CMYK profile comes from the caller; the version 2 one is made here.
void profileSeeds(const Bytes& cmyk) {
  write("profile", "srgb", wm::test::srgbProfile());
  write("profile", "gray-2.2", wm::test::grayProfile(2.2));
  write("profile", "gray-parametric", parametricGrayProfile());
  write("profile", "rgb-tabulated-v2", tabulatedRgbProfile(2.1));
  write("profile", "rgb-tabulated-v4", tabulatedRgbProfile(4.3));
  write("profile", "cmyk-v4", cmyk);
  write("profile", "cmyk-v2", smallCmykProfile(2.1));
  // Lab and XYZ are connection spaces, not gray, RGB or CMYK device colours, so these well-formed
  // profiles give the check something other than the three spaces it can pass on to a conversion.
  write("profile", "lab-v4", saved(cmsCreateLab4Profile(nullptr)));
  write("profile", "lab-v2", saved(cmsCreateLab2Profile(nullptr)));
  write("profile", "xyz", saved(cmsCreateXYZProfile()));
  write("profile", "abstract",
        saved(cmsCreateBCHSWabstractProfile(3, 1.1, 0.9, 5, 1.2, 5000, 6000)));
  write("profile", "device-link", wm::test::deviceLinkProfile());
  write("profile", "random", wm::test::randomBytes(300, 7));
}

// --- BMP ---------------------------------------------------------------------------------------

void bmpSeeds() {
  using wm::test::BmpFile;
  // BMP pads each row to a multiple of four bytes. Five pixels make that matter: 15 bytes at 24
  // bits need one more, and 10 bytes at 16 bits need two.
  const int w = 5, h = 3;
  const auto rgbRows = [&](int bytesPerPixel) {
    std::vector<Bytes> rows;
    const Bytes all = pattern(w, h, bytesPerPixel);
    for (int y = 0; y < h; ++y) {
      // Cuts the pattern into rows, top row first. At three bytes per pixel, row 1 is bytes 15 up
      // to 30.
      rows.emplace_back(all.begin() + y * w * bytesPerPixel,
                        all.begin() + (y + 1) * w * bytesPerPixel);
    }
    return rows;
  };
  // A BMP reader tells the header variants apart by this size field alone, so the same picture is
  // written once with each size.
  for (const std::uint32_t header : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
    BmpFile bmp;
    bmp.headerSize = header;
    bmp.width = w;
    bmp.height = h;
    bmp.pixels = wm::test::bmpRows(rgbRows(3), false);
    picture("bmp", "rgb24-header" + std::to_string(header), wm::test::buildBmp(bmp));
  }
  {
    BmpFile bmp;
    bmp.width = w;
    // A negative height says that the rows are stored from the top down, so the flag passed to
    // bmpRows has to change together with the sign.
    bmp.height = -h;
    bmp.pixels = wm::test::bmpRows(rgbRows(3), true);
    picture("bmp", "rgb24-top-down", wm::test::buildBmp(bmp));
  }
  for (const int bits : {1, 2, 4, 8}) {
    for (const std::uint32_t header : {12u, 40u}) {
      BmpFile bmp;
      bmp.headerSize = header;
      bmp.width = w;
      bmp.height = h;
      bmp.bitsPerPixel = static_cast<std::uint16_t>(bits);
      // One bit can only index two colours; four colours fit every other depth. The indexes below
      // are taken modulo this count, so none points past the palette.
      const int colors = bits == 1 ? 2 : 4;
      for (int i = 0; i < colors; ++i) {
        bmp.palette.push_back({static_cast<std::uint8_t>(i * 80),
                               static_cast<std::uint8_t>(255 - i * 60),
                               static_cast<std::uint8_t>(i * 30)});
      }
      // In a 40-byte header, a count of zero would mean a full palette of 2^bits entries, and
      // pixel data would be read as colours.
      bmp.colorsUsed = static_cast<std::uint32_t>(colors);
      std::vector<Bytes> rows;
      for (int y = 0; y < h; ++y) {
        std::vector<int> indexes;
        for (int x = 0; x < w; ++x) indexes.push_back((x + y) % colors);
        // At 2 bits, row 1 has the indexes 1, 2, 3, 0, 1, which pack into 0x6C and 0x40.
        rows.push_back(pack(indexes, bits));
      }
      bmp.pixels = wm::test::bmpRows(rows, false);
      picture("bmp", "palette" + std::to_string(bits) + "-header" + std::to_string(header),
              wm::test::buildBmp(bmp));
    }
  }
  {
    BmpFile bmp;  // 16 bits, default 5-5-5
    bmp.width = w;
    bmp.height = h;
    bmp.bitsPerPixel = 16;
    bmp.pixels = wm::test::bmpRows(rgbRows(2), false);
    picture("bmp", "rgb16-555", wm::test::buildBmp(bmp));
    // The object is reused, so every field not set again carries over. The same pixel bytes are
    // now split by the masks into 5, 6 and 5 bits instead of the default layout.
    bmp.compression = 3;  // bit fields 5-6-5
    bmp.masks = {0xF800, 0x07E0, 0x001F, 0};
    picture("bmp", "rgb16-565-bitfields", wm::test::buildBmp(bmp));
    bmp.headerSize = 108;
    picture("bmp", "rgb16-565-header108", wm::test::buildBmp(bmp));
  }
  {
    BmpFile bmp;
    bmp.width = w;
    bmp.height = h;
    bmp.bitsPerPixel = 32;
    bmp.pixels = wm::test::bmpRows(rgbRows(4), false);
    picture("bmp", "rgb32", wm::test::buildBmp(bmp));
    bmp.compression = 6;  // alpha bit fields
    bmp.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    picture("bmp", "rgba32-alphabitfields", wm::test::buildBmp(bmp));
    bmp.headerSize = 124;
    // Back to plain bit fields: a 124-byte header has an alpha mask field of its own, so the alpha
    // variant of the compression is not needed to announce it.
    bmp.compression = 3;
    picture("bmp", "rgba32-header124", wm::test::buildBmp(bmp));
  }
  {
    // RLE8: a run, literal pixels, end of line, a delta, end of picture.
    BmpFile bmp;
    bmp.width = 6;
    bmp.height = 3;
    bmp.bitsPerPixel = 8;
    bmp.compression = 1;
    bmp.palette = {{255, 255, 255}, {0, 0, 0}, {200, 30, 30}};
    bmp.colorsUsed = 3;
    // Each row accounts for 6 pixels: 3 + 3, then 2 skipped + 4, then 6. A literal block needs at
    // least three pixels, because the counts 0, 1 and 2 after a zero byte are the end-of-line,
    // end-of-picture and delta codes.
    bmp.pixels = {3, 1, 0, 3, 2, 0, 1, 0, 0, 0,  // run, literal pixels (padded), end of line
                  0, 2, 2, 0, 4, 2, 0, 0,        // delta two to the right, run, end of line
                  6, 1, 0, 1};                   // run, end of picture
    picture("bmp", "rle8", wm::test::buildBmp(bmp));
    bmp.bitsPerPixel = 4;
    bmp.compression = 2;
    // Here counts are in pixels, two to a byte: 6, 0x12 draws 1, 2, 1, 2, 1, 2. The rows again add
    // up to 6: 6, then 4 + 2, then 3 skipped + 3. No index exceeds 2, the last palette entry.
    bmp.pixels = {6, 0x12, 0,    0,  // run of two alternating colours, end of line
                  0, 4,    0x21, 0x02, 2, 0x11, 0, 0,   // literal pixels, run, end of line
                  0, 2,    3,    0,    3, 0x22, 0, 1};  // delta, run, end of picture
    picture("bmp", "rle4", wm::test::buildBmp(bmp));
  }
  {
    BmpFile bmp;
    bmp.headerSize = 124;
    bmp.width = w;
    bmp.height = h;
    bmp.pixels = wm::test::bmpRows(rgbRows(3), false);
    bmp.colorSpaceType = 0x4D424544;  // 'MBED'
    bmp.profile = wm::test::srgbProfile();
    picture("bmp", "embedded-profile", wm::test::buildBmp(bmp));
    bmp.colorSpaceType = 0x4C494E4B;  // 'LINK'
    const std::string name = "/no/such/profile.icc";
    bmp.profile = Bytes(name.begin(), name.end());
    // A linked profile is the zero-terminated path of a file, stored where an embedded one has the
    // profile's own bytes.
    bmp.profile.push_back(0);
    picture("bmp", "linked-profile", wm::test::buildBmp(bmp));
  }
}

// --- PNG ---------------------------------------------------------------------------------------

void pngSeeds() {
  using wm::test::PngFile;
  const int w = 5, h = 4;
  const auto pngFile = [&](int colorType, int depth, bool interlaced) {
    PngFile s;
    s.width = w;
    s.height = h;
    s.colorType = colorType;
    s.bitDepth = depth;
    s.interlaced = interlaced;
    const int channels = colorType == 0 || colorType == 3 ? 1
                         : colorType == 4                 ? 2
                         : colorType == 2                 ? 3
                                                          : 4;
    // The largest sample value. For palette pictures it is the last palette index, 3, or 1 at one
    // bit, and has to match the palette sizes set below; otherwise it is the full range of the
    // depth.
    const int top = colorType == 3 ? (depth == 1 ? 1 : 3) : (1 << depth) - 1;
    for (int y = 0; y < h; ++y) {
      std::vector<int> values;
      for (int x = 0; x < w; ++x) {
        for (int c = 0; c < channels; ++c)
          values.push_back((x * 7 + y * 3 + c * 5) * 977 % (top + 1));
      }
      s.rows.push_back(pack(values, depth));
    }
    if (colorType == 3) s.palette = {{255, 255, 255}, {0, 0, 255}, {20, 200, 20}, {90, 90, 90}};
    if (colorType == 3 && depth == 1) s.palette.resize(2);
    return s;
  };
  for (const int depth : {1, 2, 4, 8, 16})
    picture("png", "gray" + std::to_string(depth), wm::test::encodePng(pngFile(0, depth, false)));
  for (const int depth : {1, 2, 4, 8})
    picture("png", "palette" + std::to_string(depth),
            wm::test::encodePng(pngFile(3, depth, false)));
  // PNG allows these three colour types only at 8 and 16 bits; the smaller depths are for gray and
  // palette pictures.
  for (const int depth : {8, 16}) {
    picture("png", "rgb" + std::to_string(depth), wm::test::encodePng(pngFile(2, depth, false)));
    picture("png", "gray-alpha" + std::to_string(depth),
            wm::test::encodePng(pngFile(4, depth, false)));
    picture("png", "rgba" + std::to_string(depth), wm::test::encodePng(pngFile(6, depth, false)));
  }
  // At 5 by 4 pixels the third interlace pass, which starts at row 4, is empty, and the second,
  // which starts at column 4, is one pixel wide.
  picture("png", "rgb8-interlaced", wm::test::encodePng(pngFile(2, 8, true)));
  picture("png", "gray2-interlaced", wm::test::encodePng(pngFile(0, 2, true)));
  {
    PngFile s = pngFile(3, 8, false);
    // Shorter than the four-colour palette on purpose: PNG treats the entries without an alpha
    // value as opaque.
    s.paletteAlpha = {0, 100};
    picture("png", "palette-trns", wm::test::encodePng(s));
    PngFile g = pngFile(0, 4, false);
    g.hasTransparent = true;
    // A gray picture uses only the first value. It does occur: the first pixel of row 1 is 3 * 977
    // % 16 = 3.
    g.transparent = {3, 0, 0};
    picture("png", "gray-trns", wm::test::encodePng(g));
    PngFile c = pngFile(2, 16, false);
    c.hasTransparent = true;
    // A valid key that matches no pixel here, since the largest red sample is (28 + 9) * 977 =
    // 36149.
    c.transparent = {65535, 0, 0};
    picture("png", "rgb16-trns", wm::test::encodePng(c));
  }
  const Bytes rgb = wm::test::encodePng(pngFile(2, 8, false));
  picture("png", "iccp-srgb",
          wm::test::insertPngChunk(rgb, "iCCP", wm::test::iccpChunkData(wm::test::srgbProfile())));
  picture("png", "iccp-gray",
          wm::test::insertPngChunk(wm::test::encodePng(pngFile(0, 8, false)), "iCCP",
                                   wm::test::iccpChunkData(wm::test::grayProfile(2.2))));
  // The closing IEND chunk takes 12 bytes, so dropping 20 also cuts into the chunk before it.
  picture("png", "truncated", wm::test::truncated(rgb, rgb.size() - 20));
}

// --- JPEG --------------------------------------------------------------------------------------

void jpegSeeds() {
  using wm::test::JpegFile;
  const auto jpegFile = [](int components) {
    JpegFile s;
    // Neither 12 nor 9 is a multiple of the 8-pixel JPEG block, so the blocks at the right and
    // bottom edges are partly filled.
    s.width = 12;
    s.height = 9;
    s.components = components;
    s.quality = 70;
    s.samples = pattern(s.width, s.height, components);
    return s;
  };
  picture("jpeg", "gray", wm::test::encodeJpeg(jpegFile(1)));
  picture("jpeg", "rgb", wm::test::encodeJpeg(jpegFile(3)));
  picture("jpeg", "cmyk-adobe", wm::test::encodeJpeg(jpegFile(4)));
  JpegFile plain = jpegFile(4);
  plain.adobeMarker = false;
  picture("jpeg", "cmyk-no-adobe", wm::test::encodeJpeg(plain));
  JpegFile ycck = jpegFile(4);
  ycck.ycck = true;
  picture("jpeg", "ycck", wm::test::encodeJpeg(ycck));
  JpegFile progressive = jpegFile(3);
  progressive.progressive = true;
  picture("jpeg", "progressive", wm::test::encodeJpeg(progressive));
  JpegFile arithmetic = jpegFile(3);
  arithmetic.arithmetic = true;
  picture("jpeg", "arithmetic", wm::test::encodeJpeg(arithmetic));
  JpegFile icc = jpegFile(3);
  icc.iccProfile = wm::test::srgbProfile();
  picture("jpeg", "icc-srgb", wm::test::encodeJpeg(icc));
  JpegFile split = jpegFile(1);
  // An ICC profile in two APP2 markers: "ICC_PROFILE\0", sequence number, count, then the bytes.
  const Bytes gray = wm::test::grayProfile(1.8);
  // The explicit length takes in the zero byte after the 11 letters, which is part of the
  // signature; without it the string would stop short.
  const std::string tag("ICC_PROFILE", 12);
  for (int part = 0; part < 2; ++part) {
    Bytes marker(tag.begin(), tag.end());
    // Sequence numbers in ICC markers start at 1, not 0.
    marker.push_back(static_cast<std::uint8_t>(part + 1));
    marker.push_back(2);
    // Rounds down, and the second part runs to the end, so it gets the extra byte of an odd size:
    // 401 bytes split into 200 and 201.
    const std::size_t half = gray.size() / 2;
    marker.insert(marker.end(), gray.begin() + (part == 0 ? 0 : static_cast<std::ptrdiff_t>(half)),
                  part == 0 ? gray.begin() + static_cast<std::ptrdiff_t>(half) : gray.end());
    split.rawApp2.push_back(marker);
  }
  picture("jpeg", "icc-gray-split", wm::test::encodeJpeg(split));
  JpegFile cmykIcc = jpegFile(4);
  cmykIcc.iccProfile = smallCmykProfile(2.1);
  picture("jpeg", "cmyk-icc", wm::test::encodeJpeg(cmykIcc));
  const Bytes rgb = wm::test::encodeJpeg(jpegFile(3));
  picture("jpeg", "truncated", wm::test::truncated(rgb, rgb.size() - 40));
}

// --- TIFF --------------------------------------------------------------------------------------

void tiffSeeds() {
  using wm::test::TiffFile;
  // libtiff writes to a path: a private folder of our own, removed afterwards.
  std::string folderName = (fs::temp_directory_path() / "wm-fuzz-seeds-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the string has to be writable and its final
  // name can only be read after this call.
  if (mkdtemp(folderName.data()) == nullptr) std::exit(1);
  const fs::path folder = folderName;
  const std::string path = (folder / "seed.tif").string();
  // Every seed goes through the same path: the file is read back into the corpus before the next
  // call overwrites it.
  const auto emit = [&](const std::string& name, const TiffFile& tiffFile) {
    if (!wm::test::writeTiff(path, tiffFile)) {
      std::fprintf(stderr, "cannot write TIFF seed %s\n", name.c_str());
      std::exit(1);
    }
    std::ifstream in(path, std::ios::binary);
    picture("tiff", name, Bytes(std::istreambuf_iterator<char>(in), {}));
  };
  const auto tiffFile = [](std::uint16_t photometric, std::uint16_t samples,
                           std::uint16_t bits = 8) {
    TiffFile s;
    // TIFF tile sides are multiples of 16, so 18 by 17 pixels never fill a whole number of tiles
    // and the edge tiles carry padding.
    s.width = 18;
    s.height = 17;
    s.photometric = photometric;
    s.samplesPerPixel = samples;
    s.bitsPerSample = bits;
    // Rows are rounded up to whole bytes: 18 one-bit pixels take 3 bytes, 18 RGB pixels take 54.
    // The pattern is then made as plain bytes, whatever the sample depth.
    const std::size_t rowBytes = (s.width * samples * bits + 7) / 8;
    s.samples = pattern(static_cast<int>(rowBytes), static_cast<int>(s.height), 1);
    return s;
  };
  emit("rgb-strips", tiffFile(2, 3));
  TiffFile tiles = tiffFile(2, 3);
  tiles.tiled = true;
  emit("rgb-tiles", tiles);
  TiffFile planes = tiffFile(2, 3);
  planes.separatePlanes = true;
  emit("rgb-planes", planes);
  TiffFile lzw = tiffFile(2, 3);
  lzw.compression = 5;
  emit("rgb-lzw", lzw);
  TiffFile deflate = tiffFile(2, 3);
  deflate.compression = 8;
  deflate.bigEndian = true;
  emit("rgb-deflate-big-endian", deflate);
  TiffFile packbits = tiffFile(1, 1);
  packbits.compression = 32773;
  emit("gray-packbits", packbits);
  emit("gray-min-is-white", tiffFile(0, 1));
  emit("gray1", tiffFile(1, 1, 1));
  emit("gray16", tiffFile(1, 1, 16));
  TiffFile palette = tiffFile(3, 1, 4);
  // Four bits need all 16 entries. The steps stay inside 16 bits: the last entry is 60000, 5535,
  // 15000.
  for (int i = 0; i < 16; ++i) {
    palette.colormap.push_back({static_cast<std::uint16_t>(i * 4000),
                                static_cast<std::uint16_t>(65535 - i * 4000),
                                static_cast<std::uint16_t>(i * 1000)});
  }
  emit("palette4", palette);
  emit("cmyk", tiffFile(5, 4));
  TiffFile alpha = tiffFile(2, 4);
  alpha.extraSample = 2;
  emit("rgba-unassociated", alpha);
  TiffFile premultiplied = tiffFile(1, 2);
  // The pattern does not keep gray at or below alpha, as real premultiplied pixels would: the
  // third pixel is gray 212 with alpha 9, so dividing by alpha goes beyond full scale.
  premultiplied.extraSample = 1;
  emit("gray-alpha-associated", premultiplied);
  TiffFile icc = tiffFile(2, 3);
  icc.iccProfile = wm::test::srgbProfile();
  emit("rgb-icc", icc);
  TiffFile cmykIcc = tiffFile(5, 4);
  // Version 4 here and version 2 in the JPEG seed, so both stored forms of the ink table also
  // occur inside pictures.
  cmykIcc.iccProfile = smallCmykProfile(4.3);
  emit("cmyk-icc", cmykIcc);
  fs::remove_all(folder);
}

// --- GIF ---------------------------------------------------------------------------------------

void gifSeeds() {
  using wm::test::GifFile;
  GifFile s;
  s.screenWidth = s.width = 7;
  // With ten rows, each of the four GIF interlace passes has rows to draw: 0 and 8, then 4, then 2
  // and 6, then the odd ones.
  s.screenHeight = s.height = 10;
  s.colors = {{255, 255, 255}, {0, 0, 0}, {200, 0, 0}, {0, 0, 200}};
  for (int i = 0; i < s.width * s.height; ++i)
    s.indexes.push_back(static_cast<std::uint8_t>((i * 7 / 3) % 4));
  picture("gif", "plain", wm::test::encodeGif(s));
  GifFile interlaced = s;
  interlaced.interlaced = true;
  picture("gif", "interlaced", wm::test::encodeGif(interlaced));
  GifFile transparent = s;
  // Index 2 is in use, for example at the second pixel (7 / 3 = 2), so the picture really has
  // transparent pixels.
  transparent.transparentIndex = 2;
  picture("gif", "transparent", wm::test::encodeGif(transparent));
  GifFile offset = s;
  // The 7 by 10 frame at (3, 2) ends at column 10 and row 12, so it lies inside the 12 by 13
  // screen with uncovered screen on all four sides.
  offset.screenWidth = 12;
  offset.screenHeight = 13;
  offset.left = 3;
  offset.top = 2;
  offset.secondFrame = true;
  picture("gif", "offset-two-frames", wm::test::encodeGif(offset));
}

// --- WebP --------------------------------------------------------------------------------------

void webpSeeds() {
  const int w = 9, h = 6;
  Bytes rgba = pattern(w, h, 4);
  // Makes every fourth pixel opaque and leaves the pattern's own alpha in the others, so both
  // kinds occur; the first pixel would otherwise have alpha 213.
  for (std::size_t i = 3; i < rgba.size(); i += 16) rgba[i] = 255;
  picture("webp", "lossless", wm::test::encodeWebp(w, h, rgba, false, true));
  picture("webp", "lossless-alpha", wm::test::encodeWebp(w, h, rgba, true, true));
  picture("webp", "lossy", wm::test::encodeWebp(w, h, rgba, false, false));
  const Bytes lossyAlpha = wm::test::encodeWebp(w, h, rgba, true, false);
  picture("webp", "lossy-alpha", lossyAlpha);
  const Bytes simple = wm::test::encodeWebp(w, h, rgba, false, true);
  // A profile needs WebP's extended layout, whose header repeats the canvas size, so width and
  // height are passed along with the finished file.
  picture("webp", "icc-srgb",
          wm::test::webpWithProfile(simple, w, h, false, wm::test::srgbProfile()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-fuzz-picture-seeds CORPUS-FOLDER\n");
    return 2;
  }
  // Has to be set before the calls below, which all write under it. The first seed that fails ends
  // the program with status 1, leaving the ones already written in place.
  corpus = argv[1];
  bmpSeeds();
  pngSeeds();
  jpegSeeds();
  tiffSeeds();
  gifSeeds();
  webpSeeds();
  profileSeeds(smallCmykProfile(4.3));
  return 0;
}
