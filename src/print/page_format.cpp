/*
 * Decides from a page's header whether its samples can be darkened, and how they are laid out.
 * pageFormatOf copies the header's sizes, then checks the colour space and order, the table of
 * spaces, the sample depth and the line length; the first check that fails returns through
 * unsupported with its reason. The sizes are copied before the checks, so an unsupported format
 * still carries them. The length checks let blendLine reach a sample by its column alone, without
 * testing bytesPerLine again.
 */
#include "print/page_format.h"

#include <string>

namespace wm {

namespace {

using S = RasterColorSpace;
constexpr ChannelUse A = ChannelUse::additive;
constexpr ChannelUse D = ChannelUse::subtractive;
constexpr ChannelUse U = ChannelUse::untouched;

// A row matches when both the space and the colour count agree with the header. Channels a row
// does not list are zero, which is untouched.
struct SpaceUse {
  S space;
  std::uint32_t colors;
  std::array<ChannelUse, 6> use;
};

// What each colour space's channels are, in stored order.
constexpr SpaceUse kSpaces[] = {
    {S::w, 1, {A}},
    {S::sw, 1, {A}},
    {S::rgb, 3, {A, A, A}},
    {S::srgb, 3, {A, A, A}},
    {S::adobergb, 3, {A, A, A}},
    {S::rgba, 4, {A, A, A, U}},
    {S::rgbw, 4, {A, A, A, A}},
    {S::k, 1, {D}},
    {S::cmy, 3, {D, D, D}},
    {S::ymc, 3, {D, D, D}},
    {S::cmyk, 4, {U, U, U, D}},
    {S::ymck, 4, {U, U, U, D}},
    {S::kcmy, 4, {D, U, U, U}},
    {S::gmck, 4, {U, U, U, D}},
    {S::kcmycm, 4, {D, U, U, U}},  // 8 and 16 bits: KCMY
};

// The two ranges are tested before the switch, which names single spaces. A space from the table
// whose colour count did not match falls to the default and is named by its number.
std::string spaceWords(std::uint32_t space) {
  if (space >= 32 && space <= 46) return "ICC-based colour";
  if (space >= 48 && space <= 62) return "device-N colour";
  switch (static_cast<S>(space)) {
    case S::ciexyz:
      return "CIE XYZ colour";
    case S::cielab:
      return "CIE Lab colour";
    case S::white:
      return "white ink";
    case S::gold:
      return "gold foil";
    case S::silver:
      return "silver foil";
    case S::gmcs:
      return "gold, magenta, cyan and silver inks";
    default:
      return "colour space " + std::to_string(space);
  }
}

PageFormat unsupported(PageFormat format, std::string why) {
  format.supported = false;
  format.why = std::move(why);
  return format;
}

}  // namespace

PageFormat pageFormatOf(const RasterPageHeader& header) {
  PageFormat format;
  format.width = header.width;
  format.height = header.height;
  format.bytesPerLine = header.bytesPerLine;
  format.bitsPerColor = header.bitsPerColor;
  format.bitsPerPixel = header.bitsPerPixel;
  format.colors = header.numColors;
  const std::uint32_t space = header.colorSpace;
  // Values between adobergb and 32, the value 47 and those above 62 count as undefined.
  const bool knownSpace = space <= static_cast<std::uint32_t>(S::adobergb) ||
                          (space >= 32 && space <= 46) || (space >= 48 && space <= 62);
  if (!knownSpace || header.colorOrder > static_cast<std::uint32_t>(RasterColorOrder::planar)) {
    format.defined = false;
    return unsupported(format, knownSpace ? "colour order " + std::to_string(header.colorOrder)
                                          : "colour space " + std::to_string(space));
  }
  // Cast after the range check above, so `order` holds one of the enumerators.
  format.order = static_cast<RasterColorOrder>(header.colorOrder);

  const SpaceUse* use = nullptr;
  for (const SpaceUse& s : kSpaces) {
    if (static_cast<std::uint32_t>(s.space) == header.colorSpace && s.colors == header.numColors) {
      use = &s;
      break;
    }
  }
  if (use == nullptr) return unsupported(format, spaceWords(header.colorSpace));
  const std::uint32_t bits = header.bitsPerColor;
  if (bits != 1 && bits != 8 && bits != 16) {
    return unsupported(format, std::to_string(bits) + "-bit samples");
  }
  for (std::uint32_t c = 0; c < use->colors; ++c) format.channels[c] = use->use[c];

  // Each line must hold its pixels; pixels of whole bytes, or of 1, 2, 4 or 8 bits.
  const std::uint64_t width = header.width;
  if (format.order == RasterColorOrder::chunked) {
    const std::uint32_t bpp = header.bitsPerPixel;
    // 1-bit pixels of one colour, or of four colours in a nibble; 3-colour 1-bit pixels are
    // padded to a nibble, and where the pad sits is not something to guess.
    const bool fits =
        bits == 1 ? bpp == format.colors && (bpp == 1 || bpp == 4) : bpp == bits * format.colors;
    if (!fits) return unsupported(format, std::to_string(bpp) + " bits per pixel");
    // The product is taken in 64 bits so a huge width cannot wrap, and rounded up to whole bytes:
    // 10 pixels of 1 bit need 2 bytes.
    if ((width * bpp + 7) / 8 > header.bytesPerLine) {
      return unsupported(format, "lines shorter than their pixels");
    }
  } else {
    // The bytes one colour's samples take in a line, for banded and planar pages alike.
    const std::uint64_t band = (width * bits + 7) / 8;
    if (format.order == RasterColorOrder::banded) {
      // Band c starts at c * bandBytes, so the line must divide evenly. With 3 colours, 8 bits and
      // a width of 100, a line of 312 bytes gives bands of 104, which hold the 100 needed. The
      // colour count matched a table row, so it is not zero.
      if (header.bytesPerLine % format.colors != 0) {
        return unsupported(format, "bands of unequal length");
      }
      format.bandBytes = header.bytesPerLine / format.colors;
      if (band > format.bandBytes) return unsupported(format, "bands shorter than their pixels");
    } else if (band > header.bytesPerLine) {
      // A planar line holds one colour, so all of bytesPerLine is there for it.
      return unsupported(format, "lines shorter than their pixels");
    }
  }
  format.supported = true;
  return format;
}

}  // namespace wm
