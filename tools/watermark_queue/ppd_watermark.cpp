/*
 * Edits the text of a PPD so that a queue runs the watermark steps, and can undo that edit.
 * Everything added sits in one block between two marker lines, and lines it replaces stay in place
 * as comments with a fixed prefix. Enabling reads the old state, removes the old edit, plans the
 * steps on the restored text and writes a new block at the end, so it can be repeated without
 * piling up. Nothing is stored between calls: readWatermarkState recovers choices and defaults
 * from the text alone. The functions take and return strings, so a failure leaves the caller's PPD
 * as it was.
 */
#include "ppd_watermark.h"

#include <algorithm>
#include <map>
#include <set>

#include "choice_keywords.h"
#include "filter_steps.h"
#include "platform/cups/ppd_file.h"
#include "ppd_text.h"
#include "print/message_text.h"
#include "queue/watermark_lines.h"

namespace wm::queue {

namespace {

// Written by enableWatermark into the begin line and looked for by removeWatermark, which needs it
// to restore a last line that had no ending.
constexpr char kNewlineAddedSuffix[] = " (with a line ending added before it)";

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Indices of the two marker lines themselves. removeWatermark drops both along with what lies
// between them, while insideBlock counts just the lines between.
struct BlockBounds {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The blocks found, and whether they are damaged: a begin line without an end line after it, or
// an end line without a begin line before it.
struct FoundBlocks {
  std::vector<BlockBounds> blocks;
  bool damaged = false;
};
// Pairs the markers in one pass. With begin lines at 10 and 20 and an end line at 30, the block is
// 20 to 30 and the PPD counts as damaged, because the begin line at 10 never found its end.
FoundBlocks findBlocks(const std::vector<PpdLine>& lines) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  FoundBlocks found;
  std::size_t open = kNone;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Inside a quoted value a line that looks like a marker is part of the value, not a marker.
    if (lines[i].continuation) continue;
    // The begin line is matched by its prefix because kNewlineAddedSuffix may follow it; the end
    // line has no variants and must match exactly.
    if (startsWith(lines[i].text, kBlockBegin)) {
      if (open != kNone) found.damaged = true;
      open = i;
    } else if (lines[i].text == kBlockEnd) {
      if (open == kNone) {
        found.damaged = true;
        continue;
      }
      found.blocks.push_back({open, i});
      open = kNone;
    }
  }
  if (open != kNone) found.damaged = true;
  return found;
}

bool insideBlock(const std::vector<BlockBounds>& blocks, std::size_t line) {
  return std::any_of(blocks.begin(), blocks.end(),
                     [&](const BlockBounds& b) { return line > b.begin && line < b.end; });
}

// Lines of a value that ran over several lines are each turned off with their own prefix, so each
// is recognised and restored by itself.
bool turnedOff(const PpdLine& line) {
  return !line.continuation && startsWith(line.text, kOffPrefix);
}

Failure damagedBlock() {
  return Failure(Error::ppdCannotEdit,
                 std::string("the PPD's watermark block is damaged (its begin and end lines do "
                             "not pair up); put the lines between \"") +
                     kBlockBegin + "\" and \"" + kBlockEnd + "\" right by hand first");
}

// "line 12, "*cupsFilter2: ..."": where a line is, for messages.
std::string lineWords(const PpdText& text, std::size_t line) {
  // Lines are counted from 0 in the code and from 1 in messages, as text editors do.
  return "line " + std::to_string(line + 1) + ", " + quotedText(text.lines[line].text);
}

// Why libcups would not read lines added at the end of this PPD as watermark-queue means them.
std::optional<std::string> unsafeToEdit(const PpdText& text) {
  if (text.unterminatedQuote) {
    return lineWords(text, *text.unterminatedQuote) +
           " opens a quoted value that never ends: libcups reads the rest of the file as that "
           "value, so lines added after it would not be read";
  }
  if (text.overlongLine) {
    return lineWords(text, *text.overlongLine) +
           " is longer than the 255 bytes libcups reads of a line, so libcups cannot read the PPD";
  }
  if (text.readingStops) {
    return lineWords(text, *text.readingStops) +
           " makes libcups stop reading, so lines added after it would not be read";
  }
  return std::nullopt;
}

// Lines outside the block that set what the block sets: libcups takes the first of an
// attribute, and merges option lines, so the block's would not be what the filter reads.
bool isStrayWatermarkLine(const PpdEntry& entry) {
  static const std::set<std::string> names = {kTextPpdOption,         kPicturePpdOption,
                                              kTextSettingsAttribute, kPictureSettingsAttribute,
                                              kRequiredAttribute,     kPdfDrawingAttribute};
  static const std::set<std::string> options = {kTextPpdOption, kPicturePpdOption};
  // Brings "*Name", with or without blanks before it, down to "Name", since the UI keywords refer
  // to an option with its asterisk.
  const auto optionName = [](std::string s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(0, 1);
    if (!s.empty() && s.front() == '*') s.erase(0, 1);
    return s;
  };
  std::string k = entry.keyword;
  // A localised line: "fr.WatermarkText T1/...", "pt_BR.Translation WatermarkText/...".
  if (const std::size_t dot = k.find('.'); dot == 2 || dot == 5) {
    // With the language prefix gone, "fr.WatermarkText" goes through the same tests below as the
    // plain keyword. The dot is at index 2 after "fr" and at 5 after "pt_BR".
    k.erase(0, dot + 1);
    if (k == "Translation") return options.count(entry.option) > 0;
  }
  for (const char* prefix : {"Default", "Custom", "ParamCustom"}) {
    if (startsWith(k, prefix) && options.count(k.substr(std::string(prefix).size()))) return true;
  }
  if (names.count(k)) return true;
  if (k == "OpenUI" || k == "JCLOpenUI") return options.count(optionName(entry.option)) > 0;
  if (k == "CloseUI" || k == "JCLCloseUI") return options.count(optionName(entry.value)) > 0;
  if (k == "OrderDependency") {
    // The option is the last word of the value: "10 AnySetup *Name" is cut after its last blank,
    // which leaves "*Name".
    const std::size_t space = entry.value.find_last_of(" \t");
    const std::string last =
        space == std::string::npos ? entry.value : entry.value.substr(space + 1);
    return options.count(optionName(last)) > 0;
  }
  return false;
}

// The choices of one option, built from the settings keys.
struct OptionBuild {
  std::vector<WatermarkChoice> choices;
  std::vector<std::string> translations;  // encoded, one per choice
  std::string defaultKeyword = kNoWatermarkChoice;
};

// Goes through the keys twice. The first pass drops those that cannot be encoded, so that keywords
// are assigned to the rest; the second drops those whose finished line is too long. A dropped key
// becomes a warning, while a lost default is an error unless dropMissingDefault is set.
Result<OptionBuild> buildOption(WatermarkKind kind, const std::vector<std::string>& keys,
                                const WatermarkState& previous, PpdEncoding encoding,
                                bool dropMissingDefault, std::vector<std::string>& warnings) {
  const std::string option = ppdOption(kind);
  const std::string what = kind == WatermarkKind::text ? "text settings" : "picture settings";
  const char prefix = kind == WatermarkKind::text ? 'T' : 'P';
  std::vector<std::string> usable;
  std::map<std::string, std::string> encoded;
  for (const std::string& key : keys) {
    // A key listed twice gets one choice, at the place where it first appeared.
    if (encoded.count(key)) continue;
    const Result<std::string> translation = encodeTranslation(key, encoding);
    if (!translation) {
      warnings.push_back(what + " key " + quotedText(key) + " left out of " + option + ": " +
                         translation.failure().words() + " (a job can still ask for it by name)");
      continue;
    }
    encoded.emplace(key, *translation);
    usable.push_back(key);
  }
  std::map<std::string, std::string> before;
  // Passes on the keyword each key had in the earlier block. If a key occurs there twice, emplace
  // keeps the first keyword.
  for (const WatermarkChoice& c : previous.choices(kind)) before.emplace(c.key, c.keyword);
  const std::map<std::string, std::string> keywords = assignChoiceKeywords(prefix, usable, before);

  OptionBuild build;
  for (const std::string& key : usable) {
    const std::string& keyword = keywords.at(key);
    const std::string line = "*" + option + " " + keyword + "/" + encoded.at(key) + ": \"\"";
    // Measured on the finished line, because its length depends on both the keyword and the
    // encoding: a single ':' grows to the four characters <3A>. One line over the limit would make
    // libcups refuse the whole PPD.
    if (line.size() > kPpdMaxLine) {
      warnings.push_back(what + " key " + quotedText(key) + " left out of " + option +
                         ": written into the PPD it would make a line longer than 255 bytes (a "
                         "job can still ask for it by name)");
      continue;
    }
    build.choices.push_back({keyword, key});
    build.translations.push_back(encoded.at(key));
  }

  // A default is kept only from an earlier enable's block: lines a hand edit left outside one
  // are taken out, their default with them.
  const std::string& was = previous.defaultKeyword(kind);
  if (!previous.enabled || isNoWatermarkChoice(was)) return build;
  const std::optional<std::string> wasKey = previous.defaultKey(kind);
  // The default follows the key, not the keyword. If "Draft" was T1 and is T2 now, a default of T1
  // becomes T2, and the queue keeps printing the same watermark.
  for (const WatermarkChoice& c : build.choices) {
    if (wasKey && c.key == *wasKey) {
      build.defaultKeyword = c.keyword;
      return build;
    }
  }
  // Without a key, the old default named a keyword that no choice in the block had, so the message
  // can give just that keyword.
  const std::string name = wasKey ? "the key " + quotedText(*wasKey) : "choice " + quotedText(was);
  if (!dropMissingDefault) {
    return Failure(Error::choiceMissing,
                   "the queue's default " + option + " is " + name +
                       ", which would no longer be a choice (it left the settings file, or cannot "
                       "be a choice); put it back, set another default with \"watermark-queue "
                       "default\", or enable with --drop-missing-default to make the default None");
  }
  warnings.push_back("the queue's default " + option + " was " + name +
                     ", which is no longer a choice; the default is now None");
  return build;
}

// Writes one complete option group, from OpenUI to CloseUI. None is written whatever the keys are,
// so an option without usable keys still has a choice for its default to name.
void appendOption(std::vector<std::string>& out, WatermarkKind kind, const OptionBuild& build) {
  const std::string option = ppdOption(kind);
  const std::string title = kind == WatermarkKind::text ? "Watermark text" : "Watermark picture";
  out.push_back("*OpenUI *" + option + "/" + title + ": PickOne");
  out.push_back("*OrderDependency: 10 AnySetup *" + option);
  out.push_back("*Default" + option + ": " + build.defaultKeyword);
  out.push_back("*" + option + " None/None: \"\"");
  for (std::size_t i = 0; i < build.choices.size(); ++i) {
    out.push_back("*" + option + " " + build.choices[i].keyword + "/" + build.translations[i] +
                  ": \"\"");
  }
  out.push_back("*CloseUI: *" + option);
}

// Keys of `choices` equal to `key` but for ASCII letter case and white space at either end.
std::optional<std::string> nearKey(const std::vector<WatermarkChoice>& choices,
                                   const std::string& key) {
  // Used for both sides of the comparison, so " Draft" and "draft" count as near. The result feeds
  // a hint in an error message and does not select a choice.
  const auto loose = [](const std::string& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    std::string lower = s.substr(b, e - b);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
  };
  for (const WatermarkChoice& c : choices) {
    if (loose(c.key) == loose(key)) return c.key;
  }
  return std::nullopt;
}

}  // namespace

const char* ppdOption(WatermarkKind kind) {
  return kind == WatermarkKind::text ? kTextPpdOption : kPicturePpdOption;
}

const std::vector<WatermarkChoice>& WatermarkState::choices(WatermarkKind kind) const {
  return kind == WatermarkKind::text ? textChoices : pictureChoices;
}

const std::string& WatermarkState::defaultKeyword(WatermarkKind kind) const {
  return kind == WatermarkKind::text ? textDefault : pictureDefault;
}

// Gives nothing when the default is None or names a keyword that is not among the block's choices;
// buildOption relies on telling these from a real key.
std::optional<std::string> WatermarkState::defaultKey(WatermarkKind kind) const {
  for (const WatermarkChoice& c : choices(kind)) {
    if (sameChoiceKeyword(c.keyword, defaultKeyword(kind))) return c.key;
  }
  return std::nullopt;
}

// Combines two readings of the same text. The block's own lines come from readPpdText, with line
// positions and whole keys; the settings in force come from PpdFile. The two can disagree when
// someone has added lines outside the block.
WatermarkState readWatermarkState(const std::string& ppd) {
  WatermarkState state;
  const PpdText text = readPpdText(ppd);
  const PpdEncoding encoding = ppdEncoding(text);
  const FoundBlocks found = findBlocks(text.lines);
  const std::vector<BlockBounds>& blocks = found.blocks;
  state.damaged = found.damaged;
  // One complete block is enough, so a PPD can be enabled and damaged at once; the functions that
  // edit it test for damage themselves.
  state.enabled = !blocks.empty();
  for (const PpdLine& line : text.lines) {
    // sizeof also counts the closing null, hence the minus one. It works because kOffPrefix is an
    // array; for a pointer it would give the pointer's size.
    if (turnedOff(line)) state.offLines.push_back(line.text.substr(sizeof(kOffPrefix) - 1));
  }
  // The block's lines as written: its steps, and its choices with their whole keys (libcups
  // keeps only the first 80 bytes of a choice's text).
  for (const PpdEntry& entry : text.entries) {
    if (!insideBlock(blocks, entry.first)) continue;
    const std::string& k = entry.keyword;
    if (k == "cupsPreFilter" || k == "cupsFilter" || k == "cupsFilter2") {
      state.filterLines.push_back(text.lines[entry.first].text);
    } else if ((k == kTextPpdOption || k == kPicturePpdOption) && !entry.option.empty() &&
               !isNoWatermarkChoice(entry.option)) {
      WatermarkChoice choice{entry.option, decodeTranslation(entry.translation, encoding)};
      (k == kTextPpdOption ? state.textChoices : state.pictureChoices).push_back(choice);
    }
  }
  // What the filters and cupsd act on: libcups' reading of the whole PPD, wherever the lines are.
  Result<PpdFile> read = PpdFile::fromText(ppd);
  // Returns what was gathered so far: the block's choices and steps are filled in, while the
  // fields below keep their initial values.
  if (!read) {
    state.unreadable = read.failure().words();
    return state;
  }
  state.required = ppdTrue(read->attribute(kRequiredAttribute));
  state.singleFile = ppdTrue(read->attribute(kSingleFileAttribute));
  state.pdfDrawing = read->attribute(kPdfDrawingAttribute).value_or("");
  state.textSettings = read->attribute(kTextSettingsAttribute).value_or("");
  state.pictureSettings = read->attribute(kPictureSettingsAttribute).value_or("");
  state.textDefault = read->attribute((std::string("Default") + kTextPpdOption).c_str())
                          .value_or(kNoWatermarkChoice);
  state.pictureDefault = read->attribute((std::string("Default") + kPicturePpdOption).c_str())
                             .value_or(kNoWatermarkChoice);
  return state;
}

// Also true for a damaged block or for turned-off lines left without any block, so remains of a
// partly undone edit are noticed.
bool hasWatermarkEdits(const std::string& ppd) {
  const WatermarkState state = readWatermarkState(ppd);
  return state.enabled || state.damaged || !state.offLines.empty();
}

// Copies the lines outside the blocks and then takes the prefix off the turned-off ones. A PPD
// without any edit comes back byte for byte. Damage is refused first, because with unpaired
// markers there is no telling which lines belong to the PPD.
Result<std::string> removeWatermark(const std::string& ppd) {
  const PpdText text = readPpdText(ppd);
  const FoundBlocks found = findBlocks(text.lines);
  if (found.damaged) return damagedBlock();
  const std::vector<BlockBounds>& blocks = found.blocks;
  std::vector<PpdLine> out;
  std::size_t next = 0;
  for (const BlockBounds& block : blocks) {
    for (std::size_t i = next; i < block.begin; ++i) out.push_back(text.lines[i]);
    // If the PPD ended in "*X: 1" without a line ending, enableWatermark had to add one; clearing
    // it here brings back the original bytes. The check on `out` covers a block with no line
    // before it.
    if (text.lines[block.begin].text.find(kNewlineAddedSuffix) != std::string::npos &&
        !out.empty()) {
      out.back().ending.clear();
    }
    next = block.end + 1;
  }
  for (std::size_t i = next; i < text.lines.size(); ++i) out.push_back(text.lines[i]);
  for (PpdLine& line : out) {
    if (turnedOff(line)) line.text.erase(0, sizeof(kOffPrefix) - 1);
  }
  return joinPpdLines(out);
}

// Always starts from the PPD without its earlier edit, so enabling twice does not nest blocks or
// prefixes. The order matters: the previous state is read first, because the old keywords and
// defaults live in the block that removeWatermark takes out.
Result<EnableResult> enableWatermark(const std::string& ppd, const EnableRequest& request) {
  const WatermarkState previous = readWatermarkState(ppd);
  Result<std::string> base = removeWatermark(ppd);
  if (!base) return base.failure();
  PpdText text = readPpdText(*base);
  if (auto why = unsafeToEdit(text)) return Failure(Error::ppdCannotEdit, *why);
  // A line of the PPD's own that begins as the comments made here could not be told from them.
  for (std::size_t i = 0; i < text.lines.size(); ++i) {
    if (startsWith(text.lines[i].text, kOffPrefix) ||
        (!text.lines[i].continuation &&
         (startsWith(text.lines[i].text, kBlockBegin) || text.lines[i].text == kBlockEnd))) {
      return Failure(Error::ppdCannotEdit,
                     "its " + lineWords(text, i) +
                         " begins as watermark-queue's own lines do, so an edit could not be told "
                         "from the PPD's own lines; take it out of the PPD first");
    }
  }
  // Steps from an earlier enable went out with their block, so a watermark program found now was
  // put there by something else.
  for (const FilterLine& l : filterLines(text)) {
    if (!l.readable || !isWatermarkProgram(l.program)) continue;
    return Failure(Error::ppdCannotEdit,
                   "its " + lineWords(text, text.entries[l.entry].first) +
                       " already runs a watermark step, and a second one would draw the "
                       "watermark twice; take that line out of the PPD first");
  }
  const StepPlan plan = planWatermarkSteps(text, request.require);
  if (!plan.anyStep()) return Failure(Error::ppdNoWatermarkStep, plan.whyNone);

  EnableResult result;
  const PpdEncoding encoding = ppdEncoding(text);
  // The new lines take the first line ending found in the PPD, so a CRLF file gets CRLF lines. A
  // PPD without any ending gets a line feed.
  std::string newline = "\n";
  for (const PpdLine& line : text.lines) {
    if (!line.ending.empty()) {
      newline = line.ending;
      break;
    }
  }

  // Lines are first marked and changed later in one go. The messages in between can then quote
  // them as they stood, and a line marked for two reasons still gets one prefix.
  std::vector<bool> off(text.lines.size(), false);
  const auto turnOff = [&](const PpdEntry& entry) {
    // Covers every physical line of the entry: if just the first became a comment, the rest of a
    // multi-line value would be left as loose lines.
    for (std::size_t i = entry.first; i <= entry.last; ++i) off[i] = true;
  };
  std::vector<std::string> block;
  for (const PreFilter& p : plan.preFilters) block.push_back(p.line());
  for (const LineDecision& d : plan.lines) {
    if (d.action == LineAction::lastStep) {
      // The step goes in as a copy of the PPD's own filter line with the program replaced, and the
      // original is turned off below so that the two do not compete.
      block.push_back(d.line.withProgram(stepProgram(plan.step)));
    }
    if (d.action == LineAction::postscriptStep) {
      block.push_back(d.line.withProgram(stepProgram(WatermarkStep::postscript)));
    }
    // A kept line and one handled by a pre-filter stay active in the PPD. For any other action the
    // line becomes a comment, whether or not a replacement was put into the block.
    if (d.action != LineAction::keep && d.action != LineAction::preFilter) {
      turnOff(text.entries[d.line.entry]);
    }
  }
  block.insert(block.end(), plan.addedLines.begin(), plan.addedLines.end());
  if (!plan.pdfDrawing.empty()) {
    block.push_back(std::string("*") + kPdfDrawingAttribute + ": \"" + plan.pdfDrawing + "\"");
  }
  for (const PpdEntry& entry : text.entries) {
    // A required queue needs cupsd to start its backend for each document of a job, so that the
    // backend checks every one; the block says so, and the PPD's own line would be read first.
    if (request.require && entry.keyword == kSingleFileAttribute) {
      // No warning here, unlike for stray lines: the block writes the same attribute itself
      // further down.
      turnOff(entry);
      continue;
    }
    if (!isStrayWatermarkLine(entry)) continue;
    turnOff(entry);
    result.warnings.push_back(lineWords(text, entry.first) +
                              " sets the watermark outside watermark-queue's lines; it is kept "
                              "as a comment until disable");
  }
  for (std::size_t i = 0; i < text.lines.size(); ++i) {
    if (!off[i]) continue;
    // The prefix counts towards the 255 bytes. A line that fitted before may not fit as a comment,
    // and cutting it would make it impossible to restore.
    if (sizeof(kOffPrefix) - 1 + text.lines[i].text.size() > kPpdMaxLine) {
      return Failure(Error::ppdCannotEdit, "its " + lineWords(text, i) +
                                               " is too long to be kept as a comment (255 bytes)");
    }
    text.lines[i].text.insert(0, kOffPrefix);
  }

  block.push_back(std::string("*") + kTextSettingsAttribute + ": \"" + request.textSettings.str() +
                  "\"");
  block.push_back(std::string("*") + kPictureSettingsAttribute + ": \"" +
                  request.pictureSettings.str() + "\"");
  if (request.require) {
    block.push_back(std::string("*") + kRequiredAttribute + ": \"True\"");
    block.push_back(std::string("*") + kSingleFileAttribute + ": True");
  }
  // Works from `previous`, so keywords and defaults chosen before this call carry over. A failure
  // here drops the half-built result, and the caller's PPD is untouched.
  Result<OptionBuild> textOption =
      buildOption(WatermarkKind::text, request.textKeys, previous, encoding,
                  request.dropMissingDefault, result.warnings);
  if (!textOption) return textOption.failure();
  Result<OptionBuild> pictureOption =
      buildOption(WatermarkKind::picture, request.pictureKeys, previous, encoding,
                  request.dropMissingDefault, result.warnings);
  if (!pictureOption) return pictureOption.failure();
  appendOption(block, WatermarkKind::text, *textOption);
  appendOption(block, WatermarkKind::picture, *pictureOption);

  std::string begin = kBlockBegin;
  // Without an ending on the last line, the begin marker would be glued to that line and
  // findBlocks would not see it. The suffix records the added ending so that removeWatermark can
  // take it away.
  if (!text.lines.empty() && text.lines.back().ending.empty()) {
    text.lines.back().ending = newline;
    begin += kNewlineAddedSuffix;
  }
  std::string out = joinPpdLines(text.lines);
  out += begin + newline;
  out += "*% These lines put the watermark filter (" + std::string(stepProgram(plan.step)) +
         ") into the queue; \"watermark-queue disable\" takes them out." + newline;
  for (const std::string& line : block) out += line + newline;
  out += std::string(kBlockEnd) + newline;

  result.ppd = std::move(out);
  // The state comes from reading the finished text again, not from the plan, so the caller is told
  // what the new PPD really says.
  result.state = readWatermarkState(result.ppd);
  // cupsd and the filters read the PPD with libcups: one it cannot read would hold a watermark
  // that nothing enforces.
  if (result.state.unreadable) {
    return Failure(Error::ppdCannotEdit,
                   "CUPS cannot read it (" + outsideText(*result.state.unreadable) + ")");
  }
  return result;
}

// Rewrites the text of the *Default line and nothing else; its ending and all other lines stay as
// they were. Without a key the default becomes None.
Result<std::string> setWatermarkDefault(const std::string& ppd, WatermarkKind kind,
                                        const std::optional<std::string>& key) {
  const WatermarkState state = readWatermarkState(ppd);
  if (state.damaged) return damagedBlock();
  if (!state.enabled) return Failure(Error::watermarkNotEnabled);
  const std::string option = ppdOption(kind);
  std::string keyword = kNoWatermarkChoice;
  if (key) {
    const auto& choices = state.choices(kind);
    // The key has to match exactly. A near miss still fails, with the nearest key offered in the
    // message, so the default is never set to a guess.
    const auto it = std::find_if(choices.begin(), choices.end(),
                                 [&](const WatermarkChoice& c) { return c.key == *key; });
    if (it == choices.end()) {
      std::string words = "no " + option + " choice holds the key " + quotedText(*key);
      if (auto near = nearKey(choices, *key)) words += "; did you mean " + quotedText(*near) + "?";
      return Failure(Error::choiceMissing, words);
    }
    keyword = it->keyword;
  }
  PpdText text = readPpdText(ppd);
  const std::vector<BlockBounds> blocks = findBlocks(text.lines).blocks;
  bool found = false;
  for (const PpdEntry& entry : text.entries) {
    // A *Default line outside the block is left alone, since the block is the part that enable and
    // disable manage.
    if (!insideBlock(blocks, entry.first) || entry.keyword != "Default" + option) continue;
    // Replacing the first line of a value that runs over several would leave its other lines
    // behind as stray text.
    if (entry.last != entry.first) return Failure(Error::ppdCannotEdit);
    text.lines[entry.first].text = "*Default" + option + ": " + keyword;
    found = true;
  }
  // The markers pair up but the line is gone, as after a hand edit. Adding one here would mean
  // guessing its place, while enable writes the whole block anew.
  if (!found) {
    return Failure(Error::ppdCannotEdit,
                   "the watermark block has no *Default" + option + " line; run enable again");
  }
  return joinPpdLines(text.lines);
}

}  // namespace wm::queue
