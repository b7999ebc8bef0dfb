#include "platform/plist/property_list.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/plist/structure_check.h"
#include "platform/text_encoding/text_encoding.h"

namespace wm {

namespace {

// Owners of what libplist hands out. A node tree is freed from its root; keys, iterators and
// serialised buffers with free() or the library's own release function.
struct NodeRelease {
  void operator()(void* node) const noexcept { plist_free(static_cast<plist_t>(node)); }
};
using NodeOwner = std::unique_ptr<void, NodeRelease>;

struct MallocRelease {
  void operator()(void* memory) const noexcept { std::free(memory); }
};
using KeyOwner = std::unique_ptr<char, MallocRelease>;
using IteratorOwner = std::unique_ptr<void, MallocRelease>;

struct XmlTextRelease {
  void operator()(char* text) const noexcept { plist_to_xml_free(text); }
};
struct BinaryRelease {
  void operator()(char* bytes) const noexcept { plist_to_bin_free(bytes); }
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBinaryMagic = "bplist00";

PlistKind kindOf(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_STRING:
      return PlistKind::string;
    case PLIST_UINT:
      return PlistKind::integer;
    case PLIST_REAL:
      return PlistKind::real;
    case PLIST_BOOLEAN:
      return PlistKind::boolean;
    case PLIST_DATE:
      return PlistKind::date;
    case PLIST_DATA:
      return PlistKind::data;
    case PLIST_ARRAY:
      return PlistKind::array;
    case PLIST_DICT:
      return PlistKind::dictionary;
    default:
      return PlistKind::other;
  }
}

// Keys and strings must be valid UTF-8 throughout.
Status checkText(std::string_view text) {
  if (!isWellFormedUtf8(text)) return Error::plistInvalidUtf8;
  return {};
}

// A string value as a C string reads it: up to its first U+0000 (only the binary form can hold
// one).
std::string_view upToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

// Reads the tree the structure check has already bounded: containers nest at most
// limits.maxDepth deep, so the recursion below stays shallow; the guard is kept all the same.
// `depth` is the number of containers from the root down to `node` when it is one.
class TreeReader {
 public:
  explicit TreeReader(const PlistLimits& limits) : limits_(limits) {}

  // One value; `withElements` keeps an array's elements (the root dictionary's values).
  Status read(plist_t node, std::uint32_t depth, bool withElements, PlistValue* out) {
    PlistValue ignored;
    PlistValue& value = out != nullptr ? *out : ignored;
    value.kind = kindOf(node);
    switch (value.kind) {
      case PlistKind::string: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        if (text == nullptr) return Error::plistMalformed;
        const std::string_view view(text, static_cast<std::size_t>(length));
        const Status status = checkText(view);
        if (!status.ok()) return status;
        if (out != nullptr) value.text.assign(upToZero(view));
        return {};
      }
      case PlistKind::integer: {
        std::uint64_t bits = 0;
        plist_get_uint_val(node, &bits);
        value.integer = static_cast<std::int64_t>(bits);
        return {};
      }
      case PlistKind::real:
        plist_get_real_val(node, &value.real);
        return {};
      case PlistKind::boolean: {
        std::uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        value.flag = flag != 0;
        return {};
      }
      case PlistKind::array: {
        if (depth > limits_.maxDepth) return Error::plistNestedTooDeep;
        const std::uint32_t count = plist_array_get_size(node);
        if (withElements) value.elements.resize(count);
        plist_array_iter rawIterator = nullptr;
        plist_array_new_iter(node, &rawIterator);
        const IteratorOwner iterator(rawIterator);
        for (std::uint32_t i = 0; i < count; ++i) {
          plist_t item = nullptr;
          plist_array_next_item(node, iterator.get(), &item);
          if (item == nullptr) return Error::plistMalformed;
          const Status status =
              read(item, depth + 1, false, withElements ? &value.elements[i] : nullptr);
          if (!status.ok()) return status;
        }
        return {};
      }
      case PlistKind::dictionary:
        return readDictionary(node, depth, nullptr);
      default:
        return {};
    }
  }

  // A dictionary's entries. Those of the root go to `entries`, except the ones at the positions
  // in `leftOut` (ascending). Only those keys are read: the parser aborts when asked for a key
  // holding U+0000, and the keys of deeper dictionaries are never used.
  Status readDictionary(plist_t node, std::uint32_t depth, std::vector<PlistEntry>* entries,
                        const std::vector<std::uint64_t>& leftOut = {}) {
    if (depth > limits_.maxDepth) return Error::plistNestedTooDeep;
    const std::uint32_t count = plist_dict_get_size(node);
    if (entries != nullptr) entries->reserve(count);
    plist_dict_iter rawIterator = nullptr;
    plist_dict_new_iter(node, &rawIterator);
    const IteratorOwner iterator(rawIterator);
    auto skip = leftOut.begin();
    for (std::uint32_t i = 0; i < count; ++i) {
      const bool leftOutHere = skip != leftOut.end() && *skip == i;
      if (leftOutHere) ++skip;
      const bool wanted = entries != nullptr && !leftOutHere;
      char* rawKey = nullptr;
      plist_t item = nullptr;
      plist_dict_next_item(node, iterator.get(), wanted ? &rawKey : nullptr, &item);
      const KeyOwner key(rawKey);
      if (item == nullptr || (wanted && key == nullptr)) return Error::plistMalformed;
      if (!wanted) {
        // The value is still checked, as every value is.
        const Status status = read(item, depth + 1, false, nullptr);
        if (!status.ok()) return status;
        continue;
      }
      const std::string_view keyText(key.get());
      Status status = checkText(keyText);
      if (!status.ok()) return status;
      PlistEntry& entry = entries->emplace_back();
      entry.key.assign(keyText);
      status = read(item, depth + 1, true, &entry.value);
      if (!status.ok()) return status;
    }
    return {};
  }

 private:
  const PlistLimits& limits_;
};

std::string withEdits(std::string_view bytes, const std::vector<plist_detail::InputEdit>& edits) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  for (const plist_detail::InputEdit& edit : edits) {
    out.append(bytes.substr(at, edit.offset - at));
    out.append(edit.text);
    at = edit.offset + edit.length;
  }
  out.append(bytes.substr(at));
  return out;
}

PlistDocument failed(Status status, PlistForm form = PlistForm::none) {
  PlistDocument document;
  document.status = status;
  document.form = form;
  return document;
}

plist_t newScalar(const PlistValue& value) {
  switch (value.kind) {
    case PlistKind::string:
      return plist_new_string(value.text.c_str());
    case PlistKind::integer:
      return plist_new_uint(static_cast<std::uint64_t>(value.integer));
    case PlistKind::real:
      return plist_new_real(value.real);
    case PlistKind::boolean:
      return plist_new_bool(value.flag ? 1 : 0);
    case PlistKind::array:
      return plist_new_array();
    case PlistKind::dictionary:
      return plist_new_dict();
    default:
      return nullptr;
  }
}

}  // namespace

PlistDocument parsePropertyList(std::string_view bytes, const PlistLimits& limits) {
  if (bytes.size() > limits.maxBytes) return failed(Error::fileTooLarge);
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    bytes.remove_prefix(kByteOrderMark.size());
  }
  if (bytes.empty()) return failed(Error::plistEmpty);
  // The parser takes a 32-bit length.
  if (bytes.size() > UINT32_MAX) return failed(Error::fileTooLarge);

  const bool binary = bytes.substr(0, kBinaryMagic.size()) == kBinaryMagic;
  const PlistForm form = binary ? PlistForm::binary : PlistForm::xml;
  plist_detail::CheckFindings findings;
  Status structure = binary ? plist_detail::checkBinaryStructure(bytes, limits, &findings)
                            : plist_detail::checkXmlStructure(bytes, limits, &findings);
  if (!structure.ok()) return failed(structure, form);

  // The XML parser reads numbers with the C library, which stops at a terminator; a private
  // terminated copy keeps every read inside our buffer. Integers beyond the 64-bit range are
  // given to the parser as the nearest limit (see structure_check.h).
  std::string copy;
  if (!binary || !findings.edits.empty()) copy = withEdits(bytes, findings.edits);
  if (binary && !findings.edits.empty()) {
    // An object may share bytes with the rewritten ones (no writer makes such files): what the
    // parser will see is checked again, and must need no further edit.
    plist_detail::CheckFindings again;
    structure = plist_detail::checkBinaryStructure(copy, limits, &again);
    if (!structure.ok()) return failed(structure, form);
    if (!again.edits.empty()) return failed(Error::plistMalformed, form);
    findings = std::move(again);
  }
  plist_t rawRoot = nullptr;
  if (binary) {
    const std::string_view parsed = copy.empty() ? bytes : std::string_view(copy);
    plist_from_bin(parsed.data(), static_cast<std::uint32_t>(parsed.size()), &rawRoot);
  } else {
    plist_from_xml(copy.c_str(), static_cast<std::uint32_t>(copy.size()), &rawRoot);
  }
  const NodeOwner root(rawRoot);
  if (root == nullptr) return failed(Error::plistMalformed, form);

  PlistDocument document;
  document.form = form;
  document.rootKind = kindOf(rawRoot);
  TreeReader reader(limits);
  if (binary && document.rootKind == PlistKind::dictionary &&
      plist_dict_get_size(rawRoot) != findings.rootEntryCount) {
    return failed(Error::plistMalformed, form);  // the positions left out would not match
  }
  const Status content =
      document.rootKind == PlistKind::dictionary
          ? reader.readDictionary(rawRoot, 1, &document.entries, findings.rootEntriesLeftOut)
          : reader.read(rawRoot, 1, false, nullptr);
  if (!content.ok()) return failed(content, form);
  document.entriesLeftOut = findings.rootEntriesLeftOut.size();
  document.status = {};
  return document;
}

std::optional<std::string> encodePropertyList(const std::vector<PlistEntry>& entries,
                                              PlistForm form) {
  if (form == PlistForm::none) return std::nullopt;
  const NodeOwner root(plist_new_dict());
  if (root == nullptr) return std::nullopt;
  for (const PlistEntry& entry : entries) {
    plist_t value = newScalar(entry.value);
    if (value == nullptr) return std::nullopt;
    if (entry.value.kind == PlistKind::array) {
      for (const PlistValue& element : entry.value.elements) {
        plist_t item = newScalar(element);
        if (item == nullptr) {
          plist_free(value);
          return std::nullopt;
        }
        plist_array_append_item(value, item);  // the array owns the item from here
      }
    }
    plist_dict_set_item(root.get(), entry.key.c_str(), value);  // the dictionary owns value
  }
  char* raw = nullptr;
  std::uint32_t size = 0;
  if (form == PlistForm::xml) {
    plist_to_xml(root.get(), &raw, &size);
    const std::unique_ptr<char, XmlTextRelease> text(raw);
    if (text == nullptr) return std::nullopt;
    return std::string(text.get(), size);
  }
  plist_to_bin(root.get(), &raw, &size);
  const std::unique_ptr<char, BinaryRelease> data(raw);
  if (data == nullptr) return std::nullopt;
  return std::string(data.get(), size);
}

}  // namespace wm
