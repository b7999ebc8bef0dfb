// The CUPS server's own files on this machine that watermark-queue reads directly rather than
// through the server: the device URIs in printers.conf (where cupsd keeps a device's user name
// and password, which it shows no client) and the PPDs in its ppd folder (for when the server is
// not running). The server's folder and its filter user: queue/cups_server.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "errors/result.h"

namespace wm::queue {

// The device URI that printers.conf (under `root`) gives queue `queue`, with any user name and
// password; nothing when the file cannot be read (it is root's alone) or names no such queue.
std::optional<std::string> savedDeviceUri(const std::string& root, const std::string& queue);

// The queues whose PPDs under `root`/ppd hold watermark-queue's edits, or whose device in
// `root`/printers.conf goes through the watermark backend (when that file can be read), in name
// order.
Result<std::vector<std::string>> queuesWithWatermarkFiles(const std::string& root);

}  // namespace wm::queue
