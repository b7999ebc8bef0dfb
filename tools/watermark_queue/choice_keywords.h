// The choice keywords of the WatermarkText and WatermarkPicture options: a key keeps its keyword
// for as long as it is in the settings file, and a key gets the same keyword on every queue. A
// new key's keyword is its option's letter and a short hash of the key ("T" and eight hexadecimal
// digits); keywords the PPD already gives its keys are kept, so keys that were choices before
// this scheme keep theirs ("T1", ...), and adding or removing other keys moves none.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace wm::queue {

// A keyword made of `prefix` and the first `digits` (1 to 16) uppercase hexadecimal digits of
// the key's 64-bit FNV-1a hash.
std::string hashKeyword(char prefix, std::string_view key, int digits = 8);

// True when libcups and cupsd accept `keyword` as a choice keyword of ours: 1 to 40 printable
// ASCII characters, no space, '/' or ':', and not "None" in any letter case.
bool usableChoiceKeyword(std::string_view keyword);

// Keywords for `keys` (each key once): the one `previous` gives a key when it is still usable
// and unique, else the key's hash keyword (lengthened, then numbered, in the rare case another
// key has it). Keywords are unique without regard to letter case, as libcups compares them.
std::map<std::string, std::string> assignChoiceKeywords(
    char prefix, const std::vector<std::string>& keys,
    const std::map<std::string, std::string>& previous);

}  // namespace wm::queue
