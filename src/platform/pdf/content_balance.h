// How a page's content leaves the graphics state stack, read from the content's bytes as they
// come: the most restores (Q) that find no save (q) of the content's own, and the depth of saves
// still open at its end. Only operators count: strings, comments, names, hex strings and inline
// image data are skipped by the content syntax's own rules. Knowing both, a drawing appended
// after the content can be put back into the page's initial graphics state whatever the
// content's balance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wm {

struct ContentBalance {
  // The most Q operators at any point beyond the q operators before them: each would pop a
  // state saved before the content began.
  std::int64_t unmatchedRestores = 0;
  // Saves minus restores over the whole content (negative when restores outnumber saves; never
  // below -unmatchedRestores).
  std::int64_t depth = 0;
};

// Reads content in pieces of any size (a token may span pieces).
class ContentBalanceScanner {
 public:
  void feed(const std::uint8_t* data, std::size_t size);
  // The balance of everything fed; the scanner is then reset.
  ContentBalance finish();

 private:
  enum class State : std::uint8_t {
    between,        // between tokens
    word,           // inside a regular token (an operator, number or keyword)
    name,           // inside a name (/Name)
    comment,        // % to the end of the line
    literalString,  // ( ... ) with nesting and escapes
    hexString,      // < ... >
    afterLess,      // a '<' whose next byte says dictionary or hex string
    imageData,      // inline image bytes, up to white space, EI, and white space or a delimiter
  };

  // Counts the operator just read; true when it is the ID that starts inline image data.
  bool endWord();
  void startToken(std::uint8_t c);

  State state_ = State::between;
  bool inImageDictionary_ = false;  // between BI and ID
  std::string word_;                // the token so far (only its first few bytes matter)
  std::size_t wordLength_ = 0;
  std::int64_t stringDepth_ = 0;
  bool escaped_ = false;
  // Inline image data: how much of "<white>EI" has been seen.
  int imageMatch_ = 0;
  std::int64_t depth_ = 0;
  std::int64_t lowest_ = 0;
};

// The balance of a whole content.
ContentBalance scanContentBalance(std::string_view content);

}  // namespace wm
