// Settings files: property lists whose root dictionary maps a key (a watermark text or a picture
// path) to an array of fields. Loaded afresh on every call; a file that cannot be read or parsed,
// or whose root is not a dictionary, is absent and has no entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/result.h"

namespace wm {

// The settings files the watermark program reads when its caller names none (a print queue's
// are kQueueTextSettingsPath and kQueuePictureSettingsPath).
inline constexpr char kDriverPictureSettingsPath[] =
    "/Library/Printers/Olvane/Utility/BmpInfo.plist";
inline constexpr char kDriverTextSettingsPath[] = "/Library/Printers/Olvane/Utility/Info.plist";

// One element of an entry's array.
struct SettingsField {
  enum class Kind { missing, string, integer, real, boolean };
  Kind kind = Kind::missing;
  std::string text;   // Kind::string, UTF-8
  double number = 0;  // Kind::integer and Kind::real
  bool flag = false;  // Kind::boolean
};

// An entry: the elements of the key's array in order (empty when the value is not an array).
using SettingsEntry = std::vector<SettingsField>;

struct SettingsFile {
  // ok when the file was read; else why it is absent, its words naming the file ("no file at
  // PATH", "too many items (the limits are ...)").
  Status status = Error::fileMissing;
  std::string form;                              // "XML" or "binary" when present
  std::map<std::string, SettingsEntry> entries;  // keys in UTF-8

  bool present() const { return status.ok(); }
};

// Reads and parses the settings file at `path` (whole, at any path length). The file is absent
// when it is missing, unreadable, not a regular file, larger than 16 MiB, not a property list
// (malformed, truncated, or hostile: custom entities, deep nesting, cyclic binary references),
// holds a key or string that is not valid Unicode, or its root is not a dictionary. A key that
// occurs more than once keeps its last value.
SettingsFile loadSettingsFile(const std::string& path);

// The entry whose key equals `key` exactly (byte for byte UTF-8, case-sensitive), or null. A key
// that is not valid UTF-8 finds nothing.
const SettingsEntry* findEntry(const SettingsFile& file, std::string_view key);

// What kind of entry a key looks up: a text entry is usable whatever it holds (a missing field
// takes its default); a picture entry needs its first four fields as integers.
enum class EntryKind { text, picture };

// The one lookup of a settings entry, for every pass, filter and tool: the entry, or why there is
// none.
struct EntryLookup {
  // ok: found and usable. Otherwise the file's own failure (it is absent), keyNotUtf8, noEntry,
  // or entryTooShort (a picture entry with fewer than 4 usable fields).
  Status why;
  const SettingsEntry* entry = nullptr;  // into the file; set also for a picture entry too short
  // Without an entry: the keys that differ from `key` only in letter case or white space.
  std::vector<std::string> similarKeys;
  bool found() const { return why.ok(); }
};
EntryLookup lookUpEntry(const SettingsFile& file, std::string_view key, EntryKind kind);

// Field rules. Each gives nothing when the element is absent or of a type that does not count.
// Integers: decimal text as atoi reads it, 0 when not a number, saturating at the int32 limits;
// plist integers and reals read as their value (reals truncated), saturating.
std::optional<std::int32_t> entryInteger(const SettingsEntry& entry, std::size_t index);
// Flags: on exactly when the text is "TRUE"; a plist boolean reads as itself.
std::optional<bool> entryFlag(const SettingsEntry& entry, std::size_t index);
// Strings: the element's text.
std::optional<std::string> entryString(const SettingsEntry& entry, std::size_t index);

// For companion tools: the keys of `file` that differ from `key` only in letter case (ASCII) or
// in white space at either end or repeated inside, in key order; never `key` itself.
std::vector<std::string> similarKeys(const SettingsFile& file, std::string_view key);

}  // namespace wm
