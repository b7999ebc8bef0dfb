// The CUPS server's own files on this machine, read directly rather than through the server:
// its ServerRoot folder (CUPS_SERVERROOT, else /etc/cups), the device URIs in printers.conf
// (where cupsd keeps a device's user name and password, which it shows no client), the PPDs in
// its ppd folder (for when the server is not running), and the user it runs filters and
// unprivileged backends as (cups-files.conf).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "errors/result.h"
#include "real_device.h"

namespace wm::queue {

// The server's configuration folder.
std::string serverRoot();

// A whole regular file of at most `limit` bytes (links followed): fileMissing, fileNotRegular,
// fileUnreadable or fileTooLarge otherwise.
Result<std::string> readWholeFile(const std::string& path, std::size_t limit);

// The device URI that printers.conf (under `root`) gives queue `queue`, with any user name and
// password, and whether this user could read the file (it is root's alone).
SavedDevice savedDevice(const std::string& root, const std::string& queue);

// At most how many seconds cupsd takes to write a change into printers.conf: the
// DirtyCleanInterval of cupsd.conf under `root` (30 when it names none), and a second or two for
// the server's loop.
int deviceSaveSeconds(const std::string& root);

// The queues whose PPDs under `root`/ppd hold watermark-queue's edits, or whose device in
// `root`/printers.conf goes through the watermark backend (when that file can be read), in name
// order.
Result<std::vector<std::string>> queuesWithWatermarkFiles(const std::string& root);

// The user and group cupsd runs filters and unprivileged backends as: cups-files.conf's User
// and Group under `root`, "lp" and "lp" when it names none.
struct RunIdentity {
  std::string user = "lp";
  std::string group = "lp";
};
RunIdentity filterIdentity(const std::string& root);

}  // namespace wm::queue
