#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/plist/structure_check.h"

namespace wm::plist_detail {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isCSpace(char c) { return isXmlSpace(c) || c == '\v' || c == '\f'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isLeafName(std::string_view name) {
  return name == "key" || name == "string" || name == "integer" || name == "real" ||
         name == "date" || name == "data" || name == "true" || name == "false";
}

// The parser skips double-quoted runs inside tags and processing instructions while we search
// plainly for the end marker. Both find the same end exactly when the text before our end has
// an even number of quotes and no '<'; anything else is refused, so the two never disagree on
// where a tag ends.
bool plainTagText(std::string_view text) {
  std::size_t quotes = 0;
  for (const char c : text) {
    if (c == '<') return false;
    if (c == '"') ++quotes;
  }
  return quotes % 2 == 0;
}

// The predefined entities and numeric character references; the parser refuses every other
// name, and so do we, before it is asked.
bool knownEntity(std::string_view name) {
  if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") {
    return true;
  }
  if (name.size() >= 2 && name[0] == '#') {
    std::string_view digits = name.substr(1);
    bool hex = false;
    if (digits[0] == 'x' || digits[0] == 'X') {
      hex = true;
      digits = digits.substr(1);
    }
    if (digits.empty()) return false;
    for (const char c : digits) {
      if (hex ? !isHexDigit(c) : !isDigit(c)) return false;
    }
    return true;
  }
  return false;
}

// The value of a digit in any base up to 16, or 16 for anything else.
unsigned digitValue(char c) {
  if (isDigit(c)) return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 16;
}

// The value of an <integer>'s content (comments removed, leading XML white space already
// skipped) as the parser reads it, but clamped to the 64-bit range instead of wrapped. The parser
// takes a sign at the very start, then hands the rest to strtoull with base 0: C white space, a
// sign of its own, then 0x hexadecimal, 0 octal or decimal digits. Both signs count.
std::int64_t integerValue(std::string_view text) {
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // |INT64_MIN|
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  while (i < text.size() && isCSpace(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i++] == '-') negative = !negative;
  }
  unsigned base = 10;
  if (i < text.size() && text[i] == '0') {
    const bool hex = i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
                     isHexDigit(text[i + 2]);
    base = hex ? 16 : 8;
    if (hex) i += 2;
  }
  // The magnitude, exact up to 2^63; anything larger is beyond both limits.
  std::uint64_t magnitude = 0;
  bool beyond = false;
  for (; i < text.size(); ++i) {
    const unsigned digit = digitValue(text[i]);
    if (digit >= base) break;
    if (beyond) continue;
    if (magnitude > (kLimit - digit) / base) {
      beyond = true;
    } else {
      magnitude = magnitude * base + digit;
    }
  }
  if (negative) {
    if (beyond || magnitude == kLimit) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
  }
  if (beyond || magnitude >= kLimit) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(magnitude);
}

class XmlChecker {
 public:
  XmlChecker(std::string_view text, const PlistLimits& limits, CheckFindings* findings)
      : s_(text), limits_(limits), findings_(findings) {}

  Status run() {
    if (s_.find('\0') != npos) return Error::plistZeroCharacter;
    while (true) {
      while (pos_ < s_.size() && isXmlSpace(s_[pos_])) ++pos_;
      if (pos_ == s_.size()) break;
      if (s_[pos_] != '<') return Error::plistMalformed;
      const Status step = markup();
      if (!step.ok()) return step;
    }
    if (!open_.empty() || !rootStarted_) return Error::plistMalformed;
    return {};
  }

 private:
  struct OpenElement {
    std::string_view name;
    bool isRoot = false;
  };

  bool startsWith(std::string_view literal) const {
    return s_.substr(pos_, literal.size()) == literal;
  }

  // One piece of markup starting at '<'.
  Status markup() {
    if (startsWith("<?")) {
      const std::size_t end = s_.find("?>", pos_ + 2);
      if (end == npos || !plainTagText(s_.substr(pos_ + 2, end - pos_ - 2))) {
        return Error::plistMalformed;
      }
      pos_ = end + 2;
      return {};
    }
    if (startsWith("<!--")) return skipComment();
    if (startsWith("<!DOCTYPE")) {
      if (sawDoctype_ || sawPlist_ || rootStarted_) return Error::plistMalformed;
      sawDoctype_ = true;
      const std::size_t end = s_.find('>', pos_);
      if (end == npos) return Error::plistMalformed;
      const std::string_view body = s_.substr(pos_ + 9, end - pos_ - 9);
      // An internal subset is where entities are declared; a settings file has no use for one.
      if (body.find('[') != npos) return Error::plistCustomEntity;
      if (!plainTagText(body)) return Error::plistMalformed;
      pos_ = end + 1;
      return {};
    }
    if (startsWith("<!")) return Error::plistMalformed;
    if (startsWith("</")) return closeContainer();
    return openElement();
  }

  Status skipComment() {
    const std::size_t end = s_.find("-->", pos_ + 4);
    if (end == npos) return Error::plistMalformed;
    pos_ = end + 3;
    return {};
  }

  std::string_view nameAt(std::size_t from) const {
    std::size_t end = from;
    while (end < s_.size() && !isXmlSpace(s_[end]) && s_[end] != '<' && s_[end] != '>' &&
           s_[end] != '/') {
      ++end;
    }
    return s_.substr(from, end - from);
  }

  Status closeContainer() {
    const std::string_view name = nameAt(pos_ + 2);
    std::size_t at = pos_ + 2 + name.size();
    while (at < s_.size() && isXmlSpace(s_[at])) ++at;
    if (at == s_.size() || s_[at] != '>') return Error::plistMalformed;
    if (open_.empty() || open_.back().name != name) return Error::plistMalformed;
    if (open_.back().isRoot) rootDone_ = true;
    if (name != "plist") --depth_;
    open_.pop_back();
    pos_ = at + 1;
    return {};
  }

  Status openElement() {
    const std::size_t nameStart = pos_ + 1;
    const std::string_view name = nameAt(nameStart);
    const std::size_t afterName = nameStart + name.size();
    const std::size_t end = s_.find('>', afterName);
    if (name.empty() || end == npos) return Error::plistMalformed;
    const std::string_view rest = s_.substr(afterName, end - afterName);
    // After the name: nothing, "/", or white space and attributes. "<array/x>" is one unknown
    // name to the parser, so it is refused here too.
    if (!rest.empty() && rest != "/" && !isXmlSpace(rest[0])) return Error::plistMalformed;
    if (!plainTagText(rest)) return Error::plistMalformed;
    const bool selfClosing = !rest.empty() && rest.back() == '/';
    pos_ = end + 1;

    if (name == "plist") {
      if (selfClosing || sawPlist_ || rootStarted_ || !open_.empty()) {
        return Error::plistMalformed;
      }
      sawPlist_ = true;
      open_.push_back({name, false});
      return {};
    }

    // A value. There is one root value; a second one is refused.
    if (rootDone_) return Error::plistMalformed;
    const bool isRoot = !rootStarted_;
    rootStarted_ = true;
    if (++items_ > limits_.maxItems) return Error::plistTooManyItems;

    if (name == "array" || name == "dict") {
      if (selfClosing) {
        if (isRoot) rootDone_ = true;
        return {};
      }
      if (++depth_ > limits_.maxDepth) return Error::plistNestedTooDeep;
      open_.push_back({name, isRoot});
      return {};
    }
    if (!isLeafName(name)) return Error::plistMalformed;
    if (name == "key" && ++keys_ > limits_.maxKeys) return Error::plistTooManyItems;
    if (isRoot) rootDone_ = true;
    if (selfClosing) return {};
    return leafContent(name);
  }

  // Text up to the closing tag of `name`, with comments and CDATA sections inside, as the
  // parser reads it. Entities matter only where the parser decodes them: keys and strings. An
  // integer's content is gathered (as the parser gathers it) to be read here.
  Status leafContent(std::string_view name) {
    const bool decoded = name == "key" || name == "string";
    const bool integer = name == "integer";
    const std::size_t contentStart = pos_;
    std::string content;
    bool firstRun = true;
    while (true) {
      const std::size_t lt = s_.find('<', pos_);
      if (lt == npos) return Error::plistMalformed;
      const std::size_t textBytes = lt - pos_;
      text_ += textBytes;
      if (text_ > limits_.maxTextBytes) return Error::plistTooManyItems;
      if (decoded) {
        const Status entities = checkEntities(s_.substr(pos_, textBytes));
        if (!entities.ok()) return entities;
      }
      if (integer) {
        std::string_view run = s_.substr(pos_, textBytes);
        // The parser skips XML white space at the start of the content, and only there.
        while (firstRun && !run.empty() && isXmlSpace(run.front())) run.remove_prefix(1);
        content.append(run);
      }
      firstRun = false;
      pos_ = lt;
      if (startsWith("<!--")) {
        const Status comment = skipComment();
        if (!comment.ok()) return comment;
        continue;
      }
      if (startsWith("<![CDATA[")) {
        const std::size_t end = s_.find("]]>", pos_ + 9);
        if (end == npos) return Error::plistMalformed;
        text_ += end - pos_ - 9;
        if (text_ > limits_.maxTextBytes) return Error::plistTooManyItems;
        if (integer) content.append(s_.substr(pos_ + 9, end - pos_ - 9));
        pos_ = end + 3;
        continue;
      }
      if (!startsWith("</") || s_.substr(pos_ + 2, name.size()) != name) {
        return Error::plistMalformed;
      }
      if (integer) integerAt(contentStart, pos_ - contentStart, content);
      std::size_t at = pos_ + 2 + name.size();
      while (at < s_.size() && isXmlSpace(s_[at])) ++at;
      if (at == s_.size() || s_[at] != '>') return Error::plistMalformed;
      pos_ = at + 1;
      return {};
    }
  }

  // An integer whose value reaches a 64-bit limit is handed to the parser as that limit's
  // plain digits (the parser then reads it exactly); others are left as they are.
  void integerAt(std::size_t offset, std::size_t length, std::string_view content) {
    const std::int64_t value = integerValue(content);
    if (value == std::numeric_limits<std::int64_t>::max()) {
      findings_->edits.push_back({offset, length, "9223372036854775807"});
    } else if (value == std::numeric_limits<std::int64_t>::min()) {
      findings_->edits.push_back({offset, length, "-9223372036854775808"});
    }
  }

  // One run of text as the parser decodes it (runs are separated by comments and CDATA).
  Status checkEntities(std::string_view text) {
    std::uint64_t count = 0;
    std::size_t at = text.find('&');
    while (at != npos) {
      const std::size_t semicolon = text.find(';', at + 1);
      if (semicolon == npos) return Error::plistMalformed;
      if (!knownEntity(text.substr(at + 1, semicolon - at - 1))) return Error::plistCustomEntity;
      ++count;
      at = text.find('&', semicolon + 1);
    }
    // count <= text.size() <= 2^32, so the product fits.
    entityWork_ += count * text.size();
    if (entityWork_ > limits_.maxEntityWork) return Error::plistTooManyItems;
    return {};
  }

  std::string_view s_;
  const PlistLimits& limits_;
  CheckFindings* findings_;
  std::size_t pos_ = 0;
  std::vector<OpenElement> open_;
  std::uint32_t depth_ = 0;
  std::uint64_t items_ = 0;
  std::uint64_t keys_ = 0;
  std::uint64_t text_ = 0;
  std::uint64_t entityWork_ = 0;
  bool sawDoctype_ = false;
  bool sawPlist_ = false;
  bool rootStarted_ = false;
  bool rootDone_ = false;
};

}  // namespace

Status checkXmlStructure(std::string_view text, const PlistLimits& limits,
                         CheckFindings* findings) {
  return XmlChecker(text, limits, findings).run();
}

}  // namespace wm::plist_detail
