/*
 * Turns a property list into a map of typed fields and answers lookups on it. loadSettingsFile
 * either records why the file is absent or converts the root dictionary through fieldOf; it keeps
 * no state between calls. lookUpEntry then checks the file, the key and, for pictures, the leading
 * fields, in that order, and stops at the first failure. Found entries are pointers into the
 * SettingsFile, so they last no longer than its map does.
 */
#include "settings/settings_file.h"

#include "platform/plist/property_list.h"
#include "platform/text_encoding/text_encoding.h"
#include "settings/decimal_text.h"

namespace wm {

namespace {

// A value of an unsupported kind stays Kind::missing but keeps its place in the array, so the
// elements after it keep their indexes.
SettingsField fieldOf(const PlistValue& value) {
  SettingsField field;
  switch (value.kind) {
    case PlistKind::string:
      field.kind = SettingsField::Kind::string;
      field.text = value.text;
      break;
    case PlistKind::integer:
      field.kind = SettingsField::Kind::integer;
      field.number = static_cast<double>(value.integer);
      break;
    case PlistKind::real:
      field.kind = SettingsField::Kind::real;
      field.number = value.real;
      break;
    case PlistKind::boolean:
      field.kind = SettingsField::Kind::boolean;
      field.flag = value.flag;
      break;
    default:  // dictionaries, arrays, data, dates: not a field value
      break;
  }
  return field;
}

std::string whyAbsent(const Failure& failure, const std::string& path) {
  switch (failure.code) {
    case Error::fileMissing:
      return "no file at " + path;
    case Error::fileUnreadable:
      return "cannot read " + path + (failure.detail.empty() ? "" : ": " + failure.detail);
    case Error::fileNotRegular:
      return path + " is not a regular file";
    case Error::fileTooLarge:
      return "file too large (the limit is 16 MiB)";
    case Error::plistTooManyItems: {
      // A default PlistLimits supplies the figures, so the message follows a change of those
      // defaults. The shift by 20 turns bytes into MiB, for example 2097152 into 2.
      const PlistLimits limits;
      return "too many items (the limits are " + std::to_string(limits.maxItems) +
             " values, a shared value counted at each use, " + std::to_string(limits.maxKeys) +
             " keys and " + std::to_string(limits.maxTextBytes >> 20) + " MiB of text)";
    }
    case Error::plistCustomEntity:
    case Error::plistNestedTooDeep:
    case Error::plistCyclicReference:
      return std::string("not a property list: ") + errorName(failure.code);
    default:
      return errorName(failure.code);
  }
}

const SettingsField* element(const SettingsEntry& entry, std::size_t index) {
  return index < entry.size() ? &entry[index] : nullptr;
}

bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// `key` with ASCII letters folded to lower case, white space trimmed at both ends and each run
// inside it reduced to one space.
std::string looseForm(std::string_view key) {
  std::string loose;
  bool pendingSpace = false;
  for (const char c : key) {
    if (isAsciiSpace(c)) {
      // A space is remembered rather than written at once. Leading white space is dropped because
      // loose is still empty, and trailing white space because no later character writes it: "  My
      // \t Key " becomes "my key".
      pendingSpace = !loose.empty();
      continue;
    }
    if (pendingSpace) loose.push_back(' ');
    pendingSpace = false;
    loose.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return loose;
}

}  // namespace

SettingsFile loadSettingsFile(const std::string& path) {
  SettingsFile file;
  const PlistDocument document = readPropertyListFile(path);
  if (!document.status) {
    file.status = Failure(document.status.error(), whyAbsent(document.status.failure(), path));
    return file;
  }
  if (document.rootKind != PlistKind::dictionary) {
    file.status = Error::plistRootNotDictionary;
    return file;
  }
  // The status starts as fileMissing, so without this reset present() would stay false for a file
  // that was read.
  file.status = {};
  file.form = document.form == PlistForm::binary ? "binary" : "XML";
  for (const PlistEntry& plistEntry : document.entries) {
    SettingsEntry entry;
    // A value that is not an array still gets its key, with an empty entry, so a picture lookup
    // reports entryTooShort and not noEntry.
    if (plistEntry.value.kind == PlistKind::array) {
      entry.reserve(plistEntry.value.elements.size());
      for (const PlistValue& value : plistEntry.value.elements) entry.push_back(fieldOf(value));
    }
    file.entries.insert_or_assign(plistEntry.key, std::move(entry));
  }
  return file;
}

const SettingsEntry* findEntry(const SettingsFile& file, std::string_view key) {
  if (!file.present() || !isWellFormedUtf8(key)) return nullptr;
  const auto found = file.entries.find(std::string(key));
  return found == file.entries.end() ? nullptr : &found->second;
}

std::optional<std::int32_t> entryInteger(const SettingsEntry& entry, std::size_t index) {
  const SettingsField* field = element(entry, index);
  if (field == nullptr) return std::nullopt;
  switch (field->kind) {
    case SettingsField::Kind::string:
      return readDecimalInteger(field->text);
    case SettingsField::Kind::integer:
    case SettingsField::Kind::real:
      return truncateToInt32(field->number);
    default:
      return std::nullopt;
  }
}

std::optional<bool> entryFlag(const SettingsEntry& entry, std::size_t index) {
  const SettingsField* field = element(entry, index);
  if (field == nullptr) return std::nullopt;
  switch (field->kind) {
    case SettingsField::Kind::string:
      // Text other than "TRUE" is a definite false, "true" included, whereas an integer or real
      // gives nothing and leaves the choice to the caller.
      return field->text == "TRUE";
    case SettingsField::Kind::boolean:
      return field->flag;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> entryString(const SettingsEntry& entry, std::size_t index) {
  const SettingsField* field = element(entry, index);
  if (field == nullptr || field->kind != SettingsField::Kind::string) return std::nullopt;
  return field->text;
}

EntryLookup lookUpEntry(const SettingsFile& file, std::string_view key, EntryKind kind) {
  EntryLookup lookup;
  if (!file.present()) {
    lookup.why = file.status;
    return lookup;
  }
  // findEntry returns null both for a malformed key and for an unknown one, so the malformed key
  // is told apart first.
  if (!isWellFormedUtf8(key)) {
    lookup.why = Error::keyNotUtf8;
    return lookup;
  }
  lookup.entry = findEntry(file, key);
  if (lookup.entry == nullptr) {
    lookup.why = Error::noEntry;
    lookup.similarKeys = similarKeys(file, key);
    return lookup;
  }
  if (kind == EntryKind::picture) {
    // The length of the array is not enough: four elements of which the third is a boolean fail at
    // i = 2.
    for (std::size_t i = 0; i < 4; ++i) {
      if (!entryInteger(*lookup.entry, i)) {
        lookup.why = Error::entryTooShort;
        return lookup;
      }
    }
  }
  return lookup;
}

std::vector<std::string> similarKeys(const SettingsFile& file, std::string_view key) {
  std::vector<std::string> similar;
  const std::string wanted = looseForm(key);
  // Folds the file's keys one by one, so the cost grows with the file; lookUpEntry comes here
  // after the exact match has failed.
  for (const auto& [candidate, entry] : file.entries) {
    if (candidate != key && looseForm(candidate) == wanted) similar.push_back(candidate);
  }
  return similar;
}

}  // namespace wm
