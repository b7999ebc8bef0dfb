// Checking an embedded colour profile on its own: whether it opens, and whether a conversion from
// its colours to the device gray can be made. Used by the picture import, the tools and the
// fuzzers.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace wm {

enum class ProfileStatus {
  ok,               // opens, and converts to device gray
  cannotOpen,       // not a profile that can be read
  cannotTransform,  // reads, but no conversion to device gray can be built from it
};

// Plain name of each status ("ok", "cannot open", "cannot transform").
const char* profileStatusName(ProfileStatus status);

// The colours a profile describes, as far as picture pixels are concerned.
enum class ProfileSpace { gray, rgb, cmyk, other };

const char* profileSpaceName(ProfileSpace space);

struct ProfileCheck {
  ProfileStatus status = ProfileStatus::cannotOpen;
  ProfileSpace space = ProfileSpace::other;  // meaningful unless cannotOpen
  std::string description;                   // the profile's own description, when it has one
  std::string problem;                       // plain words when status is not ok
};

// Checks `profile` (the profile's bytes; any content). Never fails otherwise; prints nothing.
ProfileCheck checkColorProfile(std::span<const std::uint8_t> profile);

}  // namespace wm
