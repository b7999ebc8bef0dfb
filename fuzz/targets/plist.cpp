// Fuzz target: property lists (XML and binary) and the settings files read from them. Any bytes
// must parse or be refused without harm. Invariants:
// - a parsed document holds only valid UTF-8 keys and strings without zero characters;
// - tighter limits never accept what the defaults refuse, and give the same entries;
// - the settings layer over the same bytes is present exactly when the root is a dictionary, and
//   finds every key with its last value, each number field read by the integer rule from the
//   element's value;
// - a document of scalars and arrays written back (XML and binary) reads back as itself;
// - integers of any length, made from the input: decimal digits as <integer>, <string> and <real>
//   in XML, and 1-, 2-, 4-, 8- and 16-byte binary integers, read as the value saturated at the
//   int32 limits (computed here independently, in 128 bits or on the digits).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory_file.h"
#include "platform/plist/property_list.h"
#include "platform/text_encoding/text_encoding.h"
#include "settings/decimal_text.h"
#include "settings/settings_file.h"

namespace {

using wm::PlistDocument;
using wm::PlistEntry;
using wm::PlistKind;
using wm::PlistValue;
using wm::Status;

// Reals compare as bits (NaN reads back as NaN, and -0 as -0), but for `anyZeroSign`: the XML
// writer of libplist 2.2 writes -0 as 0.0.
bool sameValue(const PlistValue& a, const PlistValue& b, bool anyZeroSign = false) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case PlistKind::string:
      return a.text == b.text;
    case PlistKind::integer:
      return a.integer == b.integer;
    case PlistKind::real:
      return std::memcmp(&a.real, &b.real, sizeof a.real) == 0 ||
             (std::isnan(a.real) && std::isnan(b.real)) ||
             (anyZeroSign && a.real == 0 && b.real == 0);
    case PlistKind::boolean:
      return a.flag == b.flag;
    case PlistKind::array:
      if (a.elements.size() != b.elements.size()) return false;
      for (std::size_t i = 0; i < a.elements.size(); ++i) {
        if (!sameValue(a.elements[i], b.elements[i], anyZeroSign)) return false;
      }
      return true;
    default:
      return true;
  }
}

// The root dictionary as a map: a key that occurs more than once keeps its last value.
std::map<std::string, const PlistValue*> lastValues(const PlistDocument& document) {
  std::map<std::string, const PlistValue*> values;
  for (const PlistEntry& entry : document.entries) values[entry.key] = &entry.value;
  return values;
}

bool sameEntries(const PlistDocument& a, const PlistDocument& b, bool anyZeroSign = false) {
  const auto left = lastValues(a);
  const auto right = lastValues(b);
  if (left.size() != right.size()) return false;
  for (const auto& [key, value] : left) {
    const auto found = right.find(key);
    if (found == right.end() || !sameValue(*value, *found->second, anyZeroSign)) return false;
  }
  return true;
}

void checkText(const std::string& text) {
  if (text.find('\0') != std::string::npos || !wm::isWellFormedUtf8(text)) std::abort();
}

void checkValue(const PlistValue& value) {
  if (value.kind == PlistKind::string) checkText(value.text);
  if (value.kind != PlistKind::array && !value.elements.empty()) std::abort();
  for (const PlistValue& element : value.elements) {
    checkValue(element);
    // Only one level of content: deeper containers carry their kind alone.
    if (!element.elements.empty()) std::abort();
  }
}

// Whether encodePropertyList can write every value: scalars, and containers (an array's
// elements one level deep; deeper containers are written empty, as they were read).
bool writable(const PlistValue& value) {
  switch (value.kind) {
    case PlistKind::string:
    case PlistKind::integer:
    case PlistKind::real:
    case PlistKind::boolean:
    case PlistKind::dictionary:
      return true;
    case PlistKind::array:
      for (const PlistValue& element : value.elements) {
        if (!writable(element)) return false;
      }
      return true;
    default:
      return false;
  }
}

void checkRoundTrip(const PlistDocument& document, wm::PlistForm form) {
  const std::optional<std::string> written = wm::encodePropertyList(document.entries, form);
  if (!written) std::abort();
  const PlistDocument back = wm::parsePropertyList(*written);
  if (!back.status.ok() || back.rootKind != PlistKind::dictionary || back.form != form ||
      !sameEntries(document, back, form == wm::PlistForm::xml)) {
    std::abort();
  }
}

void checkSettings(const std::uint8_t* data, std::size_t size, const PlistDocument& document) {
  wm::fuzz::MemoryFile& file = wm::fuzz::sharedMemoryFile();
  file.assign(data, size);
  const wm::SettingsFile settings = wm::loadSettingsFile(file.path());
  const bool expected = document.status.ok() && document.rootKind == PlistKind::dictionary;
  if (settings.present() != expected) std::abort();
  if (!settings.present()) {
    if (!settings.entries.empty() || settings.status.failure().words().empty()) std::abort();
    return;
  }
  const auto values = lastValues(document);
  if (settings.entries.size() != values.size()) std::abort();
  for (const auto& [key, value] : values) {
    const wm::SettingsEntry* entry = wm::findEntry(settings, key);
    if (entry == nullptr) std::abort();
    const std::size_t count = value->kind == PlistKind::array ? value->elements.size() : 0;
    if (entry->size() != count) std::abort();
    for (std::size_t i = 0; i <= count; ++i) {
      const auto integer = wm::entryInteger(*entry, i);
      const auto flag = wm::entryFlag(*entry, i);
      const auto text = wm::entryString(*entry, i);
      if (i == count) {
        if (integer || flag || text) std::abort();  // past the end: missing
        continue;
      }
      const PlistValue& element = value->elements[i];
      const bool isText = element.kind == PlistKind::string;
      const bool isNumber = element.kind == PlistKind::integer || element.kind == PlistKind::real;
      if (text.has_value() != isText || (isText && *text != element.text)) std::abort();
      if (integer.has_value() != (isText || isNumber)) std::abort();
      if (flag.has_value() != (isText || element.kind == PlistKind::boolean)) std::abort();
      if (isText && *flag != (element.text == "TRUE")) std::abort();
      // Numbers by the integer rule, from the element's own value.
      std::optional<std::int32_t> rule;
      if (isText) rule = wm::readDecimalInteger(element.text);
      if (element.kind == PlistKind::integer) rule = wm::saturateToInt32(element.integer);
      if (element.kind == PlistKind::real) rule = wm::truncateToInt32(element.real);
      if (integer != rule) std::abort();
    }
    for (const std::string& similar : wm::similarKeys(settings, key)) {
      if (similar == key) std::abort();
    }
  }
}

// --- Integers made from the input, with their expected values -----------------------------

using Int128 = __int128;

std::int32_t saturate(Int128 value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

// A decimal number as text: an optional sign and 1 to 80 digits, the first not 0 (a leading 0
// reads as octal in an <integer>). Its value saturated, computed on the digits themselves.
struct DecimalCase {
  std::string text;
  std::int32_t expected = 0;
};

DecimalCase decimalFrom(const std::uint8_t* data, std::size_t size) {
  DecimalCase c;
  const bool negative = size > 0 && data[0] % 3 == 1;
  if (size > 0 && data[0] % 3 != 0) c.text += negative ? '-' : '+';
  std::string digits;
  const std::size_t count = std::min<std::size_t>(size > 1 ? size - 1 : 1, 80);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned byte = i + 1 < size ? data[i + 1] : 1u;
    digits += static_cast<char>(i == 0 ? '1' + byte % 9 : '0' + byte % 10);
  }
  c.text += digits;
  // Beyond the range when longer than 10 digits, or 10 digits above the limit's.
  const std::string limit = negative ? "2147483648" : "2147483647";
  const bool beyond =
      digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
  if (beyond) {
    c.expected = negative ? INT32_MIN : INT32_MAX;
  } else {
    const long long magnitude = std::stoll(digits);
    c.expected = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  }
  return c;
}

std::string bigEndian(unsigned __int128 value, unsigned width) {
  std::string bytes(width, '\0');
  for (unsigned i = 0; i < width; ++i) {
    bytes[width - 1 - i] = static_cast<char>(static_cast<std::uint8_t>(value & 0xFFu));
    value >>= 8;
  }
  return bytes;
}

// A binary property list {"k": [integers...]}: one-byte references and offsets.
std::string binaryWithIntegers(const std::vector<std::string>& integers) {
  std::vector<std::string> objects = {"\x51k"};
  std::string array(1, static_cast<char>(0xA0 | integers.size()));
  for (std::size_t i = 0; i < integers.size(); ++i) {
    objects.push_back(integers[i]);
    array += static_cast<char>(i + 1);
  }
  objects.push_back(array);
  objects.push_back(std::string("\xD1\x00", 2) + static_cast<char>(objects.size() - 1));
  std::string out = "bplist00";
  std::string table;
  for (const std::string& object : objects) {
    table += static_cast<char>(out.size());
    out += object;
  }
  const std::size_t tableOffset = out.size();
  out += table;
  out += std::string(6, '\0') + '\x01' + '\x01';
  out +=
      bigEndian(objects.size(), 8) + bigEndian(objects.size() - 1, 8) + bigEndian(tableOffset, 8);
  return out;
}

const wm::SettingsEntry& loadEntry(const std::string& bytes, wm::SettingsFile& file) {
  wm::fuzz::MemoryFile& memory = wm::fuzz::sharedMemoryFile();
  memory.assign(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  file = wm::loadSettingsFile(memory.path());
  const wm::SettingsEntry* entry = wm::findEntry(file, "k");
  if (entry == nullptr) std::abort();
  return *entry;
}

void checkIntegers(const std::uint8_t* data, std::size_t size) {
  const DecimalCase decimal = decimalFrom(data, size);
  wm::SettingsFile file;
  const wm::SettingsEntry& xml = loadEntry(
      "<plist><dict><key>k</key><array><integer>" + decimal.text + "</integer><string>" +
          decimal.text + "</string><real>" + decimal.text + "</real></array></dict></plist>",
      file);
  for (std::size_t i = 0; i < 3; ++i) {
    if (wm::entryInteger(xml, i) != decimal.expected) std::abort();
  }

  // Binary: the first 16 bytes of the input (zeros after its end), as integers of each width.
  unsigned __int128 bits = 0;
  for (std::size_t i = 0; i < 16; ++i) bits = (bits << 8) | (i < size ? data[i] : 0u);
  std::vector<std::string> integers;
  std::vector<std::int32_t> expected;
  for (unsigned power = 0; power <= 4; ++power) {
    const unsigned width = 1u << power;
    const unsigned __int128 low =
        width == 16 ? bits : bits >> (8 * (16 - width));  // the leading bytes
    integers.push_back(static_cast<char>(0x10 | power) + bigEndian(low, width));
    // 1, 2 and 4 bytes are unsigned; 8 and 16 bytes are signed.
    Int128 value = static_cast<Int128>(low);
    if (width == 8) value = static_cast<std::int64_t>(static_cast<std::uint64_t>(low));
    if (width == 16) value = static_cast<Int128>(bits);
    expected.push_back(saturate(value));
  }
  const wm::SettingsEntry& binary = loadEntry(binaryWithIntegers(integers), file);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (wm::entryInteger(binary, i) != expected[i]) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const PlistDocument document = wm::parsePropertyList(bytes);

  if (!document.status.ok()) {
    if (!document.entries.empty()) std::abort();
  } else {
    if (document.form == wm::PlistForm::none) std::abort();
    if (document.rootKind != PlistKind::dictionary && !document.entries.empty()) std::abort();
    for (const PlistEntry& entry : document.entries) {
      checkText(entry.key);
      checkValue(entry.value);
    }
  }

  wm::PlistLimits tight;
  tight.maxDepth = 3;
  tight.maxItems = 48;
  tight.maxKeys = 16;
  tight.maxTextBytes = 512;
  tight.maxEntityWork = 2048;
  const PlistDocument small = wm::parsePropertyList(bytes, tight);
  if (small.status.ok() && (!document.status.ok() || small.rootKind != document.rootKind ||
                            small.form != document.form || !sameEntries(small, document))) {
    std::abort();
  }

  checkSettings(data, size, document);
  checkIntegers(data, size);

  if (document.status.ok() && document.rootKind == PlistKind::dictionary) {
    bool allWritable = true;
    for (const PlistEntry& entry : document.entries)
      allWritable = allWritable && writable(entry.value);
    if (allWritable) {
      checkRoundTrip(document, wm::PlistForm::xml);
      checkRoundTrip(document, wm::PlistForm::binary);
    }
  }
  return 0;
}
