// Which watermark a print job asks for. A job chooses entries of the administrator's settings
// files by key, with the options watermark-text=KEY and watermark-picture=KEY, or by a choice of
// the PPD options WatermarkText and WatermarkPicture, whose choices carry the key as their text
// (the choice None is no watermark); a kind the job does not name takes the queue's default. Only
// the PPD names the settings files; a job never names a file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/cups/ppd_file.h"
#include "queue/queue_contract.h"

namespace wm {

// What the queue's PPD says, after its defaults and the job's options were marked.
struct QueueWatermarks {
  std::optional<PpdChoice> text;               // the marked choice of WatermarkText
  std::optional<PpdChoice> picture;            // the marked choice of WatermarkPicture
  std::optional<std::string> textSettings;     // *WatermarkTextSettings
  std::optional<std::string> pictureSettings;  // *WatermarkPictureSettings
  // *WatermarkRequired: "True": the queue's defaults cannot be removed or replaced by a job.
  bool required = false;
  std::optional<PpdChoice> defaultText;  // the queue's default choices, before the job's own
  std::optional<PpdChoice> defaultPicture;
};

// One watermark the job asks for.
struct RequestedWatermark {
  std::string key;           // the settings entry's key: a text, or a picture's path
  std::string from;          // where the key came from, in plain words, for messages
  bool keyMayBeCut = false;  // a PPD choice's text as long as libcups keeps them
};

struct WatermarkRequest {
  std::optional<RequestedWatermark> text;
  std::optional<RequestedWatermark> picture;
  // The queue requires its default of that kind, and the job's options wanted another (or none):
  // the default was kept.
  bool keptRequiredText = false;
  bool keptRequiredPicture = false;
  std::string textSettings = kQueueTextSettingsPath;
  std::string pictureSettings = kQueuePictureSettingsPath;
  bool any() const { return text.has_value() || picture.has_value(); }
};

// The job's watermarks, each kind decided on its own: the job's option of that kind when it gives
// one (an empty value asks for none of that kind), else the marked choice of its PPD option (the
// job's own choice, else the queue's default), so that -o watermark-picture=KEY and
// -o WatermarkText=KEYWORD together ask for both. On a queue that requires its watermark, each
// kind whose default is not None keeps the default whatever the job says; the job may still ask
// for the other kind.
WatermarkRequest decideWatermarkRequest(const std::vector<JobOption>& options,
                                        const QueueWatermarks& queue);

}  // namespace wm
