/*
 * Decides whether a colour profile can be turned into device gray by having lcms2 open it and
 * build an 8-bit transform, without converting a pixel. The stages run in order, and the first to
 * fail ends the check with its own error and wording. Failures before the profile opens report the
 * space as other with no description; later ones carry what was read from it.
 */
#include "platform/color/profile_check.h"

#include <cstdint>
#include <limits>

#include "platform/color/lcms_owners.h"

namespace wm {

namespace {

// Longest description kept; profiles can carry any amount of text.
constexpr std::size_t kMaxDescription = 200;

// The signature is taken as a plain number: a file may hold any value there, and most values are
// none of the enumeration's.
ProfileSpace spaceOf(cmsUInt32Number signature) {
  switch (signature) {
    case cmsSigGrayData:
      return ProfileSpace::gray;
    case cmsSigRgbData:
      return ProfileSpace::rgb;
    case cmsSigCmykData:
      return ProfileSpace::cmyk;
    default:
      return ProfileSpace::other;
  }
}

std::string descriptionOf(cmsHPROFILE profile) {
  // The extra byte is for the terminator, so at most 200 characters of text survive.
  char text[kMaxDescription + 1] = {};
  const cmsUInt32Number length =
      cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
  if (length == 0) return {};
  std::string description;
  // Bytes outside ASCII become '?' whether char is signed or not: 0xE9 is either negative, below
  // the space, or 233, above '~'.
  for (const char c : text) {
    if (c == '\0') break;
    // Keep printable ASCII only: tools print this text as it is.
    description += (c >= ' ' && c <= '~') ? c : '?';
  }
  return description;
}

ProfileCheck failed(Error code, ProfileSpace space, std::string description, const char* problem) {
  ProfileCheck check;
  check.status = Failure(code, problem);
  check.space = space;
  check.description = std::move(description);
  return check;
}

}  // namespace

const char* profileSpaceName(ProfileSpace space) {
  switch (space) {
    case ProfileSpace::gray:
      return "gray";
    case ProfileSpace::rgb:
      return "RGB";
    case ProfileSpace::cmyk:
      return "CMYK";
    case ProfileSpace::other:
      return "other";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

ProfileCheck checkColorProfile(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return failed(Error::profileCannotOpen, ProfileSpace::other, {}, "the profile is empty");
  }
  // lcms2 takes a 32-bit size; without this test the cast below would wrap, and 4 GiB plus 10
  // bytes would be passed as 10.
  if (bytes.size() > std::numeric_limits<cmsUInt32Number>::max()) {
    return failed(Error::profileCannotOpen, ProfileSpace::other, {},
                  "the profile is larger than 4 GiB");
  }
  // Declared before the profiles and the transform, so it is destroyed after the handles made in
  // it.
  const lcms::Context context = lcms::makeSilentContext();
  if (!context) {
    return failed(Error::profileCannotOpen, ProfileSpace::other, {}, "out of memory");
  }
  const lcms::Profile profile(cmsOpenProfileFromMemTHR(context.get(), bytes.data(),
                                                       static_cast<cmsUInt32Number>(bytes.size())));
  if (!profile) {
    return failed(Error::profileCannotOpen, ProfileSpace::other, {},
                  "the profile cannot be read (damaged or not a colour profile)");
  }
  // Read before the conversion is tried, so that the failures below can still say which profile
  // they concern.
  const ProfileSpace space = spaceOf(static_cast<cmsUInt32Number>(cmsGetColorSpace(profile.get())));
  std::string description = descriptionOf(profile.get());

  // One byte per sample, not floating point; a result of zero means no usable sample layout and is
  // refused below.
  const cmsUInt32Number input = cmsFormatterForColorspaceOfProfile(profile.get(), 1, FALSE);
  const lcms::Profile gray = lcms::makeDeviceGrayProfile(context.get());
  if (input == 0 || !gray) {
    return failed(Error::profileCannotTransform, space, std::move(description),
                  "no conversion to gray can be built from the profile's colours");
  }
  // Building the transform is the whole test: it is never run, and its owner releases it on
  // return.
  const lcms::Transform transform(cmsCreateTransformTHR(context.get(), profile.get(), input,
                                                        gray.get(), TYPE_GRAY_8, lcms::kIntent, 0));
  if (!transform) {
    return failed(Error::profileCannotTransform, space, std::move(description),
                  "the profile cannot convert its colours to gray (wrong class or missing tables)");
  }
  ProfileCheck check;
  check.status = {};
  check.space = space;
  check.description = std::move(description);
  return check;
}

}  // namespace wm
