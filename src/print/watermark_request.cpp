#include "print/watermark_request.h"

#include "print/message_text.h"

namespace wm {

namespace {

std::optional<RequestedWatermark> fromOption(const std::optional<std::string>& value,
                                             const char* name) {
  if (!value || value->empty()) return std::nullopt;
  return RequestedWatermark{*value, std::string("job option ") + name, false};
}

std::optional<RequestedWatermark> fromChoice(const std::optional<PpdChoice>& choice,
                                             const char* option) {
  if (!choice || choice->keyword == kNoWatermarkChoice) return std::nullopt;
  return RequestedWatermark{
      choice->text, std::string("PPD option ") + option + " choice " + outsideText(choice->keyword),
      choice->text.size() >= kPpdChoiceTextBytes};
}

}  // namespace

WatermarkRequest decideWatermarkRequest(const std::vector<JobOption>& options,
                                        const QueueWatermarks& queue) {
  WatermarkRequest job;
  if (queue.textSettings) job.textSettings = *queue.textSettings;
  if (queue.pictureSettings) job.pictureSettings = *queue.pictureSettings;
  const std::optional<std::string> text = findJobOption(options, kTextOption);
  const std::optional<std::string> picture = findJobOption(options, kPictureOption);
  if (text || picture) {
    job.text = fromOption(text, kTextOption);
    job.picture = fromOption(picture, kPictureOption);
  } else {
    job.text = fromChoice(queue.text, kTextPpdOption);
    job.picture = fromChoice(queue.picture, kPicturePpdOption);
  }
  return job;
}

}  // namespace wm
