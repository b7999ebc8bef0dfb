// Reads back a PDF that the PDF step wrote and says whether a page draws the watermark last: its
// content is nothing but the form of its own content (when it had any) and then the drawing, each
// between a save and a restore, through resources that hold nothing else, and the page has no
// annotations. Whatever the page's own content holds, nothing of it can then cover, clip or
// swallow the drawing. Used by the fuzz target of the PDF step and by its tests.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace wm::check {

// Nothing when page `index` (from 0) of the PDF in `bytes` draws the watermark last; else why not.
std::optional<std::string> whyDrawingNotLast(const std::string& bytes, std::size_t index);

}  // namespace wm::check
