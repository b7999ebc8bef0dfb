// One job's watermark made ready to draw: the settings files read, the entries found and the
// picture described once per job; the picture decoded once per device resolution; then for each
// device page size the plans (fonts, shaping, placement) and the prepared page, made at the first
// page of that size and kept for the pages after it. A watermark that cannot be drawn, or that
// draws no ink on a page, is a failure, never a blank page.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "errors/result.h"
#include "print/job_fields.h"
#include "print/watermark_request.h"
#include "print/watermark_rows.h"
#include "render/watermark_renderer.h"
#include "text/line_drawing.h"

namespace wm {

// The 600 dpi page that the placement rules see for a device page, and how it maps onto it.
struct PageAt600 {
  std::int32_t width = 0;
  std::int32_t height = 0;
  DeviceScale scale;  // device pixels per 600 dpi pixel: dpi / 600 on each axis
};

// Each side is the device side x 600 / dpi, rounded to the nearest pixel (a half rounds up), so
// that the watermark keeps its size and place on paper. Fails with rasterDamaged for a
// resolution of 0 and pageTooLarge for a side beyond 2^31 - 1 pixels.
Result<PageAt600> pageAt600(std::uint32_t width, std::uint32_t height, std::uint32_t xdpi,
                            std::uint32_t ydpi);

// The watermark of one device page size and resolution.
struct PageWatermark {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t xdpi = 0;
  std::uint32_t ydpi = 0;
  PageAt600 at600;
  std::string filled;  // the text's fields filled in whole (empty without text)
  std::string text;    // the text drawn: as filled, or with values shortened to fit the page
  PreparedPage page;
  std::optional<WatermarkRows> rows;  // reads `page`, which therefore never moves
};

// How many page sizes keep their prepared watermark at once.
inline constexpr std::size_t kCachedPageSizes = 2;
// Bytes of a picture as drawn that a job keeps decoded for its pages of every size; a larger one
// is decoded for each page size, only the part that page shows.
inline constexpr std::size_t kJobPictureBytes = 24u << 20;

class JobWatermark {
 public:
  // Reads the settings files, finds the entries the request asks for and describes the picture.
  // A text key's fields are filled in with `values` (see job_fields.h). Fails with the reason's
  // code (a file error, keyNotUtf8, noEntry, entryTooShort, the picture's description failure)
  // and words that name the watermark's key and the file.
  static Result<JobWatermark> load(const WatermarkRequest& request, JobValues values = {});

  // The text key read for fields (no pieces without a text).
  const TextTemplate& textTemplate() const { return template_; }
  // The text of page `page` of the job: the key with its fields filled in.
  std::string textOfPage(std::uint64_t page) const;
  // That text as drawn on a page of width x height pixels at 600 dpi: where the whole line would
  // not fit the page, its values are shortened with an ellipsis, the longest first (all cut to
  // the most characters that fit), so that no value pushes another off the page. Unchanged when
  // it fits, and when even the shortest values leave the line too long for the page.
  std::string fittedText(std::uint64_t page, std::int32_t width, std::int32_t height);

  // The watermark of a device page of this size and resolution: made at its first use, then
  // kept. A watermark that was asked for and draws no ink on the page is a failure that says
  // why (too large to draw, a scale that draws nothing, off the page, white), as is a text no
  // font can draw, a picture whose pixels cannot be decoded, a page too large or no memory.
  // `page` is the page's number in the job, from 1: a text with {page} changes with it (pages
  // that share a text share one watermark).
  Result<PageWatermark*> forPage(std::uint32_t width, std::uint32_t height, std::uint32_t xdpi,
                                 std::uint32_t ydpi, std::uint64_t page = 1);

  // The same watermark without its text (the picture alone, when there is one), or whole: the
  // settings and the picture's description are not read again, and nothing prepared is shared.
  JobWatermark pictureOnly() const;
  JobWatermark copy() const;

  // The text of page `page` (fitted, see fittedText) on a width x height page at 600 dpi as
  // glyph shapes (see lineShapes), and its gray. Fails as forPage does when the text draws
  // nothing there (drawsNothing, noFont), and with drawsNothing when no glyph reaches the page.
  struct TextShapes {
    LineShapes line;
    std::uint8_t gray = 0;
    std::string text;  // as drawn
  };
  Result<TextShapes> textShapes(std::uint64_t page, std::int32_t width, std::int32_t height);

  // When no installed face has the text entry's font name: the name asked for and the full name
  // of the face that draws instead.
  struct FontSubstitute {
    std::string asked;
    std::string used;
  };
  std::optional<FontSubstitute> fontSubstitute() const;

  // How many page watermarks were prepared so far (pages of one size make one).
  std::size_t preparedCount() const { return prepared_; }
  // How many times the picture's file was decoded for the job's pages of every size.
  std::size_t pictureDecodings() const { return decodings_; }

 private:
  struct DecodedPicture {
    DeviceScale scale;
    std::shared_ptr<const PictureSource> whole;  // null: each page size decodes its part
  };

  Result<std::unique_ptr<PageWatermark>> prepare(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t xdpi, std::uint32_t ydpi,
                                                 const std::string& filled, std::uint64_t page);
  Result<std::shared_ptr<const PictureSource>> pictureFor(const PictureWatermarkPlan& plan,
                                                          const DeviceScale& scale);

  WatermarkRequest request_;
  TextTemplate template_;
  JobValues values_;
  std::optional<SettingsEntry> textEntry_;
  // The text's faces, selected and opened once for every page (settings/fonts are not read again).
  std::shared_ptr<TextFaces> faces_;
  std::optional<ImagePlacement> placement_;
  std::optional<PictureDescription> description_;
  std::vector<DecodedPicture> decoded_;                // one per device resolution
  std::vector<std::unique_ptr<PageWatermark>> cache_;  // most recently used first
  std::size_t prepared_ = 0;
  std::size_t decodings_ = 0;
};

}  // namespace wm
