/*
 * Splits PPD filter lines into types, cost and program, and sorts the types and programs they
 * name. filterLines picks the entries by keyword and passes each to splitFilterLine, which runs a
 * ValueScanner over the value from left to right and then normalises the result. The scanner's
 * position is its only state, so its calls must follow the order of the fields in the format.
 * Later decisions compare the normalised text directly, through typeFamily and passesThrough.
 */
#include "filter_lines.h"

#include <algorithm>
#include <cctype>

#include "queue/queue_contract.h"

namespace wm::queue {

namespace {

// The cast matters: std::isspace is undefined for negative char values.
bool isCSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A small scanner over a filter value that follows the sscanf formats cupsd splits them with:
// "%15[^/]/%255s%*[ \t]%15[^/]/%255s%d%*[ \t]%1023[^\n]" for cupsFilter2 and
// "%15[^/]/%255s%d%*[ \t]%1023[^\n]" for cupsFilter and cupsPreFilter.
class ValueScanner {
 public:
  // Keeps a reference, not a copy, so the text must outlive the scanner.
  explicit ValueScanner(const std::string& text) : t_(text) {}

  // %15[^/]/%255s: a MIME type.
  bool type(std::string& out) {
    std::string super;
    while (i_ < t_.size() && t_[i_] != '/' && super.size() < 15) super += t_[i_++];
    // A first part of more than 15 characters stops short of its slash and fails here. Leading
    // blanks are not skipped but become part of the type, so the caller consumes them first.
    if (super.empty() || i_ >= t_.size() || t_[i_] != '/') return false;
    ++i_;
    std::string sub;
    if (!word(sub, 255)) return false;
    out = super + "/" + sub;
    return true;
  }
  // %*[ \t]: at least one space or tab.
  bool blanks() {
    const std::size_t start = i_;
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t')) ++i_;
    return i_ > start;
  }
  // %d
  bool integer(long& out) {
    while (i_ < t_.size() && isCSpace(t_[i_])) ++i_;
    // Looks ahead with j and moves i_ only on success, so i_ still points at the sign when the
    // value is negated.
    std::size_t j = i_;
    if (j < t_.size() && (t_[j] == '+' || t_[j] == '-')) ++j;
    const std::size_t digits = j;
    long value = 0;
    while (j < t_.size() && std::isdigit(static_cast<unsigned char>(t_[j])) != 0) {
      // Further digits are consumed but no longer added once the value reaches 100000000, so it
      // never exceeds 999999999 and fits a 32-bit long: "12345678901" gives 123456789.
      if (value < 100000000) value = value * 10 + (t_[j] - '0');
      ++j;
    }
    if (j == digits) return false;
    out = t_[i_] == '-' ? -value : value;
    i_ = j;
    return true;
  }
  // %1023[^\n]
  bool rest(std::string& out) {
    while (i_ < t_.size() && t_[i_] != '\n' && out.size() < 1023) out += t_[i_++];
    return !out.empty();
  }

 private:
  // Reads at most max characters; the remainder of a longer word stays for the next call.
  bool word(std::string& out, std::size_t max) {
    while (i_ < t_.size() && isCSpace(t_[i_])) ++i_;
    while (i_ < t_.size() && !isCSpace(t_[i_]) && out.size() < max) out += t_[i_++];
    return !out.empty();
  }

  const std::string& t_;
  std::size_t i_ = 0;
};

bool isFilterKeyword(const std::string& keyword) {
  return keyword == "cupsFilter" || keyword == "cupsFilter2" || keyword == "cupsPreFilter";
}

FilterLine splitFilterLine(std::size_t index, const PpdEntry& entry) {
  FilterLine line;
  line.entry = index;
  line.keyword = entry.keyword;
  ValueScanner scan(entry.value);
  // Parsing fills a copy, so a failure halfway returns line with just its entry and keyword set
  // and readable false.
  FilterLine parsed = line;
  bool ok = scan.type(parsed.source);
  // type() does not skip blanks, so they are consumed before the second type; integer() skips its
  // own.
  if (ok && entry.keyword == "cupsFilter2") ok = scan.blanks() && scan.type(parsed.destination);
  ok = ok && scan.integer(parsed.cost) && scan.blanks() && scan.rest(parsed.program);
  if (!ok) return line;
  // cupsd compares MIME types without regard to case.
  parsed.source = mimeTypeKey(parsed.source);
  parsed.destination = mimeTypeKey(parsed.destination);
  // cupsd takes a leading "maxsize(N)" off the program of a cupsFilter2 line.
  if (entry.keyword == "cupsFilter2" && parsed.program.rfind("maxsize(", 0) == 0) {
    // "maxsize(100) -" has its ")" at 11, so maxsize takes 12 characters, the blank is skipped and
    // "-" is left as the program. Without a ")" the text stays in the program.
    const std::size_t close = parsed.program.find(')');
    if (close != std::string::npos) {
      parsed.maxsize = parsed.program.substr(0, close + 1);
      std::size_t b = close + 1;
      while (b < parsed.program.size() && isCSpace(parsed.program[b])) ++b;
      parsed.program.erase(0, b);
    }
  }
  // Trailing blanks would make "- " differ from "-", and passesThrough would then miss it.
  while (!parsed.program.empty() && (parsed.program.back() == ' ' || parsed.program.back() == '\t'))
    parsed.program.pop_back();
  // A line with a maxsize but no program after it ends up empty here and counts as unreadable.
  parsed.readable = !parsed.program.empty();
  return parsed.readable ? parsed : line;
}

}  // namespace

std::string mimeTypeKey(std::string type) {
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type;
}

bool isWatermarkProgram(const std::string& program) {
  // Arguments go first, so that a slash inside one is not mistaken for the end of the program's
  // path.
  std::string name = program.substr(0, program.find_first_of(" \t"));
  if (const std::size_t slash = name.rfind('/'); slash != std::string::npos)
    name.erase(0, slash + 1);
  return name == kFilterProgram || name == kPdfFilterProgram || name == kPsFilterProgram;
}

TypeFamily typeFamily(const std::string& type) {
  // The comparison is exact, so types must already have been through mimeTypeKey;
  // "Application/PDF" would come out as other.
  if (type == "application/vnd.cups-raster" || type == "image/pwg-raster" || type == "image/urf") {
    return TypeFamily::raster;
  }
  if (type == "application/pdf" || type == kCupsPdfType) return TypeFamily::pdf;
  if (type == "application/postscript" || type == kCupsPostScriptType ||
      type == "application/vnd.adobe-reader-postscript") {
    return TypeFamily::postscript;
  }
  if (type == kCommandType) return TypeFamily::command;
  return TypeFamily::other;
}

std::string FilterLine::withProgram(const std::string& other) const {
  // Meant for readable lines, since the fields of others are empty. The types come out in lower
  // case, as they were stored.
  std::string value = source;
  if (keyword == "cupsFilter2") value += " " + destination;
  value += " " + std::to_string(cost);
  // splitFilterLine took the limit off the program, so it has to be written back or the new line
  // would lose it.
  if (!maxsize.empty()) value += " " + maxsize;
  return "*" + keyword + ": \"" + value + " " + other + "\"";
}

std::vector<FilterLine> filterLines(const PpdText& ppd) {
  std::vector<FilterLine> out;
  for (std::size_t i = 0; i < ppd.entries.size(); ++i) {
    // Unreadable lines are kept too, so the planner can turn them off; the index ties each one to
    // its PPD entry.
    if (isFilterKeyword(ppd.entries[i].keyword)) out.push_back(splitFilterLine(i, ppd.entries[i]));
  }
  return out;
}

std::string usedFilterKeyword(const std::vector<FilterLine>& lines) {
  // An unreadable cupsFilter2 line counts as well, and an empty list gives "cupsFilter".
  const bool filter2 = std::any_of(lines.begin(), lines.end(),
                                   [](const FilterLine& l) { return l.keyword == "cupsFilter2"; });
  return filter2 ? "cupsFilter2" : "cupsFilter";
}

}  // namespace wm::queue
