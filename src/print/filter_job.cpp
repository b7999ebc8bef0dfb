/*
 * Prepares a filter's run before the first page. startFilterJob checks the arguments, parses the
 * job's options, lets readQueue gather the queue's side from the PPD, has the two weighed into a
 * request, and loads the watermark that request names. readQueue returns what the decision needs
 * and writes the page facts (back sides, PDF drawing, page size, resolution) straight into the
 * FilterJob. Failures are logged here before they are returned. JobInput is separate: it opens the
 * document and closes it only if it opened it.
 */
#include "print/filter_job.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/cups/ppd_file.h"
#include "print/device_resolution.h"
#include "queue/watermark_lines.h"
#include "watermark_version.h"

namespace wm {

namespace {

// The queue's side of the decision: its PPD's defaults and settings files, with the job's own
// choices of the watermark options marked. A job without a PPD has only its own options.
Result<QueueWatermarks> readQueue(const FilterInvocation& invocation,
                                  const std::vector<JobOption>& options, FilterJob& job) {
  QueueWatermarks queue;
  // An unset and an empty path are treated alike: the queue contributes nothing, the back-side
  // rule stays "Normal", and the resolution can come only from the job's options or the fallback.
  if (!invocation.ppdPath || invocation.ppdPath->empty()) {
    job.resolution = deviceResolution(std::nullopt, std::nullopt, options);
    return queue;
  }
  Result<PpdFile> ppd = PpdFile::open(*invocation.ppdPath);
  if (!ppd) {
    return Failure(ppd.error(), "the printer description " + outsideText(*invocation.ppdPath) +
                                    " cannot be read, so the queue's watermark is unknown: " +
                                    ppd.failure().words());
  }
  // The job may choose the queue's watermark options by their PPD names.
  std::vector<JobOption> chosen;
  // Only the two watermark options are collected here; Resolution and the page size are marked one
  // by one further down.
  for (const JobOption& option : options) {
    if (strcasecmp(option.name.c_str(), kTextPpdOption) == 0 ||
        strcasecmp(option.name.c_str(), kPicturePpdOption) == 0) {
      chosen.push_back(option);
    }
  }
  // The defaults must be read before the job's choices are marked below, or a job's own choice
  // would be taken for the queue's default and the check that follows would test the wrong
  // keyword.
  ppd->markDefaults();
  queue.defaultText = ppd->markedChoice(kTextPpdOption);
  queue.defaultPicture = ppd->markedChoice(kPicturePpdOption);
  // A default that names no choice would leave the queue's jobs without their watermark,
  // silently.
  for (const auto& [option, marked] : {std::pair{kTextPpdOption, queue.defaultText},
                                       std::pair{kPicturePpdOption, queue.defaultPicture}}) {
    const std::optional<std::string> named =
        ppd->attribute(("Default" + std::string(option)).c_str());
    // The list holds the one keyword that marking the defaults selected, or none. A PPD that names
    // no default for the option passes the check.
    const std::vector<std::string> markedKeyword =
        marked ? std::vector<std::string>{marked->keyword} : std::vector<std::string>{};
    if (named && !defaultIsAChoice(*named, markedKeyword)) {
      return Failure(Error::choiceMissing, defaultNotAChoiceWords(option, *named) +
                                               ", so its watermark is unknown (set the default "
                                               "with watermark-queue)");
    }
  }
  // From here the marks include the job's choices, so text and picture can differ from defaultText
  // and defaultPicture, and decideWatermarkRequest sees both sides.
  ppd->markOptions(chosen);
  queue.text = ppd->markedChoice(kTextPpdOption);
  queue.picture = ppd->markedChoice(kPicturePpdOption);
  queue.textSettings = ppd->attribute(kTextSettingsAttribute);
  queue.pictureSettings = ppd->attribute(kPictureSettingsAttribute);
  job.backSide = backSideRule(ppd->attribute("cupsBackSide"), ppd->attribute("cupsFlipDuplex"));
  job.pdfDrawing = ppd->attribute(kPdfDrawingAttribute);
  // This has to come before markedChoice("Resolution") is read, so that the job's choice can
  // outrank the queue's default.
  if (const auto asked = findJobOption(options, "Resolution")) {
    ppd->markOptions({JobOption{"Resolution", *asked}});
  }
  // Both names mark the PPD's PageSize option; when a job gives both, media is marked last.
  for (const char* sizeOption : {"PageSize", "media"}) {
    if (const auto asked = findJobOption(options, sizeOption)) {
      ppd->markOptions({JobOption{"PageSize", *asked}});
    }
  }
  job.pageSize = ppd->markedPageSize();
  const std::optional<PpdChoice> resolution = ppd->markedChoice("Resolution");
  // The raw options go along too, so a job's resolution can still be used when neither the marked
  // keyword nor *DefaultResolution can be read as one.
  job.resolution = deviceResolution(resolution ? std::optional(resolution->keyword) : std::nullopt,
                                    ppd->attribute("DefaultResolution"), options);
  queue.required = ppdTrue(ppd->attribute(kRequiredAttribute));
  return queue;
}

std::string describe(const WatermarkRequest& request, const JobWatermark& watermark) {
  std::string what;
  if (request.picture) what += "picture " + quotedText(request.picture->key);
  // The text is shown as page 1 will carry it, and cut to half a message line to leave room for
  // the words around it.
  if (request.text) {
    what += std::string(what.empty() ? "" : " and ") + "text " +
            quotedText(watermark.textOfPage(1), kMessageLineBytes / 2);
    if (watermark.textTemplate().usesPage) what += " (on page 1; {page} is each page's number)";
  }
  return what;
}

}  // namespace

Result<FilterJob> startFilterJob(const FilterInvocation& invocation, std::string_view program,
                                 const FilterLog& log) {
  const std::vector<std::string>& args = invocation.args;
  // The program's name is not among these arguments: five mean the document comes on the input
  // descriptor, six that the last one is its path.
  if (args.size() < 5 || args.size() > 6) {
    log(MessageLevel::error,
        "Usage: " + std::string(program) + " job-id user title copies options [file]");
    return Error::badArguments;
  }
  log(MessageLevel::debug, std::string(program) + " " + kVersion);
  FilterJob job;
  const std::vector<JobOption> options = parseJobOptions(args[4]);
  Result<QueueWatermarks> queue = readQueue(invocation, options, job);
  if (!queue) {
    log(MessageLevel::error, queue.failure().words());
    return queue.failure();
  }
  job.request = decideWatermarkRequest(options, *queue);
  // The watermark stays empty on this path while the page facts are already filled in, so callers
  // must test it before using it.
  if (!job.request.any()) {
    log(MessageLevel::debug, "The job asks for no watermark; pages pass through unchanged");
    return job;
  }
  Result<JobWatermark> loaded =
      JobWatermark::load(job.request, jobValuesOf(args, invocation.printer, invocation.startedAt));
  if (!loaded) {
    log(MessageLevel::error, "The job's watermark cannot be drawn: " + loaded.failure().words());
    return loaded.failure();
  }
  // From this line on job.watermark holds a value, which the messages below rely on when they
  // dereference it.
  job.watermark.emplace(std::move(loaded).value());
  if (const auto substitute = job.watermark->fontSubstitute()) {
    log(MessageLevel::info, "The watermark text's font " + quotedText(substitute->asked) +
                                " is not installed: drawn with " + quotedText(substitute->used));
  }
  const std::vector<std::string>& unknown = job.watermark->textTemplate().unknownFields;
  if (!unknown.empty()) {
    std::string names;
    for (const std::string& name : unknown) {
      // unknownFields holds bare names; the braces are put back so that the user sees the field as
      // the key has it.
      names += (names.empty() ? "" : ", ") + quotedText("{" + name + "}", 40);
    }
    log(MessageLevel::warning, "The watermark text " + quotedText(job.request.text->key) +
                                   " has fields this filter does not know, drawn as written: " +
                                   names + " (it knows " + knownFieldsWords() + ")");
  }
  std::string kept;
  if (job.request.keptRequiredText || job.request.keptRequiredPicture) {
    kept = "; the queue requires its watermark, so the job's own choice of " +
           std::string(job.request.keptRequiredText && job.request.keptRequiredPicture
                           ? "text and picture"
                       : job.request.keptRequiredText ? "text"
                                                      : "picture") +
           " was not taken";
  }
  log(MessageLevel::info, "Drawing the watermark " + describe(job.request, *job.watermark) + kept);
  log(MessageLevel::debug, "Watermark settings: text " + outsideText(job.request.textSettings) +
                               ", pictures " + outsideText(job.request.pictureSettings) +
                               "; back sides: " + outsideText(job.backSide.backSide));
  return job;
}

// The source is left with -1 and no ownership, so its destructor closes nothing and the descriptor
// is closed once, by the new owner.
JobInput::JobInput(JobInput&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), owned_(std::exchange(other.owned_, false)) {}

JobInput::~JobInput() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

Result<JobInput> JobInput::open(const FilterInvocation& invocation) {
  JobInput input;
  if (!invocation.documentIsFile()) {
    // owned_ stays false: the invocation's descriptor is borrowed and outlives this object.
    input.fd_ = invocation.input;
    return input;
  }
  const std::string& path = invocation.args[5];
  input.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (input.fd_ < 0) {
    return Failure(Error::fileUnreadable, "Unable to open the document " + outsideText(path) +
                                              ": " + std::strerror(errno));
  }
  input.owned_ = true;
  return input;
}

}  // namespace wm
