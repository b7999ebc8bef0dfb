// The resolution a job's pages are printed at, as cups-filters' pdftops finds it for the
// PostScript it writes (and the resolution at which it flattens transparency): the PPD's
// Resolution choice that the job or the queue's default marks, else its *DefaultResolution, else
// the job's "Resolution" or "printer-resolution" option, else 300 dpi; the smaller of the two
// axes, halved while it exceeds the job's "pdftops-max-image-resolution" (1440 unless set).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cups/ppd_file.h"

namespace wm {

inline constexpr std::int32_t kUnknownDeviceResolution = 300;

// dots per inch of a resolution as PPDs and jobs write it ("600dpi", "600x1200dpi", "240dpcm",
// "300"): the smaller axis, or nothing when it is not one.
std::optional<std::int32_t> parseResolution(std::string_view text);

// `markedChoice`: the keyword of the PPD's marked Resolution choice; `defaultResolution`: its
// *DefaultResolution attribute; `options`: the job's.
std::int32_t deviceResolution(const std::optional<std::string>& markedChoice,
                              const std::optional<std::string>& defaultResolution,
                              const std::vector<JobOption>& options);

}  // namespace wm
