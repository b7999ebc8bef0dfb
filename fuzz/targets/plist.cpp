// Fuzz target: property lists (XML and binary) and the settings files read from them. Any bytes
// must parse or be refused without harm. Invariants:
// - a parsed document holds only valid UTF-8 keys and strings without zero characters;
// - tighter limits never accept what the defaults refuse, and give the same entries;
// - the settings layer over the same bytes is present exactly when the root is a dictionary, and
//   finds every key with its last value;
// - a document of scalars and arrays written back (XML and binary) reads back as itself.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "memory_file.h"
#include "platform/plist/property_list.h"
#include "settings/settings_file.h"
#include "platform/text_encoding/text_encoding.h"

namespace {

using wm::PlistDocument;
using wm::PlistEntry;
using wm::PlistKind;
using wm::Status;
using wm::PlistValue;

bool sameValue(const PlistValue& a, const PlistValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case PlistKind::string:
      return a.text == b.text;
    case PlistKind::integer:
      return a.integer == b.integer;
    case PlistKind::real:
      // Compared as bits: NaN reads back as NaN, and -0 as -0.
      return std::memcmp(&a.real, &b.real, sizeof a.real) == 0 ||
             (std::isnan(a.real) && std::isnan(b.real));
    case PlistKind::boolean:
      return a.flag == b.flag;
    case PlistKind::array:
      if (a.elements.size() != b.elements.size()) return false;
      for (std::size_t i = 0; i < a.elements.size(); ++i) {
        if (!sameValue(a.elements[i], b.elements[i])) return false;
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

bool sameEntries(const PlistDocument& a, const PlistDocument& b) {
  const auto left = lastValues(a);
  const auto right = lastValues(b);
  if (left.size() != right.size()) return false;
  for (const auto& [key, value] : left) {
    const auto found = right.find(key);
    if (found == right.end() || !sameValue(*value, *found->second)) return false;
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
  if (!back.status.ok() || back.rootKind != PlistKind::dictionary ||
      back.form != form || !sameEntries(document, back)) {
    std::abort();
  }
}

void checkSettings(const std::uint8_t* data, std::size_t size, const PlistDocument& document) {
  wm::fuzz::MemoryFile& file = wm::fuzz::sharedMemoryFile();
  file.assign(data, size);
  const wm::SettingsFile settings = wm::loadSettingsFile(file.path());
  const bool expected =
      document.status.ok() && document.rootKind == PlistKind::dictionary;
  if (settings.present() != expected) std::abort();
  if (!settings.present()) {
    if (!settings.entries.empty() || settings.whyAbsent.empty()) std::abort();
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
    }
    for (const std::string& similar : wm::similarKeys(settings, key)) {
      if (similar == key) std::abort();
    }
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
  if (small.status.ok() &&
      (!document.status.ok() || small.rootKind != document.rootKind ||
       small.form != document.form || !sameEntries(small, document))) {
    std::abort();
  }

  checkSettings(data, size, document);

  if (document.status.ok() && document.rootKind == PlistKind::dictionary) {
    bool allWritable = true;
    for (const PlistEntry& entry : document.entries) allWritable = allWritable && writable(entry.value);
    if (allWritable) {
      checkRoundTrip(document, wm::PlistForm::xml);
      checkRoundTrip(document, wm::PlistForm::binary);
    }
  }
  return 0;
}
