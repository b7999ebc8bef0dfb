// Fuzz target: the placement and drawing of a picture made in the target (no file), over any
// scale, anchor (tiling most of the time), picture size, page size and device scale. Invariants:
// - the prepared picture holds no more of the picture than the device page can show (an anchored
//   picture's window is at most two samples a page pixel on each axis; a pattern's at most one
//   copy, as drawn), and makes a bounded number of drawings (one per run of tiles between 32-bit
//   wraps: a few);
// - every pixel of the page lies between the picture's darkest gray and white;
// - a solid opaque picture tiled over the page (whose grid always covers it) gives its own gray
//   on every device pixel wholly on the page, whatever the tile size: abutting tiles are one
//   surface.
// Input: scale (4 bytes, little-endian), anchor byte, picture width and height (1 byte each),
// page width and height (2 bytes each), device scale byte, content byte, then pixel bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "canvas/band_renderer.h"
#include "picture/picture_plan.h"
#include "picture/prepared_picture.h"
#include "support/whole_page.h"

namespace {

constexpr std::size_t kHeader = 13;

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

wm::DeviceScale deviceScale(std::uint8_t choice) {
  constexpr wm::DeviceScale kScales[] = {{1.0, 1.0}, {0.5, 0.5}, {2.0, 2.0},
                                         {1.0, 0.5}, {0.3, 0.7}, {1.5, 1.0}};
  return kScales[choice % (sizeof kScales / sizeof kScales[0])];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) return -1;
  wm::ImagePlacement placement;
  placement.scaleVal = static_cast<std::int32_t>(le32(data));
  placement.offsetfrom = data[4] < 160 ? wm::kTiledAnchor : data[4] % 12;
  placement.hOffset = static_cast<std::int8_t>(data[4]);
  placement.vOffset = -static_cast<std::int8_t>(data[4]);
  const std::int32_t pictureWidth = data[5] + 1;
  const std::int32_t pictureHeight = data[6] + 1;
  const std::int32_t pageWidth = (data[7] | (data[8] << 8)) % 600 + 1;
  const std::int32_t pageHeight = (data[9] | (data[10] << 8)) % 600 + 1;
  const wm::DeviceScale scale = deviceScale(data[11]);
  const std::uint8_t content = data[12];

  // The picture: solid (content < 128) or from the remaining bytes, with alpha when content is
  // odd.
  wm::GrayPicture picture;
  picture.width = pictureWidth;
  picture.height = pictureHeight;
  const auto pixels =
      static_cast<std::size_t>(pictureWidth) * static_cast<std::size_t>(pictureHeight);
  const bool solid = content < 128;
  const bool withAlpha = (content & 1) != 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::size_t at = kHeader + (solid ? 0 : i);
    picture.gray.push_back(at < size ? data[at] : content);
    if (withAlpha) picture.alpha.push_back(at + 1 < size ? data[at + 1] : 128);
  }
  const std::uint8_t darkest = *std::min_element(picture.gray.begin(), picture.gray.end());

  const wm::ImageInfo info{static_cast<std::uint32_t>(pictureWidth),
                           static_cast<std::uint32_t>(pictureHeight)};
  const wm::PicturePlan plan = wm::planPicturePlacement(pageWidth, pageHeight, info, placement);
  const wm::PreparedPicture prepared = wm::preparePictureFromPixels(picture, plan, scale);
  if (!prepared.status.ok()) std::abort();

  const auto deviceWidth = static_cast<std::int32_t>(std::ceil(pageWidth * scale.x));
  const auto deviceHeight = static_cast<std::int32_t>(std::ceil(pageHeight * scale.y));
  // A pattern whose visible part crosses the seam between two copies reads both ends of the
  // picture and keeps what lies between them: at most the picture (as drawn).
  const wm::PreparedFootprint footprint = wm::footprintOf(prepared);
  // A page pixel reads at most two samples' worth (a picture reduced by more is first reduced).
  const std::int32_t mostColumns =
      plan.tiled ? pictureWidth : std::min(pictureWidth, 2 * (deviceWidth + 2));
  const std::int32_t mostRows =
      plan.tiled ? pictureHeight : std::min(pictureHeight, 2 * (deviceHeight + 2));
  if (footprint.columns > mostColumns || footprint.rows > mostRows || footprint.drawings > 16) {
    std::abort();
  }

  wm::GrayCanvas canvas = wm::createGrayCanvas(deviceWidth, deviceHeight).value();
  wm::drawPreparedPicture(canvas, prepared);
  if (canvas.layers.size() > 16) std::abort();
  std::vector<std::uint8_t> page(static_cast<std::size_t>(deviceWidth) *
                                 static_cast<std::size_t>(deviceHeight));
  if (!wm::test::renderWholePage(canvas, page.data()).ok()) std::abort();
  for (const std::uint8_t v : page) {
    if (v < darkest) std::abort();
  }
  if (plan.tiled && !plan.drawsNothing && solid && !withAlpha) {
    // Device pixels wholly on the page (the device canvas may end in a fraction of a pixel past
    // it, where the grid need not reach).
    const auto fullWidth = static_cast<std::int32_t>(pageWidth * scale.x);
    const auto fullHeight = static_cast<std::int32_t>(pageHeight * scale.y);
    for (std::int32_t r = 0; r < fullHeight; ++r) {
      for (std::int32_t c = 0; c < fullWidth; ++c) {
        if (page[static_cast<std::size_t>(r) * static_cast<std::size_t>(deviceWidth) +
                 static_cast<std::size_t>(c)] != darkest) {
          std::abort();
        }
      }
    }
  }
  return 0;
}
