#include "settings/placement.h"

namespace wm {

std::array<char, kHandoffBytes> formatHandoff(const ImagePlacement&) { return {}; }
std::optional<ImagePlacement> parseHandoff(std::string_view) { return {}; }
std::optional<ImagePlacement> placementFromSettings(const SettingsFile&, std::string_view) {
  return {};
}
ResolvedPlacement resolvePlacement(std::int32_t, std::string_view, const std::string&,
                                   const PlacementSeams&) {
  return {};
}
const char* placementSourceName(PlacementSource) { return ""; }

}  // namespace wm
