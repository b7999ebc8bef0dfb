/*
 * Counts the saves and restores in page content with a byte-by-byte state machine that never looks
 * back, so content can arrive in pieces cut anywhere. feed() moves between the states,
 * startToken() picks the state a token's first byte leads to, and endWord() updates the depth and
 * its lowest point once a word is complete. finish() closes a last word, returns the balance and
 * resets the scanner.
 */
#include "platform/pdf/content_balance.h"

#include <algorithm>

namespace wm {

namespace {

bool isWhite(std::uint8_t c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// A delimiter ends the token before it without any white space, so the q in "q/Name" or "q(" still
// counts.
bool isDelimiter(std::uint8_t c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
      return true;
    default:
      return false;
  }
}

// Only operators of up to two bytes matter (q, Q, BI, ID).
constexpr std::size_t kWordBytesKept = 3;

}  // namespace

bool ContentBalanceScanner::endWord() {
  // word_ stops growing at three bytes while wordLength_ counts them all, so the length test below
  // rejects longer tokens however they begin.
  const std::string_view word(word_.data(), std::min(wordLength_, word_.size()));
  bool imageData = false;
  if (wordLength_ <= 2) {
    // Between BI and ID a q or Q is part of the image's dictionary and leaves the depth alone.
    if (inImageDictionary_) {
      if (word == "ID") {
        inImageDictionary_ = false;
        imageData = true;
      }
    } else if (word == "q") {
      ++depth_;
    } else if (word == "Q") {
      --depth_;
      // For "Q q q" the depth goes -1, 0, 1 and the lowest stays -1: one unmatched restore, and a
      // final depth of 1.
      lowest_ = std::min(lowest_, depth_);
    } else if (word == "BI") {
      inImageDictionary_ = true;
    }
  }
  word_.clear();
  wordLength_ = 0;
  return imageData;
}

// `c` starts a token (or is a lone delimiter) in the `between` state.
void ContentBalanceScanner::startToken(std::uint8_t c) {
  switch (c) {
    case '%':
      state_ = State::comment;
      return;
    case '(':
      state_ = State::literalString;
      stringDepth_ = 1;
      escaped_ = false;
      return;
    case '<':
      state_ = State::afterLess;
      return;
    case '/':
      state_ = State::name;
      return;
    default:
      break;
  }
  if (isWhite(c) || isDelimiter(c)) return;  // ) > [ ] { } and white space stand alone
  state_ = State::word;
  word_.push_back(static_cast<char>(c));
  wordLength_ = 1;
}

void ContentBalanceScanner::feed(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t c = data[i];
    switch (state_) {
      case State::between:
        startToken(c);
        break;
      case State::word:
        if (isWhite(c) || isDelimiter(c)) {
          state_ = State::between;
          if (endWord()) {
            // One white-space byte after ID belongs to the operator; it may also be the one
            // before the EI of an empty image.
            state_ = State::imageData;
            imageMatch_ = isWhite(c) ? 1 : 0;
          } else {
            // The byte that ended the word may itself open a string, name or comment, so it is
            // handled again as a start.
            startToken(c);
          }
        } else {
          if (word_.size() < kWordBytesKept) word_.push_back(static_cast<char>(c));
          ++wordLength_;
        }
        break;
      case State::name:
        if (isWhite(c) || isDelimiter(c)) {
          state_ = State::between;
          startToken(c);
        }
        break;
      case State::comment:
        if (c == '\n' || c == '\r') state_ = State::between;
        break;
      case State::literalString:
        // An escaped parenthesis does not touch the nesting: "(a\)b)" ends at its last byte.
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '(') {
          ++stringDepth_;
        } else if (c == ')') {
          if (--stringDepth_ == 0) state_ = State::between;
        }
        break;
      case State::hexString:
        if (c == '>') state_ = State::between;
        break;
      case State::afterLess:
        // Only the opening is consumed: the dictionary's entries are read as ordinary tokens, and
        // its closing ">>" as two lone delimiters.
        if (c == '<') {
          state_ = State::between;  // a dictionary opens
        } else {
          state_ = c == '>' ? State::between : State::hexString;
        }
        break;
      case State::imageData:
        // "EI" ends the image only when white space or a delimiter follows; with " EIx" the match
        // is dropped and the data goes on.
        if (imageMatch_ == 3) {
          if (isWhite(c) || isDelimiter(c)) {
            state_ = State::between;
            imageMatch_ = 0;
            startToken(c);
            break;
          }
          imageMatch_ = 0;
        }
        // White space restarts the match wherever it stood, since it may be the byte before the
        // real EI.
        if (isWhite(c)) {
          imageMatch_ = 1;
        } else if (imageMatch_ == 1 && c == 'E') {
          imageMatch_ = 2;
        } else if (imageMatch_ == 2 && c == 'I') {
          imageMatch_ = 3;
        } else {
          imageMatch_ = 0;
        }
        break;
    }
  }
}

ContentBalance ContentBalanceScanner::finish() {
  // A last operator with no byte after it is still pending here: without this the Q of "q Q" would
  // go uncounted.
  if (state_ == State::word) (void)endWord();
  ContentBalance balance;
  // lowest_ starts at 0 and only goes down, so this is never negative.
  balance.unmatchedRestores = -lowest_;
  balance.depth = depth_;
  *this = ContentBalanceScanner();
  return balance;
}

ContentBalance scanContentBalance(std::string_view content) {
  ContentBalanceScanner scanner;
  scanner.feed(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
  return scanner.finish();
}

}  // namespace wm
