// Structural checks that run before the property-list parser sees a file, so that it only ever
// sees files it handles in bounded time and stack.
#pragma once

#include <string_view>

#include "platform/plist/property_list.h"

namespace wm::plist_detail {

// Why: the parser recurses without bound when it frees nested values and when it follows binary
// references, copies a binary object once per reference, and decodes XML entities in quadratic
// time. The checks bound depth, item counts, text and entity work before any of that happens.

// XML form. Accepts a strict subset of what the parser accepts: one root value inside an
// optional <plist> element, comments and processing instructions between elements, a DOCTYPE
// without an internal subset, only the plist element names, only the predefined entities and
// numeric character references, and nothing after the end of the document but white space,
// comments and processing instructions. A zero byte anywhere refuses the file.
Status checkXmlStructure(std::string_view text, const PlistLimits& limits);

// Binary form ("bplist00"). Validates the trailer, the offset table and every object reachable
// from the root (offsets, sizes, references), refuses cycles, and bounds depth and the size of
// the tree the parser would build (each reference expanded). Strings must not hold U+0000 and
// UTF-16 strings must be well-formed.
Status checkBinaryStructure(std::string_view bytes, const PlistLimits& limits);

}  // namespace wm::plist_detail
