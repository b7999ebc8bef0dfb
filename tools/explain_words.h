// The words and numbers that the text and JSON explanations share: names of codes, the reasons a
// pass gives, and numbers written for people.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "explain_model.h"

namespace wm::tools {

// printf into a string.
__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...);

// A length or position for people: at most three decimals, no trailing zeros.
std::string number(double value);
inline std::string number(float value) { return number(static_cast<double>(value)); }

// Quoted for people; control characters and bytes that are not UTF-8 shown as escapes.
std::string quoted(std::string_view text);

// The hand-off text in `bytes`: up to the first zero byte.
std::string handoffText(std::string_view bytes);

// "text" or "picture".
const char* kindName(PassKind kind);
// "ok", "not positive", "too large".
const char* pageStatusName(const Status& page);
// "top left", ..., "tiled", "centre".
const char* anchorName(std::int32_t offsetfrom);
// Where the placement came from: "settings entry", "default: no settings entry", ...
const char* placementOriginName(PlacementSource source);
// Why a picture pass's placement is a default, in a few words; empty when it is not.
std::string placementWhy(const PassPlan& plan);
// What the hand-off file is now, when it could not be used: "no hand-off file", ...
const char* handoffProblemName(const Status& status);
// "ok", "not described", "bad profile".
const char* pictureStatusName(const Status& status);
bool isProfileFailure(const Status& status);
// Why a text pass draws nothing, or "draws".
std::string textOutcome(const PassPlan& plan);
// Why the pass ends as it does.
std::string exitWhy(const Explanation& explanation);
// With fewer than five arguments the mode is also read as an argument of its position; empty
// when every argument has one role.
std::string doubledModeNote(const Explanation& explanation);

// A rectangle's edges in the raster: columns from the left, rows from the top row down.
struct RasterEdges {
  double left, right, top, bottom;
};
RasterEdges rasterEdges(const PlacedRect& r, std::int32_t pageHeight);

// "whole", "partly", "none".
const char* inkOnPageName(InkOnPage onPage);

}  // namespace wm::tools
