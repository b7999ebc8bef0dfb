// The real device URI of a queue, for the watermark backend to wrap or to give back. cupsd shows
// every client a device URI without its user name and password, and keeps them only in
// printers.conf, root's alone, which it writes some seconds after a change (its
// DirtyCleanInterval, 30 by default). A URI through the watermark backend says whether the real
// one had them (device_uri.h); any other URI with an authority may have had them.
#pragma once

#include <optional>
#include <string>

namespace wm::queue {

// What printers.conf holds of a queue's device.
struct SavedDevice {
  bool readable = false;           // this user could read printers.conf
  std::optional<std::string> uri;  // the queue's DeviceURI there, when the file names the queue
};

// Why a user name or password of the device may be missing from the URI found.
enum class DeviceGap {
  none,        // the URI is whole
  unsaved,     // printers.conf does not hold the device the server shows (not saved yet)
  unreadable,  // this user cannot read printers.conf
};

struct RealDevice {
  std::string uri;                  // the real device URI, as far as it is known
  bool credentialsHidden = false;   // it lacks a user name or password that the device has
  DeviceGap gap = DeviceGap::none;  // otherwise none: it may lack them
};

// The real device URI of a queue whose server shows `shown`, completed from `saved`; nothing when
// `shown` names the watermark backend but holds no device URI it can read.
std::optional<RealDevice> realDevice(const std::string& shown, const SavedDevice& saved);

}  // namespace wm::queue
