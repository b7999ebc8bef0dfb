// Fuzz target: TIFF pictures through the import, from the reader to the gray picture. Inputs of
// other formats are refused. The checks and invariants are those of picture_checks.h.
#include <cstdint>

#include "picture_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return wm::fuzz::checkPictureInput(data, size, wm::PictureFormat::tiff);
}
