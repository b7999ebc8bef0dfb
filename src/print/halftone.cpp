#include "print/halftone.h"

#include <algorithm>
#include <cmath>

namespace wm {

namespace {

// Thresholds 0..63 of the tile: within each 4 x 4 cell the pixels nearest its centre come first
// (a dot grows from the middle), and the four cells take turns (a 2 x 2 ordered pattern), so that
// each level adds one pixel to one cell.
struct Thresholds {
  std::array<std::array<std::uint8_t, 8>, 8> at{};
  Thresholds() {
    std::array<int, 16> order{};
    for (int i = 0; i < 16; ++i) order[static_cast<std::size_t>(i)] = i;
    const auto distance = [](int i) {
      const double dx = i % 4 - 1.5, dy = i / 4 - 1.5;
      return dx * dx + dy * dy + 0.01 * std::atan2(dy, dx);  // ties broken round the centre
    };
    std::sort(order.begin(), order.end(), [&](int a, int b) { return distance(a) < distance(b); });
    std::array<int, 16> rank{};
    for (int r = 0; r < 16; ++r)
      rank[static_cast<std::size_t>(order[static_cast<std::size_t>(r)])] = r;
    static constexpr int kCellTurn[2][2] = {{0, 2}, {3, 1}};
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        at[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(
            rank[static_cast<std::size_t>((y % 4) * 4 + x % 4)] * 4 + kCellTurn[y / 4][x / 4]);
      }
    }
  }
};

const Thresholds& thresholds() {
  static const Thresholds table;
  return table;
}

}  // namespace

bool halftoneInk(std::uint8_t gray, std::uint32_t x, std::uint32_t y) {
  const int level = ((255 - gray) * 64 + 127) / 255;  // 0..64 pixels of the tile
  return level > thresholds().at[y % 8][x % 8];
}

std::array<std::uint8_t, 8> halftoneTile(std::uint8_t gray) {
  std::array<std::uint8_t, 8> tile{};
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) {
      if (halftoneInk(gray, x, y)) tile[y] |= static_cast<std::uint8_t>(0x80u >> x);
    }
  }
  return tile;
}

Result<std::array<std::uint8_t, 8>> textHalftoneTile(std::uint8_t gray) {
  const std::array<std::uint8_t, 8> tile = halftoneTile(gray);
  for (const std::uint8_t row : tile) {
    if (row != 0) return tile;
  }
  return Failure(Error::drawsNothing,
                 "the watermark text is too light to put any dot of the halftone on the page");
}

}  // namespace wm
