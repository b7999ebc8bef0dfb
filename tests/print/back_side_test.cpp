// How the raster step turns a duplex job's back sides.
#include "print/back_side.h"

#include <gtest/gtest.h>

#include "support/status_printing.h"

namespace wm {
namespace {

TEST(BackSide, WhichPagesTurnAndHow) {
  struct Case {
    std::optional<std::string> backSide;
    std::optional<std::string> flipDuplex;
    bool duplex, tumble;
    std::uint64_t page;
    bool rows, columns;
  } cases[] = {
      {"Normal", {}, true, false, 2, false, false},
      {"Normal", {}, true, true, 2, false, false},
      {"ManualTumble", {}, true, false, 2, false, false},
      {"ManualTumble", {}, true, true, 2, true, true},
      {"Rotated", {}, true, false, 2, true, true},
      {"Rotated", {}, true, true, 2, false, false},
      {"Flipped", {}, true, false, 2, true, false},
      {"Flipped", {}, true, true, 2, false, true},
      {"flipped", {}, true, true, 4, false, true},    // values compare without case
      {"Rotated", {}, true, false, 1, false, false},  // odd pages are front sides
      {"Rotated", {}, true, false, 3, false, false},
      {"Rotated", {}, false, false, 2, false, false},  // one-sided jobs never turn
      {{}, "True", true, false, 2, true, true},        // *cupsFlipDuplex: as Rotated
      {{}, "True", true, true, 2, false, false},
      {{}, "False", true, false, 2, false, false},
      {"Normal", "True", true, false, 2, false, false},  // *cupsBackSide wins
      {{}, {}, true, false, 2, false, false},
      {"Sideways", {}, true, false, 2, false, false},  // unknown values turn nothing
  };
  for (const Case& c : cases) {
    const PageTurn turn =
        pageTurn(backSideRule(c.backSide, c.flipDuplex), c.duplex, c.tumble, c.page);
    EXPECT_EQ(turn.reverseRows, c.rows)
        << c.backSide.value_or("-") << " " << c.tumble << " " << c.page;
    EXPECT_EQ(turn.reverseColumns, c.columns)
        << c.backSide.value_or("-") << " " << c.tumble << " " << c.page;
  }
}

}  // namespace
}  // namespace wm
