// Owners of lcms2 handles for this folder's code. Every handle made here is owned by one of these
// from the moment it exists; nothing is released by hand on an error path.
#pragma once

#include <lcms2.h>

#include <memory>

namespace wm::lcms {

struct ContextDeleter {
  void operator()(cmsContext context) const noexcept { cmsDeleteContext(context); }
};
struct ProfileDeleter {
  void operator()(void* profile) const noexcept { cmsCloseProfile(profile); }
};
struct TransformDeleter {
  void operator()(void* transform) const noexcept { cmsDeleteTransform(transform); }
};

using Context = std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextDeleter>;
using Profile = std::unique_ptr<void, ProfileDeleter>;
using Transform = std::unique_ptr<void, TransformDeleter>;

// A context whose error log goes nowhere: the program prints nothing. Null when out of memory.
Context makeSilentContext() noexcept;

// The device gray every picture is turned into: D50 white and a plain 2.2 gamma curve.
Profile makeDeviceGrayProfile(cmsContext context) noexcept;

// Rendering intent for every conversion to gray.
inline constexpr cmsUInt32Number kIntent = INTENT_PERCEPTUAL;

}  // namespace wm::lcms
