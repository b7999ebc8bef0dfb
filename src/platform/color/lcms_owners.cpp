/*
 * Creates the silent lcms2 context and the gray output profile, each null when creation fails.
 */
#include "platform/color/lcms_owners.h"

namespace wm::lcms {

namespace {

void ignoreLogEntry(cmsContext, cmsUInt32Number, const char*) {}

}  // namespace

Context makeSilentContext() noexcept {
  Context context(cmsCreateContext(nullptr, nullptr));
  if (context) cmsSetLogErrorHandlerTHR(context.get(), ignoreLogEntry);
  return context;
}

Profile makeDeviceGrayProfile(cmsContext context) noexcept {
  cmsToneCurve* curve = cmsBuildGamma(context, 2.2);
  if (curve == nullptr) return nullptr;
  Profile gray(cmsCreateGrayProfileTHR(context, cmsD50_xyY(), curve));
  // The profile keeps its own copy of the curve, so this one is freed either way.
  cmsFreeToneCurve(curve);
  return gray;
}

}  // namespace wm::lcms
