// Produces the page's rows top row first, band by band, in the order of the raster file. Rows that
// no layer touches come from one shared white block; only rows under a layer are painted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "canvas/gray_canvas.h"

namespace wm {

// Target size of a painted band, in bytes.
inline constexpr std::int64_t kBandBytes = 256 * 1024;

// Receives the page bytes in file order; returns false to stop (the renderer then returns false).
using ByteSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// Streams all width x height bytes of the page to `sink`. False when the sink refused a block.
bool renderBands(const GrayCanvas& canvas, const ByteSink& sink);

// The page painted into one buffer of width x height bytes (for tests and small tools; a pass
// never needs the whole page at once).
bool renderWholePage(const GrayCanvas& canvas, std::uint8_t* out);

}  // namespace wm
