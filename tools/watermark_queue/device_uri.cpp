/*
 * Converts between a printer's real device URI and the watermark backend's URI around it, keeping
 * no state between calls. wrapDeviceUri cuts the user info out, leaves its "@" behind and
 * percent-encodes the remainder; unwrapDeviceUri decodes that text and lets the "@" tell whether
 * user info belongs there. Both directions split user info at the last "@" of the authority, so a
 * change to one must suit the other.
 */
#include "device_uri.h"

namespace wm::queue {

namespace {

constexpr char kHost[] = "device";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentEncoded(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    // Works on the unsigned value, because a negative char would give a negative index into hex
    // below.
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 0x0F];
    }
  }
  return out;
}

std::optional<std::string> percentDecoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both hex digits must be present: "%4" has size 2, so 0 + 2 >= 2 fails it, while "%41" passes
    // and gives 4 * 16 + 1 = 65, "A".
    if (i + 2 >= s.size()) return std::nullopt;
    const int high = hexValue(s[i + 1]);
    const int low = hexValue(s[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// The parts of "scheme://userinfo@rest": where the user info begins and ends (begin == end when
// there is none); false when the URI has no authority.
bool userInfoSpan(const std::string& uri, std::size_t* begin, std::size_t* end) {
  const std::string scheme = uriScheme(uri);
  if (scheme.empty() || uri.compare(scheme.size(), 3, "://") != 0) return false;
  *begin = scheme.size() + 3;
  // Ending the search here keeps an "@" in the path or query from being taken for the end of the
  // user info.
  const std::size_t authorityEnd = uri.find_first_of("/?#", *begin);
  const std::size_t at =
      uri.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd - 1);
  *end = at != std::string::npos && at >= *begin ? at : *begin;
  return true;
}

}  // namespace

std::string uriScheme(const std::string& uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = uri[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // Digits and "+-." count only after the first character, so "/dev/x:1" and "1a:b" have no
    // scheme.
    if (!letter && !(i > 0 && other)) return {};
  }
  return uri.substr(0, colon);
}

bool isWatermarkDeviceUri(const std::string& uri) { return uriScheme(uri) == kBackendScheme; }

std::string wrapDeviceUri(const std::string& real) {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string userInfo;
  std::string inner = real;
  if (userInfoSpan(real, &begin, &end) && end > begin) {
    userInfo = real.substr(begin, end - begin);
    inner = real.substr(0, begin) + real.substr(end);  // keeps the '@' as the mark
  }
  return std::string(kBackendScheme) + "://" + (userInfo.empty() ? "" : userInfo + "@") + kHost +
         "/" + percentEncoded(inner);
}

std::optional<RealDeviceUri> unwrapDeviceUri(const std::string& uri) {
  const std::string start = std::string(kBackendScheme) + "://";
  if (uri.compare(0, start.size(), start) != 0) return std::nullopt;
  // The encoded inner URI holds no bare slash, so in a wrapped URI the first one ends the
  // authority.
  const std::size_t slash = uri.find('/', start.size());
  if (slash == std::string::npos) return std::nullopt;
  const std::string authority = uri.substr(start.size(), slash - start.size());
  const std::size_t at = authority.rfind('@');
  const std::string userInfo = at == std::string::npos ? "" : authority.substr(0, at);
  const std::string host = at == std::string::npos ? authority : authority.substr(at + 1);
  if (host != kHost) return std::nullopt;
  const std::optional<std::string> inner = percentDecoded(uri.substr(slash + 1));
  // Refusing a nested watermark URI keeps the backend from being handed its own scheme as the real
  // device.
  if (!inner || uriScheme(*inner).empty() || isWatermarkDeviceUri(*inner)) return std::nullopt;
  std::size_t begin = 0;
  std::size_t end = 0;
  const bool marked =
      userInfoSpan(*inner, &begin, &end) && end == begin && inner->compare(begin, 1, "@") == 0;
  RealDeviceUri real;
  if (!marked) {
    // Without the mark there is no place for the user info to go back to, so the URI is refused
    // instead of losing it.
    if (!userInfo.empty()) return std::nullopt;
    real.uri = *inner;
  } else if (userInfo.empty()) {
    real.uri = inner->substr(0, begin) + inner->substr(begin + 1);
    real.credentialsHidden = true;
  } else {
    real.uri = inner->substr(0, begin) + userInfo + inner->substr(begin);
  }
  return real;
}

std::string withoutCredentials(const std::string& uri) {
  std::size_t begin = 0;
  std::size_t end = 0;
  if (!userInfoSpan(uri, &begin, &end) || end == begin) return uri;
  // end is the position of the "@", so one more is skipped to drop it too.
  return uri.substr(0, begin) + uri.substr(end + 1);
}

}  // namespace wm::queue
