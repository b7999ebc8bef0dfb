/*
 * Reads the PPD's back-side attributes into one keyword, then combines it with a page's duplex and
 * tumble flags to say which way the page's raster is reversed.
 */
#include "print/back_side.h"

#include <strings.h>

namespace wm {

namespace {

bool same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

}  // namespace

BackSideRule backSideRule(const std::optional<std::string>& cupsBackSide,
                          const std::optional<std::string>& cupsFlipDuplex) {
  BackSideRule rule;
  // A present *cupsBackSide settles the rule, so *cupsFlipDuplex is not looked at even when the
  // value is one that pageTurn leaves unturned.
  if (cupsBackSide) {
    rule.backSide = *cupsBackSide;
  } else if (cupsFlipDuplex && same(*cupsFlipDuplex, "true")) {
    rule.backSide = "Rotated";
  }
  return rule;
}

PageTurn pageTurn(const BackSideRule& rule, bool duplex, bool tumble, std::uint64_t pageNumber) {
  PageTurn turn;
  if (!duplex || pageNumber % 2 != 0) return turn;
  const std::string& b = rule.backSide;
  if ((same(b, "ManualTumble") && tumble) || (same(b, "Rotated") && !tumble)) {
    turn.reverseRows = turn.reverseColumns = true;
  } else if (same(b, "Flipped")) {
    turn.reverseRows = !tumble;
    turn.reverseColumns = tumble;
  }
  return turn;
}

}  // namespace wm
