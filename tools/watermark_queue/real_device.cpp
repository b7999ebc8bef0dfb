#include "real_device.h"

#include "device_uri.h"

namespace wm::queue {

namespace {

// The real URI of a device URI as cupsd shows or saves it: itself, or the one it wraps.
std::optional<RealDeviceUri> realOf(const std::string& uri) {
  if (!isWatermarkDeviceUri(uri)) return RealDeviceUri{uri, false};
  return unwrapDeviceUri(uri);
}

}  // namespace

std::optional<RealDevice> realDevice(const std::string& shown, const SavedDevice& saved) {
  const std::optional<RealDeviceUri> real = realOf(shown);
  if (!real) return std::nullopt;
  if (saved.uri) {
    // The saved URI counts when it is the device the server shows, but for its user info.
    const std::optional<RealDeviceUri> kept = realOf(*saved.uri);
    if (kept && !kept->credentialsHidden && withoutCredentials(kept->uri) == real->uri) {
      return RealDevice{kept->uri, false, DeviceGap::none};
    }
  }
  // A URI without an authority has no user info, and one through the watermark backend marks
  // where it had some.
  const bool mayHaveHidden =
      real->credentialsHidden ||
      (!isWatermarkDeviceUri(shown) && real->uri.find("://") != std::string::npos);
  if (!mayHaveHidden) return RealDevice{real->uri, false, DeviceGap::none};
  return RealDevice{real->uri, real->credentialsHidden,
                    saved.readable ? DeviceGap::unsaved : DeviceGap::unreadable};
}

}  // namespace wm::queue
