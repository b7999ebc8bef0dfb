// How the back side of a two-sided sheet is turned in the raster: the rasteriser (CUPS' and
// cups-filters' raster filters, Ghostscript's CUPS device) turns the even pages of a duplex job
// as the printer's PPD says (*cupsBackSide, or the older *cupsFlipDuplex), so that they read the
// right way round on paper. The watermark of such a page is turned the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace wm {

struct PageTurn {
  bool reverseRows = false;     // the page's last row comes first (turned top to bottom)
  bool reverseColumns = false;  // each row runs right to left
  bool none() const { return !reverseRows && !reverseColumns; }
};

// The queue's back-side rule: *cupsBackSide's value when the PPD has one, else "Rotated" when
// *cupsFlipDuplex is true, else "Normal". Values compare without regard to case.
struct BackSideRule {
  std::string backSide = "Normal";
};
BackSideRule backSideRule(const std::optional<std::string>& cupsBackSide,
                          const std::optional<std::string>& cupsFlipDuplex);

// The turn of page `pageNumber` (1 for the first page of the job) whose header says `duplex` and
// `tumble`. Odd pages and one-sided pages are never turned. Even pages:
//   Normal:        not turned
//   ManualTumble:  turned half a turn when tumbling (short-edge binding), else not
//   Rotated:       turned half a turn when not tumbling (long-edge binding), else not
//   Flipped:       rows reversed when not tumbling, columns reversed when tumbling
//   anything else: not turned
PageTurn pageTurn(const BackSideRule& rule, bool duplex, bool tumble, std::uint64_t pageNumber);

}  // namespace wm
