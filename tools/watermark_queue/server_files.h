// The CUPS server's own files on this machine that watermark-queue reads directly rather than
// through the server: the device URIs in printers.conf (where cupsd keeps a device's user name
// and password, which it shows no client) and the PPDs in its ppd folder (for when the server is
// not running). The server's folder and its filter user: queue/cups_server.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "errors/result.h"
#include "real_device.h"

namespace wm::queue {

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

}  // namespace wm::queue
