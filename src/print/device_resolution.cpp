/*
 * Works out the dots per inch of a job's pages from PPD and job strings. deviceResolution tries
 * its sources in turn through parseResolution, moving on when one is absent or unreadable, and
 * then halves the result until it fits the limit. leadingNumber consumes digits from the front of
 * the view it is given, so parseResolution finds the axis separator and the unit in what remains.
 */
#include "print/device_resolution.h"

#include <algorithm>
#include <charconv>

namespace wm {

namespace {

// The number at the start of `text`, and the rest; nothing when there is none or it is not
// positive.
std::optional<std::int32_t> leadingNumber(std::string_view& text) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Zero, negative numbers and values too large for 32 bits give nothing, and the view keeps its
  // text.
  if (error != std::errc() || value <= 0) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

}  // namespace

std::optional<std::int32_t> parseResolution(std::string_view text) {
  std::optional<std::int32_t> x = leadingNumber(text);
  if (!x) return std::nullopt;
  std::optional<std::int32_t> y = x;
  if (!text.empty() && (text.front() == 'x' || text.front() == 'X')) {
    text.remove_prefix(1);
    y = leadingNumber(text);
    if (!y) return std::nullopt;
  }
  // 240dpcm becomes 240 * 254 / 100 = 609; the 64-bit type holds the product before the range
  // check below.
  std::int64_t dpi = std::min(*x, *y);
  if (sameLetters(text, "dpc") || sameLetters(text, "dpcm")) {
    dpi = dpi * 254 / 100;
  } else if (!text.empty() && !sameLetters(text, "dpi")) {
    return std::nullopt;
  }
  if (dpi <= 0 || dpi > 1000000) return std::nullopt;
  return static_cast<std::int32_t>(dpi);
}

std::int32_t deviceResolution(const std::optional<std::string>& markedChoice,
                              const std::optional<std::string>& defaultResolution,
                              const std::vector<JobOption>& options) {
  std::optional<std::int32_t> dpi;
  if (markedChoice) dpi = parseResolution(*markedChoice);
  if (!dpi && defaultResolution) dpi = parseResolution(*defaultResolution);
  for (const char* name : {"printer-resolution", "Resolution"}) {
    if (dpi) break;
    if (const auto value = findJobOption(options, name)) dpi = parseResolution(*value);
  }
  std::int32_t resolution = dpi.value_or(kUnknownDeviceResolution);
  // A resolution of 2400 against this limit is halved once to 1200; 600 against a given limit of
  // 250 goes through 300 to 150.
  std::int32_t limit = 1440;
  if (const auto value = findJobOption(options, "pdftops-max-image-resolution")) {
    std::string_view text = *value;
    if (const auto given = leadingNumber(text)) limit = *given;
  }
  while (resolution > limit && resolution > 1) resolution /= 2;
  return resolution;
}

}  // namespace wm
