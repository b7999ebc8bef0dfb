// Fuzz target: any bytes through the picture import, the format found from the content. The
// checks and invariants are those of picture_checks.h.
#include <cstdint>
#include <optional>

#include "picture_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return wm::fuzz::checkPictureInput(data, size, std::nullopt);
}
