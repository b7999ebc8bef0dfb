// The CUPS server's side of watermark-queue, over libcups: what a queue is, its PPD, and
// installing a changed PPD (the IPP request `lpadmin -P` makes). The server is the one the CUPS
// clients use (CUPS_SERVER, client.conf), so a private cupsd on a Unix socket works the same.
// This is the only file of the program that includes a CUPS header.
#pragma once

#include <optional>
#include <string>

namespace wm::queue {

enum class ServerFailure {
  noSuchQueue,
  notPermitted,  // the server wants an administrator (root, or its SystemGroup)
  noPpd,         // a raw queue, a class, a remote or temporary queue
  unreachable,
  failed,
};

struct ServerError {
  ServerFailure failure = ServerFailure::failed;
  std::string words;
};

struct QueueInfo {
  bool isClass = false;
  bool remote = false;     // a queue of another server, seen here
  bool temporary = false;  // made on demand for a network printer; goes away by itself
  std::string makeAndModel;
};

// The server's name as the clients use it (a socket path or a host name).
std::string serverName();

// True when the server runs on this machine, so that its filter folder and the files its filters
// read can be checked here.
bool serverIsLocal();

// Asks the server about queue `name`.
std::optional<ServerError> queryQueue(const std::string& name, QueueInfo& info);

// Fetches the queue's PPD, as the server serves it (/printers/NAME.ppd).
std::optional<ServerError> fetchPpd(const std::string& name, std::string& ppd);

// Installs `ppd` as the queue's PPD. The text never touches a file system: it is sent from
// memory.
std::optional<ServerError> installPpd(const std::string& name, const std::string& ppd);

// True when `name` is a name CUPS accepts for a queue: 1 to 127 printable ASCII characters,
// none of them a space, '/', '\\', '#', '?', '\'' or '"'.
bool validQueueName(const std::string& name);

}  // namespace wm::queue
