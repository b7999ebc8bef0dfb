// Documents of every type a queue may be sent, each A4 with the same black square 1 to 3 inches
// in from the bottom-left corner of every page (pictures excepted: they are white), so that the
// printed pages can be compared with one another and with the renderer's watermark.
#pragma once

#include <optional>
#include <string>

namespace wm::test {

// PostScript of `pages` pages.
std::string squarePostScript(int pages);

// Plain text of `lines` numbered lines at the top of each page (60 lines fill an A4 page).
std::string plainText(int lines);

// PWG raster (or, with `apple`, Apple raster) of `pages` A4 pages at 300 dpi in 8-bit gray.
std::string squareRaster(int pages, bool apple);

// A white picture of 300 x 200 pixels as JPEG or PNG ("jpeg", "png"), written by Ghostscript;
// nothing when it cannot be written.
std::optional<std::string> whitePicture(const std::string& format);

}  // namespace wm::test
