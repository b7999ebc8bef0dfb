// Outline text (a text entry whose outline field is TRUE) for the PDF step: the glyph outlines of
// the job's text, placed on the device page at 600 dpi and stroked one pixel wide exactly as the
// renderer strokes them, to be filled as a PDF path. A line one pixel wide in an image is broken
// into dashes where a printer samples the image at a lower resolution (300 dpi); filled as a path
// it stays whole at any resolution, as rasterisers paint every pixel a shape touches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "errors/result.h"
#include "platform/fonts/vector_path.h"
#include "print/watermark_request.h"
#include "settings/settings_file.h"

namespace wm {

// The job's text when its entry draws outlines, read from the settings once per job.
class OutlineText {
 public:
  // Nothing when the job asks for no text, or for filled text. Fails as the settings lookup
  // does (the file or entry went away since the job's start), with words naming them.
  static Result<std::optional<OutlineText>> of(const WatermarkRequest& request);

  // The stroked outlines of `text` (the key with the job's fields filled in) on a width x height
  // device page at 600 dpi, in its pixels (y up from the bottom-left corner), to be filled with
  // the non-zero rule, and their gray. Fails with noFont, or sizeNotDrawable when no glyph
  // reaches the page.
  struct Placed {
    VectorPath path;
    std::uint8_t gray = 0;
  };
  Result<Placed> on(std::int32_t width, std::int32_t height, const std::string& text) const;

 private:
  std::string settings_;
  SettingsEntry entry_;
};

}  // namespace wm
