// A decoded picture ready to draw: 8-bit device gray (0 black, 255 white) and, when the picture
// has transparency, an 8-bit alpha plane (255 opaque). Rows top row first, no gap between rows.
#pragma once

#include <cstdint>
#include <vector>

namespace wm {

struct GrayPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> gray;   // width x height
  std::vector<std::uint8_t> alpha;  // empty when opaque, else width x height
};

}  // namespace wm
