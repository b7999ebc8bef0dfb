// The device URI of a queue whose watermark is required: it names the watermark backend, which
// checks each job before it hands it to the queue's real backend. The real URI rides inside,
// percent-encoded, except for its user name and password, which stay in the URI's own user-info
// part: cupsd shows every client a device URI without that part, so the real URI's password
// stays as hidden as it was.
//
//   ipp://printer.example/ipp/print watermark://device/ipp%3A%2F%2Fprinter.example%2Fipp%2Fprint
//   ipp://alice:pw@host/printers/q watermark://alice:pw@device/ipp%3A%2F%2F%40host%2Fprinters%2Fq
//
// (the "@" left in the encoded URI marks where the user info goes back).
#pragma once

#include <optional>
#include <string>

namespace wm::queue {

// The watermark backend's URI scheme, and its program's name in CUPS' backend folder.
inline constexpr char kBackendScheme[] = "watermark";

// `uri`'s scheme ("ipp"), or empty when it has none.
std::string uriScheme(const std::string& uri);

// True when `uri` names the watermark backend.
bool isWatermarkDeviceUri(const std::string& uri);

// The watermark backend's URI for the real device URI `real`.
std::string wrapDeviceUri(const std::string& real);

struct RealDeviceUri {
  std::string uri;
  // The real URI had a user name or password that the URI given did not carry (cupsd leaves it
  // out of every device URI it shows); `uri` is then without it.
  bool credentialsHidden = false;
};

// The real device URI inside a watermark backend's URI, or nothing when `uri` is not one.
std::optional<RealDeviceUri> unwrapDeviceUri(const std::string& uri);

// `uri` without the user name and password of its authority, as cupsd shows device URIs.
std::string withoutCredentials(const std::string& uri);

}  // namespace wm::queue
