/*
 * Looks up, lists and changes the queues of a CUPS server and fetches their PPDs, through libcups.
 * Each of the four operations registers the password callback, opens its own connection, makes its
 * request on it and turns the outcome into a result or a Failure; connection and response are
 * released on every return. IPP outcomes are read from libcups' last-error state, so ippFailure
 * must come straight after the request, before another libcups call replaces that state. PPD text
 * passes through an in-memory file, because libcups reads and writes such data through a file
 * descriptor.
 */
#include "queue_server.h"

#include <cups/cups.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "print/message_text.h"

namespace wm::queue {

namespace {

// Frees a libcups object with its own release function when its owner goes.
template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* object) const {
    // unique_ptr calls its deleter only for a non-null pointer, so a failed connection or a
    // missing response never reaches the release function.
    Release(object);
  }
};
using Connection = std::unique_ptr<http_t, ReleaseWith<httpClose>>;
using Response = std::unique_ptr<ipp_t, ReleaseWith<ippDelete>>;

// A connection to the CUPS server the environment names (CUPS_SERVER, client.conf); empty when
// it cannot be reached.
Connection connectToServer() {
  // Tries IPv4 and IPv6 alike, in blocking mode, and gives up after 30000 ms, so a silent host
  // cannot hold a command for ever.
  return Connection(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                 30000, nullptr));
}

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  // A negative descriptor means there is nothing to close: memfd_create failed, or changeQueue has
  // no PPD to send.
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same number twice, and by then the number could belong to another open
  // file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The failure to report when the memory file that carries a PPD to or from the server could not
// be made.
std::optional<Failure> noBuffer(const Fd& fd) {
  // Call this right after memfd_create: the message is built from errno, which a later call may
  // overwrite.
  if (fd.get() >= 0) return std::nullopt;
  return Failure(Error::serverRefused,
                 std::string("cannot make a buffer for the PPD: ") + std::strerror(errno));
}

// Never prompts for a password when there is no terminal to ask on: the request then fails as
// not permitted instead of hanging.
const char* passwordCallback(const char* prompt, http_t*, const char*, const char*, void*) {
  if (!isatty(STDIN_FILENO)) return nullptr;
  return cupsGetPassword(prompt);
}

void setUpClient() {
  // A plain flag is enough for a single thread only; libcups keeps the callback per thread, so a
  // second thread would go without it.
  static bool done = false;
  if (!done) {
    cupsSetPasswordCB2(passwordCallback, nullptr);
    done = true;
  }
}

// The host is always "localhost" because the connection, not this URI, decides which server is
// reached. The name is percent-encoded, so "Büro" ends as "/printers/B%C3%BCro". A name that
// passes validQueueName grows to at most 3 * 127 = 381 bytes, well within HTTP_MAX_URI.
std::string printerUri(const std::string& name) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", name.c_str());
  return uri;
}

Failure unreachable() {
  return Failure(Error::serverUnreachable, "cannot reach the CUPS server at " +
                                               outsideText(serverName()) + " (is cupsd running?)");
}

// `doing` is a bare verb phrase such as "list its queues", since it has to read well after both
// "let this user" and "refused to".
std::optional<Failure> ippFailure(const char* doing) {
  const ipp_status_t status = cupsLastError();
  const std::string said = outsideText(cupsLastErrorString() ? cupsLastErrorString() : "");
  switch (status) {
    // The other two success codes mean that the request was carried out although some attributes
    // were ignored, substituted or in conflict.
    case IPP_STATUS_OK:
    case IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED:
    case IPP_STATUS_OK_CONFLICTING:
      return std::nullopt;
    case IPP_STATUS_ERROR_NOT_FOUND:
      return Failure(Error::queueNotFound, "the server has no such queue");
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
      return Failure(Error::queueNotPermitted,
                     std::string("the server does not let this user ") + doing +
                         " (run it as root, or as an administrator of the CUPS server): " + said);
    // libcups can set this status itself when it loses the connection, so it is reported like a
    // server that never answered.
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
      return unreachable();
    default:
      return Failure(Error::serverRefused,
                     std::string("the server refused to ") + doing + ": " + said);
  }
}

// Gives the first value only. A missing attribute and one of another type both come back as an
// empty string, so callers cannot tell them from an empty value.
std::string textAttribute(ipp_t* response, const char* name, ipp_tag_t tag) {
  ipp_attribute_t* a = ippFindAttribute(response, name, tag);
  const char* value = a ? ippGetString(a, 0, nullptr) : nullptr;
  return value ? value : "";
}

}  // namespace

std::string serverName() { return cupsServer(); }

bool serverIsLocal() {
  const std::string server = cupsServer();
  return !server.empty() && (server[0] == '/' || server == "localhost" ||
                             server.rfind("127.", 0) == 0 || server == "::1" || server == "[::1]");
}

bool validQueueName(const std::string& name) {
  // The limit counts bytes, not characters: 64 two-byte letters make 128 bytes and are refused.
  if (name.empty() || name.size() > 127) return false;
  for (char c : name) {
    // Where char is signed, the UTF-8 byte 0xC3 would be -61 and fail the `<= 0x20` test; as
    // unsigned it is 195 and passes.
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '/' || c == '\\' || c == '#' || c == '?' || c == '\'' ||
        c == '"') {
      return false;
    }
  }
  return true;
}

Result<QueueInfo> queryQueue(const std::string& name) {
  setUpClient();
  const Connection http = connectToServer();
  if (!http.get()) return unreachable();
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               printerUri(name).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  // The server is asked for these attributes alone, so one that is read below must also be named
  // here.
  static const char* const wanted[] = {"printer-type", "printer-is-temporary",
                                       "printer-make-and-model", "device-uri",
                                       "uri-authentication-supported"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                sizeof(wanted) / sizeof(wanted[0]), nullptr, wanted);
  // cupsDoRequest frees the request whether it succeeds or not, so the request has no owner here
  // and must not be used afterwards.
  const Response response(cupsDoRequest(http.get(), request, "/"));
  // The status is tested before the response because a refusal also arrives with a response
  // object; a non-null pointer does not mean success.
  if (auto failure = ippFailure("see the queue")) return *failure;
  if (!response.get()) return unreachable();
  QueueInfo info;
  if (ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-type", IPP_TAG_ENUM)) {
    // The type is a set of bits, so the class bit is masked out instead of comparing the whole
    // number.
    const int type = ippGetInteger(a, 0);
    info.isClass = (type & CUPS_PRINTER_CLASS) != 0;
  }
  if (ipp_attribute_t* a =
          ippFindAttribute(response.get(), "printer-is-temporary", IPP_TAG_BOOLEAN)) {
    info.temporary = ippGetBoolean(a, 0) != 0;
  }
  info.makeAndModel = textAttribute(response.get(), "printer-make-and-model", IPP_TAG_TEXT);
  info.deviceUri = textAttribute(response.get(), "device-uri", IPP_TAG_URI);
  info.authentication =
      textAttribute(response.get(), "uri-authentication-supported", IPP_TAG_KEYWORD);
  return info;
}

bool QueueInfo::usersAuthenticated() const {
  // An empty value, which is what queryQueue stores when the server does not say, counts as not
  // authenticated; "basic" or "negotiate" gives true.
  return !authentication.empty() && authentication != "requesting-user-name" &&
         authentication != "none";
}

Result<std::vector<std::string>> listQueues() {
  setUpClient();
  const Connection http = connectToServer();
  if (!http.get()) return unreachable();
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  static const char* const wanted[] = {"printer-name", "printer-type"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                sizeof(wanted) / sizeof(wanted[0]), nullptr, wanted);
  const Response response(cupsDoRequest(http.get(), request, "/"));
  std::vector<std::string> names;
  // No printers at all is "not found".
  if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return names;
  if (auto failure = ippFailure("list its queues")) return *failure;
  if (!response.get()) return unreachable();
  std::string name;
  int type = 0;
  // The response is one flat list in which a nameless attribute separates the groups. A printer is
  // added only when its group ends, because its name and type may come in either order. Given A
  // with type 4, a separator, then B with type 1 (the class bit), A is added at the separator and
  // B is dropped.
  for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a;
       a = ippNextAttribute(response.get())) {
    const char* attribute = ippGetName(a);
    if (!attribute) {  // the end of one printer's group
      // The leading group of operation attributes has no printer-name, so the empty name keeps it
      // out of the list.
      if (!name.empty() && (type & CUPS_PRINTER_CLASS) == 0) names.push_back(name);
      name.clear();
      // Without this reset, a printer sent without a type would inherit the class bit of the one
      // before it.
      type = 0;
      continue;
    }
    if (std::strcmp(attribute, "printer-name") == 0 && ippGetValueTag(a) == IPP_TAG_NAME) {
      name = ippGetString(a, 0, nullptr) ? ippGetString(a, 0, nullptr) : "";
    } else if (std::strcmp(attribute, "printer-type") == 0) {
      type = ippGetInteger(a, 0);
    }
  }
  // The last group need not be followed by a separator. If it was, the name is already cleared and
  // nothing is added twice.
  if (!name.empty() && (type & CUPS_PRINTER_CLASS) == 0) names.push_back(name);
  return names;
}

Result<std::string> fetchPpd(const std::string& name) {
  setUpClient();
  const Connection http = connectToServer();
  if (!http.get()) return unreachable();
  const Fd fd(memfd_create("watermark-queue-ppd", MFD_CLOEXEC));
  if (auto failure = noBuffer(fd)) return *failure;
  // libcups percent-encodes the resource's spaces, '%' and bytes of UTF-8 characters itself.
  const std::string resource = "/printers/" + name + ".ppd";
  const http_status_t status = cupsGetFd(http.get(), resource.c_str(), fd.get());
  switch (status) {
    case HTTP_STATUS_OK:
      break;
    // Any 404 is taken as a missing PPD, so use queryQueue first to learn whether the queue itself
    // exists.
    case HTTP_STATUS_NOT_FOUND:
      return Failure(Error::queueWithoutPpd, "the queue " + quotedText(name) + " has no PPD");
    case HTTP_STATUS_UNAUTHORIZED:
    case HTTP_STATUS_FORBIDDEN:
      return Failure(Error::queueNotPermitted,
                     "the server does not let this user read the queue's PPD");
    // This is libcups' own value for a failed exchange, not an HTTP status sent by the server.
    case HTTP_STATUS_ERROR:
      return unreachable();
    default:
      return Failure(Error::serverRefused,
                     std::string("fetching the queue's PPD failed: ") + httpStatus(status));
  }
  struct stat st {};
  // Writing the download left the offset at the end of the file; without the rewind the first read
  // would return 0 and count as a failure.
  if (fstat(fd.get(), &st) != 0 || lseek(fd.get(), 0, SEEK_SET) != 0) {
    return Failure(Error::serverRefused, "cannot read back the fetched PPD");
  }
  std::string ppd(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < ppd.size()) {
    const ssize_t n = read(fd.get(), ppd.data() + done, ppd.size() - done);
    // An interrupted read is retried. End of file before st_size bytes is an error, as the rest of
    // the string would still be zero bytes.
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return Failure(Error::serverRefused, "cannot read back the fetched PPD");
    }
    done += static_cast<std::size_t>(n);
  }
  return ppd;
}

Status changeQueue(const std::string& name, const std::optional<std::string>& ppd,
                   const std::optional<std::string>& deviceUri) {
  setUpClient();
  const Connection http = connectToServer();
  if (!http.get()) return unreachable();
  const Fd fd(ppd ? memfd_create("watermark-queue-ppd", MFD_CLOEXEC) : -1);
  if (ppd) {
    if (auto failure = noBuffer(fd)) return *failure;
    std::size_t done = 0;
    while (done < ppd->size()) {
      // write may take only part of the text, so `done` carries the position on to the next round.
      const ssize_t n = write(fd.get(), ppd->data() + done, ppd->size() - done);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        return Failure(Error::serverRefused, "cannot buffer the PPD");
      }
      done += static_cast<std::size_t>(n);
    }
    // Sending starts at the current offset, which is now behind the last byte written.
    if (lseek(fd.get(), 0, SEEK_SET) != 0) {
      return Failure(Error::serverRefused, "cannot buffer the PPD");
    }
  }
  // This operation also creates a printer that does not exist, so a caller that means to change
  // one must have checked the name beforehand.
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               printerUri(name).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  // The device goes into the printer group, as a value to set on the queue; the operation group
  // above says which queue and who asks.
  if (deviceUri) {
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, deviceUri->c_str());
  }
  // The PPD follows the IPP message in the same request, so PPD and device change together. The
  // first -1 means no PPD to send, the last that no output file is wanted.
  const Response response(cupsDoIORequest(http.get(), request, "/admin/", ppd ? fd.get() : -1, -1));
  if (auto failure = ippFailure("change the queue")) return *failure;
  if (!response.get()) return unreachable();
  return {};
}

}  // namespace wm::queue
