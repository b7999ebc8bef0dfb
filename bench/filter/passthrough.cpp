// wm-bench-passthrough job user title copies options: the floor of the print filter. Reads a
// raster from standard input and writes it to standard output page by page and line by line, with
// the same libcups calls and the same raster layer as rastertowatermark, drawing nothing.
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/cups/raster_stream.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  wm::Result<wm::RasterReader> reader = wm::RasterReader::open(0);
  if (!reader) return 2;
  std::optional<wm::RasterWriter> writer;
  std::vector<std::uint8_t> line;
  for (;;) {
    wm::Result<std::optional<wm::RasterPageHeader>> page = reader->nextPage();
    if (!page) return 2;
    if (!writer) {
      wm::Result<wm::RasterWriter> opened = wm::RasterWriter::open(1, reader->flavour());
      if (!opened) return 3;
      writer.emplace(std::move(opened).value());
    }
    if (!page->has_value()) break;
    const wm::RasterPageHeader& header = **page;
    if (!writer->beginPage(header).ok()) return 3;
    line.resize(header.bytesPerLine);
    for (std::uint64_t l = 0; l < header.lines(); ++l) {
      if (!reader->readLine(line.data()).ok()) return 2;
      if (!writer->writeLine(line.data()).ok()) return 3;
    }
  }
  return writer && writer->close().ok() ? 0 : 3;
}
