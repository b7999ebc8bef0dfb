// The CUPS server's side of watermark-queue, over libcups: what a queue is, its PPD and device,
// and changing them (the IPP request `lpadmin -P` and `lpadmin -v` make). The server is the one
// the CUPS clients use (CUPS_SERVER, client.conf), so a private cupsd on a Unix socket works the
// same. This is the only file of the program that includes a CUPS header.
//
// Failures are queueNotFound, queueNotPermitted (the server wants an administrator: root, or its
// SystemGroup), queueWithoutPpd, serverUnreachable or serverRefused, with the server's words.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "errors/result.h"

namespace wm::queue {

// What the server says of a queue. (Its "remote" flag is no reason to refuse a queue: cupsd also
// sets it on a local queue whose device is another CUPS server's printer.)
struct QueueInfo {
  bool isClass = false;
  bool temporary = false;  // made on demand for a network printer; goes away by itself
  std::string makeAndModel;
  std::string deviceUri;  // as the server shows it: without any user name and password
  // How the server knows who prints on the queue (its uri-authentication-supported, from the
  // queue's policy for printing): "requesting-user-name" (the name a client sends), "basic",
  // "negotiate", ...
  std::string authentication;
  // True when the server makes users authenticate to print, so that a job's user is one the
  // server checked; otherwise a job's user is whatever name its client sends.
  bool usersAuthenticated() const;
};

// The server's name as the clients use it (a socket path or a host name).
std::string serverName();

// True when the server runs on this machine, so that its filter folder, its configuration and
// the files its filters read can be checked here.
bool serverIsLocal();

// Asks the server about queue `name`.
Result<QueueInfo> queryQueue(const std::string& name);

// The names of the server's printers (classes left out), in the server's order.
Result<std::vector<std::string>> listQueues();

// Fetches the queue's PPD, as the server serves it (/printers/NAME.ppd); queueWithoutPpd when it
// has none.
Result<std::string> fetchPpd(const std::string& name);

// Changes queue `name` in one request: installs `ppd` as its PPD when given (sent from memory:
// the text never touches a file system) and sets its device URI when given.
Status changeQueue(const std::string& name, const std::optional<std::string>& ppd,
                   const std::optional<std::string>& deviceUri);

// True when `name` is a name cupsd accepts for a queue: 1 to 127 bytes, none of them a control
// character, a space, '/', '\\', '#', '?', '\'' or '"' (bytes of UTF-8 characters are fine).
bool validQueueName(const std::string& name);

}  // namespace wm::queue
