// wm-bench-print-job OUT PAGES gray|srgb|k1 [SIZES [cups|compressed]]: writes a print job for
// timing the print filter against a pass-through. Each page is white with blocks of text-like
// stripes between one-inch margins. KIND: 8-bit sGray, 8-bit sRGB, or 1-bit black (K) as drivers
// of laser printers take it. SIZES: a comma-separated list of NAME@DPI (A0, A2, A3, A4, Letter),
// used in turn page after page (default A4@600). The raster is uncompressed CUPS raster (as
// Ghostscript's CUPS device writes it) or, with "compressed", CUPS raster version 2 (large pages).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cups/raster_stream.h"

namespace {

struct PageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t dpi = 600;
};

// NAME@DPI: ISO sizes from millimetres, Letter from inches, truncated to whole pixels.
bool parseSize(const std::string& text, PageSize* size) {
  const std::size_t at = text.find('@');
  if (at == std::string::npos) return false;
  const std::string name = text.substr(0, at);
  size->dpi = static_cast<std::uint32_t>(std::atoi(text.c_str() + at + 1));
  if (size->dpi == 0) return false;
  double w = 0, h = 0;  // millimetres
  if (name == "A0") w = 841, h = 1189;
  if (name == "A2") w = 420, h = 594;
  if (name == "A3") w = 297, h = 420;
  if (name == "A4") w = 210, h = 297;
  if (name == "Letter") w = 215.9, h = 279.4;
  if (w == 0) return false;
  size->width = static_cast<std::uint32_t>(w * size->dpi / 25.4);
  size->height = static_cast<std::uint32_t>(h * size->dpi / 25.4);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) {
    std::fprintf(stderr,
                 "usage: wm-bench-print-job OUT PAGES gray|srgb|k1 [SIZES [cups|compressed]]\n");
    return 2;
  }
  const int pages = std::atoi(argv[2]);
  const std::string kind = argv[3];
  std::vector<PageSize> sizes;
  std::istringstream list(argc > 4 ? argv[4] : "A4@600");
  for (std::string item; std::getline(list, item, ',');) {
    PageSize size;
    if (!parseSize(item, &size)) {
      std::fprintf(stderr, "wm-bench-print-job: not a page size: %s\n", item.c_str());
      return 2;
    }
    sizes.push_back(size);
  }
  const bool compressed = argc > 5 && std::strcmp(argv[5], "compressed") == 0;
  const bool rgb = kind == "srgb";
  const bool oneBit = kind == "k1";
  const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || sizes.empty()) return 1;
  wm::Result<wm::RasterWriter> writer = wm::RasterWriter::open(
      fd, compressed ? wm::RasterFlavour::cupsCompressed : wm::RasterFlavour::cups);
  if (!writer) return 1;
  const std::size_t channels = rgb ? 3 : 1;
  for (int p = 0; p < pages; ++p) {
    const PageSize& size = sizes[static_cast<std::size_t>(p) % sizes.size()];
    wm::RasterPageFields fields;
    fields.width = size.width;
    fields.height = size.height;
    fields.xdpi = fields.ydpi = size.dpi;
    fields.colorSpace = rgb      ? wm::RasterColorSpace::srgb
                        : oneBit ? wm::RasterColorSpace::k
                                 : wm::RasterColorSpace::sw;
    fields.bitsPerColor = oneBit ? 1 : 8;
    const wm::Result<wm::RasterPageHeader> header = wm::makeRasterPageHeader(fields);
    if (!header || !writer->beginPage(*header).ok()) return 1;
    std::vector<std::uint8_t> line(header->bytesPerLine);
    const std::uint32_t inch = size.dpi;
    const std::uint32_t pitch = inch / 6;  // six lines of text an inch
    const std::uint32_t glyph = inch / 26;
    for (std::uint32_t y = 0; y < fields.height; ++y) {
      std::memset(line.data(), oneBit ? 0 : 255, line.size());
      // Lines of "text" between one-inch margins.
      const bool textRow = y >= inch && y + inch < fields.height && (y % pitch) * 5 < pitch * 2;
      if (textRow) {
        for (std::uint32_t x = inch; x + inch < fields.width; ++x) {
          if ((x / glyph + y / pitch + static_cast<std::uint32_t>(p)) % 7 == 0) continue;
          if ((x % glyph) * 3 >= glyph * 2) continue;
          if (oneBit) {
            line[x / 8] = static_cast<std::uint8_t>(line[x / 8] | (0x80u >> (x % 8)));
          } else {
            for (std::size_t c = 0; c < channels; ++c) {
              line[x * channels + c] = static_cast<std::uint8_t>(20 + 40 * c);
            }
          }
        }
      }
      if (!writer->writeLine(line.data()).ok()) return 1;
    }
  }
  if (!writer->close().ok()) return 1;
  ::close(fd);
  return 0;
}
