// wm-bench-print-job OUT PAGES gray|srgb: writes an A4 print job at 600 dpi as CUPS raster (the
// uncompressed kind Ghostscript's CUPS device writes), each page white with blocks of text-like
// stripes, for timing the print filter against a pass-through.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cups/raster_stream.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: wm-bench-print-job OUT PAGES gray|srgb\n");
    return 2;
  }
  const int pages = std::atoi(argv[2]);
  const bool rgb = std::strcmp(argv[3], "srgb") == 0;
  wm::RasterPageFields fields;
  fields.width = 4960;
  fields.height = 7016;
  fields.colorSpace = rgb ? wm::RasterColorSpace::srgb : wm::RasterColorSpace::sw;
  fields.bitsPerColor = 8;
  const wm::Result<wm::RasterPageHeader> header = wm::makeRasterPageHeader(fields);
  if (!header) return 1;
  const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  wm::Result<wm::RasterWriter> writer = wm::RasterWriter::open(fd, wm::RasterFlavour::cups);
  if (!writer) return 1;
  const std::size_t channels = rgb ? 3 : 1;
  std::vector<std::uint8_t> line(header->bytesPerLine);
  for (int p = 0; p < pages; ++p) {
    if (!writer->beginPage(*header).ok()) return 1;
    for (std::uint32_t y = 0; y < fields.height; ++y) {
      std::memset(line.data(), 255, line.size());
      // Lines of "text" between 1 and 10 inches down, 1 inch margins.
      const bool textRow = y >= 600 && y < 6000 && (y % 100) < 40;
      if (textRow) {
        for (std::uint32_t x = 600; x < 4360; ++x) {
          if ((x / 23 + y / 100 + static_cast<std::uint32_t>(p)) % 7 == 0) continue;
          if (x % 23 < 15) {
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
