#include "print/watermark_request.h"

#include "print/message_text.h"
#include "queue/watermark_lines.h"

namespace wm {

namespace {

std::optional<RequestedWatermark> fromOption(const std::optional<std::string>& value,
                                             const char* name) {
  if (!value || value->empty()) return std::nullopt;
  return RequestedWatermark{*value, std::string("job option ") + name, false};
}

std::optional<RequestedWatermark> fromChoice(const std::optional<PpdChoice>& choice,
                                             const char* option) {
  if (!choice || isNoWatermarkChoice(choice->keyword)) return std::nullopt;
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
  // Each kind on its own: the job's option when it gives one, else the marked choice (the job's
  // own choice of the PPD option, else the queue's default).
  job.text = text ? fromOption(text, kTextOption) : fromChoice(queue.text, kTextPpdOption);
  job.picture =
      picture ? fromOption(picture, kPictureOption) : fromChoice(queue.picture, kPicturePpdOption);
  if (queue.required) {
    // Whether the job itself asked for something of a kind: its option, or a choice of the PPD
    // option other than the default.
    const auto askedFor = [](const std::optional<std::string>& option,
                             const std::optional<PpdChoice>& marked,
                             const std::optional<PpdChoice>& byDefault) {
      return option.has_value() ||
             (marked && (!byDefault || marked->keyword != byDefault->keyword));
    };
    const auto keep = [](std::optional<RequestedWatermark>& asked,
                         const std::optional<PpdChoice>& required, const char* option) {
      std::optional<RequestedWatermark> kept = fromChoice(required, option);
      if (!kept) return false;  // no required watermark of this kind: the job's choice stands
      kept->from = "required by the queue: PPD option " + std::string(option) + " default " +
                   outsideText(required->keyword);
      const bool changed = !asked || asked->key != kept->key;
      asked = std::move(kept);
      return changed;
    };
    job.keptRequiredText = keep(job.text, queue.defaultText, kTextPpdOption) &&
                           askedFor(text, queue.text, queue.defaultText);
    job.keptRequiredPicture = keep(job.picture, queue.defaultPicture, kPicturePpdOption) &&
                              askedFor(picture, queue.picture, queue.defaultPicture);
  }
  return job;
}

}  // namespace wm
