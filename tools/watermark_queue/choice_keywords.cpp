/*
 * Gives each key a choice keyword in two passes: the first keeps usable previous keywords, the
 * second derives the rest from a hash of the key. Both passes claim keywords in one set of
 * lowercased forms, which keeps them unique. The hash depends on the key alone, so key order
 * matters only when keywords clash.
 */
#include "choice_keywords.h"

#include <cstdint>
#include <set>

#include "ppd_text.h"
#include "queue/watermark_lines.h"

namespace wm::queue {

namespace {

// s with its ASCII capitals made small: keywords that differ only so are one to libcups.
std::string lowercased(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string hashKeyword(char prefix, std::string_view key, int digits) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : key) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001b3ull;
  }
  static const char hex[] = "0123456789ABCDEF";
  std::string out(1, prefix);
  for (int i = 0; i < digits && i < 16; ++i) {
    // Digits come from the top four bits down, so the 16-digit form begins with the 8-digit one.
    out += hex[(hash >> (60 - 4 * i)) & 0xF];
  }
  return out;
}

bool usableChoiceKeyword(std::string_view keyword) {
  if (keyword.empty() || keyword.size() > kPpdMaxName || isNoWatermarkChoice(keyword)) return false;
  for (char c : keyword) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || c == '/' || c == ':') return false;
  }
  return true;
}

std::map<std::string, std::string> assignChoiceKeywords(
    char prefix, const std::vector<std::string>& keys,
    const std::map<std::string, std::string>& previous) {
  std::map<std::string, std::string> out;
  std::set<std::string> taken;  // folded
  // Old keywords are claimed before any hashing, or a new key could take one a later key holds.
  for (const std::string& key : keys) {
    const auto it = previous.find(key);
    if (it == previous.end() || out.count(key) || !usableChoiceKeyword(it->second)) continue;
    if (taken.insert(lowercased(it->second)).second) out.emplace(key, it->second);
  }
  for (const std::string& key : keys) {
    if (out.count(key)) continue;
    std::string keyword = hashKeyword(prefix, key, 8);
    if (taken.count(lowercased(keyword))) keyword = hashKeyword(prefix, key, 16);
    const std::string base = keyword;
    // Numbering starts at 2: a taken base becomes base-2, then base-3.
    for (int n = 2; taken.count(lowercased(keyword)); ++n) keyword = base + "-" + std::to_string(n);
    taken.insert(lowercased(keyword));
    out.emplace(key, keyword);
  }
  return out;
}

}  // namespace wm::queue
