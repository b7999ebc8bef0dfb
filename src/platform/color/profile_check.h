// Checking an embedded colour profile on its own: whether it opens, and whether a conversion from
// its colours to the device gray can be made. Used by the picture import, the tools and the
// fuzzers.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "errors/result.h"

namespace wm {

// The colours a profile describes, as far as picture pixels are concerned.
enum class ProfileSpace { gray, rgb, cmyk, other };

const char* profileSpaceName(ProfileSpace space);

struct ProfileCheck {
  // ok: opens, and converts to device gray. Otherwise profileCannotOpen (not a profile that can be
  // read) or profileCannotTransform (reads, but no conversion to device gray can be built from
  // it), with plain words in the detail.
  Status status = Error::profileCannotOpen;
  ProfileSpace space = ProfileSpace::other;  // meaningful unless profileCannotOpen
  std::string description;                   // the profile's own description, when it has one
};

// Checks `profile` (the profile's bytes; any content). Never fails otherwise; prints nothing.
ProfileCheck checkColorProfile(std::span<const std::uint8_t> profile);

}  // namespace wm
