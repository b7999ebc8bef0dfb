// Structural checks that run before the property-list parser sees a file, so that it only ever
// sees files it handles in bounded time and stack, and only integers it reads exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/plist/property_list.h"

namespace wm::plist_detail {

// Why: the parser recurses without bound when it frees nested values and when it follows binary
// references, copies a binary object once per reference, and decodes XML entities in quadratic
// time. The checks bound depth, item counts, text and entity work before any of that happens.
//
// The parser also keeps integers in 64 bits and wraps what lies beyond: XML digits past 2^64 - 1
// read as 2^64 - 1 and a minus sign then negates that (so -99999999999999999999 reads as 1), and
// the binary 16-byte form loses its upper half. The checks read every such integer themselves
// and have the parser given the nearest 64-bit limit instead, which it reads exactly.

// A stretch of the input that the parser is given in another form.
struct InputEdit {
  std::size_t offset = 0;
  std::size_t length = 0;  // bytes replaced
  std::string text;        // what replaces them
};

// What a successful check found besides the verdict.
struct CheckFindings {
  std::vector<InputEdit> edits;  // by offset, never overlapping
  // Binary form: positions in the root dictionary of the entries whose key holds U+0000. The
  // parser would cut such a key at the zero, where it could match another key; the entries are
  // left out instead. Ascending.
  std::vector<std::uint64_t> rootEntriesLeftOut;
  std::uint64_t rootEntryCount = 0;  // binary form, root a dictionary: its entries
};

// XML form. Accepts a strict subset of what the parser accepts: one root value inside an
// optional <plist> element, comments and processing instructions between elements, a DOCTYPE
// without an internal subset, only the plist element names, only the predefined entities and
// numeric character references, and nothing after the end of the document but white space,
// comments and processing instructions. A zero byte anywhere refuses the file: XML has no
// U+0000, in any spelling. Each <integer> beyond the 64-bit range gets an edit.
Status checkXmlStructure(std::string_view text, const PlistLimits& limits, CheckFindings* findings);

// Binary form ("bplist00"). Validates the trailer, the offset table and every object reachable
// from the root (offsets, sizes, references), refuses cycles, and bounds depth and the size of
// the tree the parser would build (each reference expanded). UTF-16 strings must be
// well-formed. Each 16-byte integer beyond the 64-bit range gets an edit of its own 16 bytes.
Status checkBinaryStructure(std::string_view bytes, const PlistLimits& limits,
                            CheckFindings* findings);

}  // namespace wm::plist_detail
