/*
 * Builds sample documents as byte strings for print tests. PostScript and plain text are composed
 * in memory, while raster and pictures are written to a file in a temporary folder, because their
 * writers need a descriptor or a path, and then read back. A raster file that cannot be opened
 * gives an empty string; a Ghostscript failure or an empty picture gives no value.
 */
#include "print_documents.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "print_harness.h"
#include "support/temp_dir.h"

namespace wm::test {

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string squarePostScript(int pages) {
  std::string ps =
      "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 595 842\n%%Pages: " + std::to_string(pages) +
      "\n%%EndComments\n%%BeginSetup\n<< /PageSize [595 842] >> setpagedevice\n%%EndSetup\n";
  for (int p = 1; p <= pages; ++p) {
    // PostScript measures in points from the bottom-left corner, so a side of 144 starting at 72
    // ends at 216: 1 to 3 inches.
    ps += "%%Page: " + std::to_string(p) + " " + std::to_string(p) +
          "\n0 setgray 72 72 144 144 rectfill showpage\n";
  }
  return ps + "%%EOF\n";
}

std::string plainText(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

std::string squareRaster(int pages, bool apple) {
  TempDir dir;
  const std::string path = dir.file("doc.ras");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return "";
  cups_raster_t* raster =
      cupsRasterOpen(fd, apple ? CUPS_RASTER_WRITE_APPLE : CUPS_RASTER_WRITE_PWG);
  cups_page_header2_t header;
  cupsRasterInitPWGHeader(&header, pwgMediaForPWG("iso_a4_210x297mm"), "sgray_8", 300, 300,
                          "one-sided", nullptr);
  header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = static_cast<unsigned>(pages);
  std::vector<unsigned char> row(header.cupsBytesPerLine);
  for (int p = 0; p < pages && raster; ++p) {
    if (!cupsRasterWriteHeader2(raster, &header)) break;
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      std::fill(row.begin(), row.end(), 255);
      // 1 to 3 inches from the bottom-left corner: 300 to 900 pixels.
      if (y >= header.cupsHeight - 900 && y < header.cupsHeight - 300) {
        // Only rows in the square's band get this black run; row.begin() + 900 is exclusive, so
        // columns 300 to 899 are black.
        std::fill(row.begin() + 300, row.begin() + 900, 0);
      }
      cupsRasterWritePixels(raster, row.data(), header.cupsBytesPerLine);
    }
  }
  // Closing the raster finishes the stream but leaves the descriptor open, so fd is closed
  // separately, and both come before the file is read back.
  if (raster) cupsRasterClose(raster);
  close(fd);
  return readAll(path);
}

std::optional<std::string> whitePicture(const std::string& format) {
  TempDir dir;
  const std::string device = format == "png" ? "pnggray" : "jpeggray";
  const ProgramRun run =
      runProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + device, "-r72",
                  "-g300x200", "-sOutputFile=" + dir.file("picture"), "-c", "showpage"});
  if (run.status != 0) return std::nullopt;
  std::string bytes = readAll(dir.file("picture"));
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

}  // namespace wm::test
