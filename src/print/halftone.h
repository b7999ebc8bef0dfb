// The halftone of the PDF step's drawing for queues whose next step takes no transparency
// (PostScript printers, drivers that read PDF): the watermark's gray as black dots on the
// device's own pixels, the page showing between them. Clustered dots in tiles of 8 x 8 device
// pixels (four cells of 4 x 4, their thresholds interleaved), so that 65 levels of gray come out
// true on the device and a step that renders the page at half its resolution still keeps about
// as much ink.
#pragma once

#include <array>
#include <cstdint>

#include "errors/result.h"

namespace wm {

// Whether device pixel (x, y) of a tile (counted from the tile's top-left pixel, repeating every
// 8) is inked for `gray` (0 black to 255 white): darker grays ink more of each tile, ink covering
// 1 - gray / 255 of it to the nearest 64th.
bool halftoneInk(std::uint8_t gray, std::uint32_t x, std::uint32_t y);

// The tile of `gray`: 8 rows, top row first, most significant bit leftmost; a 1 is ink.
std::array<std::uint8_t, 8> halftoneTile(std::uint8_t gray);

// The tile of the text's `gray`, for the steps that fill glyphs with it. Fails with drawsNothing
// when the gray is too light to put any dot on the page.
Result<std::array<std::uint8_t, 8>> textHalftoneTile(std::uint8_t gray);

}  // namespace wm
