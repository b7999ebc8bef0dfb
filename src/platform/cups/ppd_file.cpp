#include "platform/cups/ppd_file.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/files/regular_file.h"

// libcups marks its PPD functions deprecated in favour of IPP destinations; a filter of a PPD
// queue reads its PPD all the same, as CUPS' own filters do.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace wm {

static_assert(kPpdChoiceTextBytes == PPD_MAX_TEXT - 1,
              "the choice-text limit is libcups' own, less the terminating NUL");

namespace {

// Owns a cups_option_t array.
struct OptionArray {
  int count = 0;
  cups_option_t* options = nullptr;
  OptionArray() = default;
  OptionArray(const OptionArray&) = delete;
  OptionArray& operator=(const OptionArray&) = delete;
  ~OptionArray() { cupsFreeOptions(count, options); }
};

}  // namespace

std::vector<JobOption> parseJobOptions(std::string_view text) {
  const std::string owned(text);
  OptionArray parsed;
  parsed.count = cupsParseOptions(owned.c_str(), 0, &parsed.options);
  std::vector<JobOption> options;
  options.reserve(static_cast<std::size_t>(parsed.count));
  for (int i = 0; i < parsed.count; ++i) {
    options.push_back({parsed.options[i].name != nullptr ? parsed.options[i].name : "",
                       parsed.options[i].value != nullptr ? parsed.options[i].value : ""});
  }
  return options;
}

std::optional<std::string> findJobOption(const std::vector<JobOption>& options,
                                         std::string_view name) {
  const std::string wanted(name);
  std::optional<std::string> found;
  for (const JobOption& option : options) {
    if (strcasecmp(option.name.c_str(), wanted.c_str()) == 0) found = option.value;
  }
  return found;
}

struct PpdFile::State {
  ppd_file_t* ppd = nullptr;
  ~State() {
    if (ppd != nullptr) ppdClose(ppd);
  }
};

PpdFile::PpdFile() = default;
PpdFile::~PpdFile() = default;
PpdFile::PpdFile(PpdFile&&) noexcept = default;
PpdFile& PpdFile::operator=(PpdFile&&) noexcept = default;

Result<PpdFile> PpdFile::readFrom(int fd) {
  PpdFile opened;
  opened.state_ = std::make_unique<State>();
  // ppdOpenFd reads the descriptor to its end and leaves it open; the caller closes it.
  opened.state_->ppd = ppdOpenFd(fd);
  if (opened.state_->ppd == nullptr) {
    int line = 0;
    const ppd_status_t status = ppdLastError(&line);
    if (status == PPD_FILE_OPEN_ERROR)
      return Failure(Error::fileUnreadable, ppdErrorString(status));
    return Failure(Error::ppdMalformed,
                   std::string(ppdErrorString(status)) + " on line " + std::to_string(line));
  }
  return opened;
}

Result<PpdFile> PpdFile::open(const std::string& path) {
  Result<OpenedFile> file = openRegularFile(path, true);
  if (!file) return file.failure();
  return readFrom(file->handle.get());
}

Result<PpdFile> PpdFile::fromText(std::string_view text) {
  // libcups reads a PPD from a descriptor: a memory file holds the text for it.
  const FileHandle memory(memfd_create("ppd", MFD_CLOEXEC));
  if (memory.get() < 0) {
    return Failure(Error::fileUnreadable,
                   std::string("no memory file for the PPD: ") + std::strerror(errno));
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(memory.get(), text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      return Failure(Error::fileUnreadable,
                     std::string("the PPD cannot be held in memory: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::lseek(memory.get(), 0, SEEK_SET) != 0) {
    return Failure(Error::fileUnreadable, std::strerror(errno));
  }
  return readFrom(memory.get());
}

void PpdFile::markDefaults() { ppdMarkDefaults(state_->ppd); }

void PpdFile::markOptions(const std::vector<JobOption>& options) {
  ppd_file_t* ppd = state_->ppd;
  // ppdMarkOption, not cupsMarkOptions: the latter also maps IPP attributes (print-color-mode,
  // media, ...) onto PPD options, which the watermark does not read, and libcups 2.4 leaks an
  // option array on that path.
  for (const JobOption& option : options) {
    if (ppdFindOption(ppd, option.name.c_str()) == nullptr) continue;
    (void)ppdMarkOption(ppd, option.name.c_str(), option.value.c_str());
  }
}

std::optional<std::string> PpdFile::attribute(const char* name) const {
  ppd_attr_t* attr = ppdFindAttr(state_->ppd, name, nullptr);
  if (attr == nullptr || attr->value == nullptr) return std::nullopt;
  return std::string(attr->value);
}

std::optional<PpdChoice> PpdFile::markedChoice(const char* keyword) const {
  ppd_choice_t* choice = ppdFindMarkedChoice(state_->ppd, keyword);
  if (choice == nullptr) return std::nullopt;
  return PpdChoice{choice->choice, choice->text};
}

std::optional<PpdPageSize> PpdFile::markedPageSize() const {
  ppd_size_t* size = ppdPageSize(state_->ppd, nullptr);
  if (size == nullptr || size->width <= 0 || size->length <= 0) return std::nullopt;
  return PpdPageSize{static_cast<double>(size->width), static_cast<double>(size->length)};
}

}  // namespace wm
