#include "ppd_watermark.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "ppd_text.h"

namespace wm::queue {

namespace {

constexpr char kNewlineAddedSuffix[] = " (with a line ending added before it)";

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool isRasterType(const std::string& type) {
  return type == "application/vnd.cups-raster" || type == "image/pwg-raster" || type == "image/urf";
}

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A filter line's value split as CUPS splits it: the source type, the words before the program
// (destination type, cost, maxsize) and the program.
struct FilterValue {
  std::string source;
  std::vector<std::string> middle;
  std::string program;
};

std::optional<FilterValue> parseFilterValue(const std::string& value, bool filter2) {
  const std::vector<std::string> w = words(value);
  const std::size_t fixed = filter2 ? 3 : 2;  // source [destination] cost
  if (w.size() < fixed + 1) return std::nullopt;
  FilterValue f;
  f.source = w[0];
  std::size_t i = 1;
  for (; i < fixed; ++i) f.middle.push_back(w[i]);
  if (startsWith(w[i], "maxsize(") && i + 1 < w.size()) f.middle.push_back(w[i++]);
  for (; i < w.size(); ++i) f.program += (f.program.empty() ? "" : " ") + w[i];
  return f;
}

struct BlockBounds {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Finds the block; `damaged` when a begin line has no end line after it, or an end line no
// begin line before it.
std::vector<BlockBounds> findBlocks(const std::vector<PpdLine>& lines, bool* damaged) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<BlockBounds> blocks;
  std::size_t open = kNone;
  *damaged = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].continuation) continue;
    if (startsWith(lines[i].text, kBlockBegin)) {
      if (open != kNone) *damaged = true;
      open = i;
    } else if (lines[i].text == kBlockEnd) {
      if (open == kNone) {
        *damaged = true;
        continue;
      }
      blocks.push_back({open, i});
      open = kNone;
    }
  }
  if (open != kNone) *damaged = true;
  return blocks;
}

std::string printable(const std::string& key) {
  std::string out;
  const bool utf8 = validUtf8(key);
  for (char c : key) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || (!utf8 && b >= 0x80)) {
      static const char digits[] = "0123456789ABCDEF";
      out += "\\x";
      out += digits[b >> 4];
      out += digits[b & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

int keywordNumber(const std::string& keyword, char prefix) {
  if (keyword.size() < 2 || keyword[0] != prefix || keyword.size() > 9) return 0;
  int n = 0;
  for (std::size_t i = 1; i < keyword.size(); ++i) {
    if (keyword[i] < '0' || keyword[i] > '9') return 0;
    n = n * 10 + (keyword[i] - '0');
  }
  return n;
}

// The choices of one option, built from the settings keys with the keywords they had before.
struct OptionBuild {
  std::vector<std::pair<std::string, std::string>> choices;  // keyword, encoded translation
  std::vector<WatermarkChoice> plain;
  std::string defaultKeyword = kNoWatermarkChoice;
};

OptionBuild buildOption(const std::string& option, char prefix, const std::string& what,
                        const std::vector<std::string>& keys,
                        const std::vector<WatermarkChoice>& previous,
                        const std::string& previousDefault, PpdEncoding encoding,
                        std::vector<std::string>& warnings) {
  OptionBuild build;
  std::map<std::string, std::string> keywordOf;
  int next = 1;
  for (const WatermarkChoice& c : previous) {
    const int n = keywordNumber(c.keyword, prefix);
    if (n <= 0) continue;
    keywordOf.emplace(c.key, c.keyword);
    next = std::max(next, n + 1);
  }
  std::set<std::string> seen;
  for (const std::string& key : keys) {
    if (!seen.insert(key).second) continue;
    std::string reason;
    const std::optional<std::string> encoded = encodeTranslation(key, encoding, &reason);
    if (!encoded) {
      warnings.push_back(what + " key \"" + printable(key) + "\" left out of " + option + ": " +
                         reason + " (a job can still ask for it by name)");
      continue;
    }
    std::string keyword;
    if (auto it = keywordOf.find(key); it != keywordOf.end()) {
      keyword = it->second;
    } else {
      keyword = std::string(1, prefix) + std::to_string(next++);
    }
    const std::string line = "*" + option + " " + keyword + "/" + *encoded + ": \"\"";
    if (line.size() > kPpdMaxLine) {
      warnings.push_back(
          what + " key \"" + printable(key) + "\" left out of " + option +
          ": written into the PPD it would make a line longer than 255 bytes (a job can "
          "still ask for it by name)");
      continue;
    }
    build.choices.emplace_back(keyword, *encoded);
    build.plain.push_back({keyword, key});
  }
  std::sort(build.choices.begin(), build.choices.end(), [&](const auto& a, const auto& b) {
    return keywordNumber(a.first, prefix) < keywordNumber(b.first, prefix);
  });
  std::sort(build.plain.begin(), build.plain.end(), [&](const auto& a, const auto& b) {
    return keywordNumber(a.keyword, prefix) < keywordNumber(b.keyword, prefix);
  });
  if (previousDefault != kNoWatermarkChoice) {
    const auto same = [&](const WatermarkChoice& c) { return c.keyword == previousDefault; };
    const auto was = std::find_if(previous.begin(), previous.end(), same);
    if (std::find_if(build.plain.begin(), build.plain.end(), same) != build.plain.end()) {
      build.defaultKeyword = previousDefault;
    } else {
      const std::string name =
          was != previous.end() ? "\"" + printable(was->key) + "\"" : previousDefault;
      warnings.push_back("the queue's default " + option + " " + name +
                         " is no longer a choice; the default is now None");
    }
  }
  return build;
}

void appendOption(std::vector<std::string>& out, const std::string& option,
                  const std::string& title, const OptionBuild& build) {
  out.push_back("*OpenUI *" + option + "/" + title + ": PickOne");
  out.push_back("*OrderDependency: 10 AnySetup *" + option);
  out.push_back("*Default" + option + ": " + build.defaultKeyword);
  out.push_back("*" + option + " None/None: \"\"");
  for (const auto& [keyword, translation] : build.choices) {
    out.push_back("*" + option + " " + keyword + "/" + translation + ": \"\"");
  }
  out.push_back("*CloseUI: *" + option);
}

}  // namespace

FilterPlan planFilters(const std::string& ppd, std::string* why) {
  const std::vector<PpdLine> lines = splitPpdLines(ppd);
  FilterPlan plan;
  std::vector<std::pair<std::size_t, PpdEntry>> filters;
  std::vector<std::pair<std::size_t, PpdEntry>> filters2;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto entry = parsePpdEntry(lines[i]);
    if (!entry) continue;
    if (entry->keyword == "cupsFilter") filters.emplace_back(i, *entry);
    if (entry->keyword == "cupsFilter2") filters2.emplace_back(i, *entry);
  }
  plan.usesFilter2 = !filters2.empty();
  const auto& used = plan.usesFilter2 ? filters2 : filters;
  std::set<std::string> otherSources;
  for (const auto& [index, entry] : used) {
    const auto value = parseFilterValue(entry.value, plan.usesFilter2);
    if (!value) {
      otherSources.insert("(a filter line CUPS cannot read)");
      plan.bypassLines.push_back(index);
      continue;
    }
    if (isRasterType(value->source)) {
      if (value->program == "-") {
        plan.deviceLines.push_back(index);
      } else if (std::find(plan.driverSources.begin(), plan.driverSources.end(), value->source) ==
                 plan.driverSources.end()) {
        plan.driverSources.push_back(value->source);
      }
    } else if (value->source == "application/vnd.cups-command") {
      // Printer commands (cleaning, self-test page) are not pages: left as they are.
    } else {
      otherSources.insert(value->source);
      plan.bypassLines.push_back(index);
    }
  }
  if (!plan.rasterQueue() && why) {
    if (used.empty()) {
      *why =
          "its PPD names no filter, so the printer is sent PostScript (or the jobs as they "
          "are); there is no raster step for the watermark";
    } else {
      std::string list;
      for (const std::string& s : otherSources) list += (list.empty() ? "" : ", ") + s;
      *why = "its driver takes " + list +
             ", not raster; there is no raster step for the "
             "watermark";
    }
  }
  return plan;
}

WatermarkState readWatermarkState(const std::string& ppd) {
  WatermarkState state;
  const std::vector<PpdLine> lines = splitPpdLines(ppd);
  const PpdEncoding encoding = ppdEncoding(lines);
  bool damaged = false;
  const std::vector<BlockBounds> blocks = findBlocks(lines, &damaged);
  state.damaged = damaged;
  state.enabled = !blocks.empty();
  for (const PpdLine& line : lines) {
    if (!line.continuation && startsWith(line.text, kOffPrefix)) {
      state.offLines.push_back(line.text.substr(sizeof(kOffPrefix) - 1));
    }
  }
  for (const BlockBounds& block : blocks) {
    for (std::size_t i = block.begin + 1; i < block.end; ++i) {
      const auto entry = parsePpdEntry(lines[i]);
      if (!entry) continue;
      const std::string& k = entry->keyword;
      if (k == "cupsPreFilter" || k == "cupsFilter" || k == "cupsFilter2") {
        state.filterLines.push_back(lines[i].text);
      } else if (k == kTextSettingsAttribute) {
        state.textSettings = entry->value;
      } else if (k == kPictureSettingsAttribute) {
        state.pictureSettings = entry->value;
      } else if (k == "DefaultWatermarkText") {
        state.textDefault = entry->value;
      } else if (k == "DefaultWatermarkPicture") {
        state.pictureDefault = entry->value;
      } else if ((k == kTextPpdOption || k == kPicturePpdOption) && !entry->option.empty() &&
                 entry->option != kNoWatermarkChoice) {
        WatermarkChoice choice{entry->option, decodeTranslation(entry->translation, encoding)};
        (k == kTextPpdOption ? state.textChoices : state.pictureChoices).push_back(choice);
      }
    }
  }
  return state;
}

std::optional<std::string> removeWatermark(const std::string& ppd) {
  std::vector<PpdLine> lines = splitPpdLines(ppd);
  bool damaged = false;
  const std::vector<BlockBounds> blocks = findBlocks(lines, &damaged);
  if (damaged) return std::nullopt;
  std::vector<PpdLine> out;
  std::size_t next = 0;
  for (const BlockBounds& block : blocks) {
    for (std::size_t i = next; i < block.begin; ++i) out.push_back(lines[i]);
    if (lines[block.begin].text.find(kNewlineAddedSuffix) != std::string::npos && !out.empty()) {
      out.back().ending.clear();
    }
    next = block.end + 1;
  }
  for (std::size_t i = next; i < lines.size(); ++i) out.push_back(lines[i]);
  for (PpdLine& line : out) {
    if (!line.continuation && startsWith(line.text, kOffPrefix)) {
      line.text.erase(0, sizeof(kOffPrefix) - 1);
    }
  }
  return joinPpdLines(out);
}

std::optional<std::string> settingsPathProblem(const std::string& path) {
  if (path.empty() || path[0] != '/') return "it must be an absolute path (starting with /)";
  for (char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E || c == '"' || c == '<' || c == '>') {
      return "a PPD can only hold a path of printable ASCII characters other than \", < and >";
    }
  }
  const std::string line = "*WatermarkPictureSettings: \"" + path + "\"";
  if (line.size() > kPpdMaxLine) return "it is too long for a PPD line (255 bytes)";
  return std::nullopt;
}

EnableResult enableWatermark(const std::string& ppd, const EnableRequest& request) {
  EnableResult result;
  const WatermarkState previous = readWatermarkState(ppd);
  const std::optional<std::string> base = removeWatermark(ppd);
  if (!base) {
    result.error =
        "the PPD's watermark block is damaged (its begin and end lines do not pair "
        "up); put the lines between \"" +
        std::string(kBlockBegin) + "\" and \"" + kBlockEnd + "\" right by hand first";
    return result;
  }
  for (const std::string* path : {&request.textSettings, &request.pictureSettings}) {
    if (auto problem = settingsPathProblem(*path)) {
      result.error = "settings path \"" + printable(*path) + "\": " + *problem;
      return result;
    }
  }
  std::string why;
  const FilterPlan plan = planFilters(*base, &why);
  if (!plan.rasterQueue()) {
    result.error = why;
    return result;
  }
  std::vector<PpdLine> lines = splitPpdLines(*base);
  const PpdEncoding encoding = ppdEncoding(lines);
  const std::string newline = !lines.empty() && lines[0].ending == "\r\n" ? "\r\n" : "\n";

  std::vector<std::string> block;
  for (const std::string& source : plan.driverSources) {
    block.push_back("*cupsPreFilter: \"" + source + " 0 " + kFilterProgram + "\"");
  }
  std::vector<std::size_t> off = plan.deviceLines;
  off.insert(off.end(), plan.bypassLines.begin(), plan.bypassLines.end());
  std::sort(off.begin(), off.end());
  for (std::size_t index : plan.deviceLines) {
    const auto entry = parsePpdEntry(lines[index]);
    const auto value = parseFilterValue(entry->value, plan.usesFilter2);
    std::string replaced = value->source;
    for (const std::string& w : value->middle) replaced += " " + w;
    replaced += std::string(" ") + kFilterProgram;
    block.push_back("*" + entry->keyword + ": \"" + replaced + "\"");
  }
  for (std::size_t index : off) {
    if (sizeof(kOffPrefix) - 1 + lines[index].text.size() > kPpdMaxLine) {
      result.error = "the filter line \"" + lines[index].text +
                     "\" is too long to be kept as a comment (255 bytes)";
      return result;
    }
    lines[index].text = kOffPrefix + lines[index].text;
  }
  block.push_back("*WatermarkTextSettings: \"" + request.textSettings + "\"");
  block.push_back("*WatermarkPictureSettings: \"" + request.pictureSettings + "\"");
  const OptionBuild text =
      buildOption(kTextPpdOption, 'T', "text settings", request.textKeys, previous.textChoices,
                  previous.textDefault, encoding, result.warnings);
  const OptionBuild picture =
      buildOption(kPicturePpdOption, 'P', "picture settings", request.pictureKeys,
                  previous.pictureChoices, previous.pictureDefault, encoding, result.warnings);
  appendOption(block, kTextPpdOption, "Watermark text", text);
  appendOption(block, kPicturePpdOption, "Watermark picture", picture);

  std::string begin = kBlockBegin;
  if (!lines.empty() && lines.back().ending.empty()) {
    lines.back().ending = newline;
    begin += kNewlineAddedSuffix;
  }
  std::string out = joinPpdLines(lines);
  out += begin + newline;
  out += "*% These lines put the watermark filter (" + std::string(kFilterProgram) +
         ") into the queue; \"watermark-queue disable\" takes them out." + newline;
  for (const std::string& line : block) out += line + newline;
  out += std::string(kBlockEnd) + newline;

  result.ppd = std::move(out);
  result.state = readWatermarkState(result.ppd);
  return result;
}

}  // namespace wm::queue
