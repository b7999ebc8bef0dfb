// Writes the seeds of the raster_filter fuzz target into the folder named by its argument: small
// raster streams of every flavour and of the kinds the filter draws on (and some it does not),
// each followed by the job's options and their length in one byte.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/cups/raster_stream.h"

namespace {

using wm::RasterColorOrder;
using wm::RasterColorSpace;
using wm::RasterFlavour;

// Puts the raster stream and then the options tail through one descriptor. The first failure
// clears ok, which skips the remaining steps, but the descriptor is still closed and the partly
// written file stays on disk.
bool writeSeed(const std::string& path, RasterFlavour flavour,
               const std::vector<wm::RasterPageFields>& pages, const std::string& options) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  wm::Result<wm::RasterWriter> writer = wm::RasterWriter::open(fd, flavour);
  bool ok = writer.ok();
  // Apple pages get their header made with the same flag as PWG pages; only the two CUPS flavours
  // pass false.
  const bool pwg = flavour == RasterFlavour::pwg || flavour == RasterFlavour::apple;
  for (const wm::RasterPageFields& fields : pages) {
    if (!ok) break;
    wm::Result<wm::RasterPageHeader> header = wm::makeRasterPageHeader(fields, pwg);
    // The order matters: the header is dereferenced only once header.ok() has held. The line
    // buffer and the loop below test ok first for the same reason.
    ok = header.ok() && writer->beginPage(*header).ok();
    std::vector<std::uint8_t> line(ok ? header->bytesPerLine : 0);
    for (std::uint64_t l = 0; ok && l < header->lines(); ++l) {
      for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<std::uint8_t>(i * 37 + l);
      ok = writer->writeLine(line.data()).ok();
    }
  }
  // The writer must finish before the tail is written, so that the options follow the complete
  // stream.
  if (ok) ok = writer->close().ok();
  if (ok) {
    // The length comes last, so a reader can find the options from the end of the file.
    // "watermark-text=SAMPLE" is followed by the byte 21; empty options leave a single zero byte.
    const std::string tail = options + static_cast<char>(options.size());
    // 256 bytes or more would not fit the length byte, so such options fail before any of the tail
    // is written. A short write counts as failure too.
    ok = options.size() < 256 &&
         ::write(fd, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
  }
  ::close(fd);
  return ok;
}

wm::RasterPageFields page(RasterColorSpace space, std::uint32_t bits, RasterColorOrder order,
                          std::uint32_t dpi = 150, bool duplex = false) {
  wm::RasterPageFields f;
  // Integer arithmetic keeps pages small at every resolution: 150 dpi gives 100 by 75 pixels, 300
  // gives 200 by 150, 600 gives 400 by 300.
  f.width = dpi * 2 / 3;
  f.height = dpi / 2;
  f.colorSpace = space;
  f.bitsPerColor = bits;
  f.colorOrder = order;
  f.xdpi = f.ydpi = dpi;
  f.duplex = duplex;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-fuzz-raster-seeds FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  using S = RasterColorSpace;
  using O = RasterColorOrder;
  struct Seed {
    const char* name;
    RasterFlavour flavour;
    std::vector<wm::RasterPageFields> pages;
    std::string options;
  } seeds[] = {
      {"seed-cups-gray", RasterFlavour::cups, {page(S::sw, 8, O::chunked)}, ""},
      {"seed-cups-gray-text",
       RasterFlavour::cups,
       {page(S::w, 8, O::chunked)},
       "watermark-text=SAMPLE"},
      {"seed-cups-k-outline",
       RasterFlavour::cups,
       {page(S::k, 8, O::chunked)},
       "watermark-text=OUTLINE"},
      {"seed-compressed-rgb-both",
       RasterFlavour::cupsCompressed,
       {page(S::srgb, 8, O::chunked), page(S::srgb, 8, O::chunked, 150, true)},
       "WatermarkText=T1 watermark-picture=/small"},
      {"seed-pwg-rgb", RasterFlavour::pwg, {page(S::srgb, 8, O::chunked, 300)}, "picture"},
      {"seed-apple-gray", RasterFlavour::apple, {page(S::sw, 8, O::chunked, 300)}, ""},
      {"seed-cups-cmyk-planar", RasterFlavour::cups, {page(S::cmyk, 8, O::planar)}, "picture"},
      {"seed-cups-cmyk-banded-16", RasterFlavour::cups, {page(S::cmyk, 16, O::banded)}, ""},
      {"seed-cups-k-1bit",
       RasterFlavour::cups,
       {page(S::k, 1, O::chunked, 600)},
       "watermark-text=SAMPLE"},
      {"seed-cups-lab", RasterFlavour::cups, {page(S::cielab, 8, O::chunked)}, ""},
      {"seed-cups-none",
       RasterFlavour::cups,
       {page(S::sw, 8, O::chunked)},
       "watermark-text= WatermarkText=None"},
      {"seed-cups-nokey",
       RasterFlavour::cups,
       {page(S::sw, 8, O::chunked)},
       "watermark-text=Sample"},
  };
  for (const Seed& seed : seeds) {
    // The folder must already exist, since opening a seed creates the file but no directory. Seeds
    // written before a failure are kept.
    if (!writeSeed(dir + "/" + seed.name, seed.flavour, seed.pages, seed.options)) {
      std::fprintf(stderr, "make-fuzz-raster-seeds: cannot write %s\n", seed.name);
      return 1;
    }
  }
  return 0;
}
