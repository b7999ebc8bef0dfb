// Property lists (XML and binary) read into our own small vocabulary: a root dictionary whose
// values are scalars or arrays of scalars. Every file is treated as hostile: it is checked against
// fixed limits before the parser sees it, and anything outside them is refused with a status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/result.h"

namespace wm {

enum class PlistForm { none, xml, binary };

// Why a property list could not be read: the file's own error codes (fileMissing, fileUnreadable,
// fileNotRegular, fileTooLarge) or one of the plist* codes of errors/error.h.

// Bounds applied before and while parsing. The defaults suit settings files; tests lower them.
// Each value read costs about 190 bytes (the parser's node and ours) and a microsecond or two,
// counted at each use of a shared binary value, since the parser copies it: the item and key
// bounds keep any file within about 110 MiB and half a second of processor time. A 16 MiB file
// could hold 2.4 million distinct values (470 MiB, 2 s), and an XML dictionary of 730,000 keys
// takes the parser 15 s; so the bounds stay below what 16 MiB can hold, and are documented.
struct PlistLimits {
  std::uint64_t maxBytes = 16u << 20;      // whole file
  std::uint32_t maxDepth = 64;             // arrays and dictionaries inside one another
  std::uint64_t maxItems = 1u << 19;       // values of every kind, counted as parsed
  std::uint64_t maxKeys = 1u << 16;        // dictionary keys, all dictionaries together
  std::uint64_t maxTextBytes = 32u << 20;  // keys, strings and data, counted as parsed
  // The XML parser moves the rest of a text run once for every entity in it: the sum over runs
  // of (entities x run length) is bounded so that entity-heavy text cannot take minutes.
  std::uint64_t maxEntityWork = 1u << 26;
};

enum class PlistKind { string, integer, real, boolean, date, data, array, dictionary, other };

// One value. Scalars carry their value; an array that is a value of the root dictionary carries
// its elements (one level: an array or dictionary inside it has its kind and no content).
struct PlistValue {
  PlistKind kind = PlistKind::other;
  std::string text;                  // string: UTF-8, up to its first U+0000 (binary strings
                                     // may hold one; a C string would end there)
  std::int64_t integer = 0;          // integer; values beyond the 64-bit range read as the
                                     // nearest limit
  double real = 0;                   // real
  bool flag = false;                 // boolean
  std::vector<PlistValue> elements;  // array: see above
};

struct PlistEntry {
  std::string key;  // UTF-8
  PlistValue value;
};

struct PlistDocument {
  Status status = Error::plistMalformed;  // the failure's detail: a system error
  PlistForm form = PlistForm::none;       // set once the form was recognised
  PlistKind rootKind = PlistKind::other;  // set when status is ok
  std::vector<PlistEntry> entries;        // root dictionary, in file order; in binary form a
                                          // key may occur more than once
  std::size_t entriesLeftOut = 0;         // binary root entries whose key holds U+0000: no
                                          // argument can name them, and cut at the zero they
                                          // could match another key
};

// Parses `bytes`: a UTF-8 byte-order mark is skipped; "bplist00" selects the binary form,
// anything else is read as XML. Never expands an entity other than the five predefined ones and
// numeric character references; refuses every string, and every key of the root dictionary, that
// is not valid UTF-8 (keys of deeper dictionaries are never used, and not read). Integers beyond
// the 64-bit range read as the nearest limit; see PlistDocument for zero characters.
PlistDocument parsePropertyList(std::string_view bytes, const PlistLimits& limits = {});

// Reads the file at `path` whole (following links, refusing anything but a regular file, never
// reading more than limits.maxBytes + 1 bytes) and parses it. The path is used whole; a path
// holding a zero byte names no file.
PlistDocument readPropertyListFile(const std::string& path, const PlistLimits& limits = {});

// Writes a property list whose root dictionary holds `entries` (scalars and arrays of scalars)
// in `form`. Nothing when the form is none or the library fails. For companion tools and tests.
std::optional<std::string> encodePropertyList(const std::vector<PlistEntry>& entries,
                                              PlistForm form);

}  // namespace wm
