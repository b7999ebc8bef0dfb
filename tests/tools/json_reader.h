// A strict little JSON reader for the tests of the explain tool: enough to read back what the
// tool prints and to refuse anything that is not JSON.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wm::test {

// One node of a parsed document, owning its children. `kind` tells which field holds the content;
// the others keep their defaults. Both lookups return a shared null value when nothing matches, so
// a chain such as v["a"][0]["b"] needs no checks on the way and simply ends in null.
struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool flag = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  bool isNull() const { return kind == Kind::null; }
  // The member `key`, or a null value when there is none (or this is no object).
  const JsonValue& operator[](std::string_view key) const {
    static const JsonValue none;
    // Members keep the order of the text and duplicates are stored too, so the first of two equal
    // keys wins.
    for (const auto& [k, v] : members) {
      if (k == key) return v;
    }
    return none;
  }
  const JsonValue& operator[](std::size_t index) const {
    static const JsonValue none;
    return index < items.size() ? items[index] : none;
  }
  // Drops the fraction (2.9 gives 2) and gives 0 for a value that is not a number. Integers beyond
  // 2^53 may already have been rounded, as `number` is a double.
  std::int64_t integer() const { return static_cast<std::int64_t>(number); }
};

// A recursive descent parser: value() looks at the next character and hands over to the method for
// that kind, and array() and object() call value() again for their contents. All share the
// position `at_`. A false return ends the whole read, so neither `at_` nor a half-filled value is
// restored. `text_` is only a view, but the finished value owns its strings.
class JsonReader {
 public:
  // The value that `text` holds (white space around it allowed), or nothing.
  static std::optional<JsonValue> read(std::string_view text) {
    JsonReader reader(text);
    JsonValue value;
    if (!reader.value(value, 0)) return std::nullopt;
    reader.space();
    // Refuses anything left after the value, such as the 2 in "1 2".
    if (reader.at_ != text.size()) return std::nullopt;
    return value;
  }

 private:
  explicit JsonReader(std::string_view text) : text_(text) {}

  void space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  // Moves on only when the whole word matches, so callers can try one word after another. Near the
  // end of the text substr gives a shorter piece, which does not match.
  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool value(JsonValue& out, int depth) {
    // Bounds the recursion, so deeply nested input fails instead of exhausting the stack. The
    // outermost value has depth 0.
    if (depth > 64) return false;
    space();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') return object(out, depth);
    if (c == '[') return array(out, depth);
    if (c == '"') {
      out.kind = JsonValue::Kind::string;
      return string(out.text);
    }
    // `out` arrives freshly made and its kind is already null, so there is nothing to set.
    if (literal("null")) return true;
    if (literal("true")) {
      out.kind = JsonValue::Kind::boolean;
      out.flag = true;
      return true;
    }
    if (literal("false")) {
      out.kind = JsonValue::Kind::boolean;
      return true;
    }
    return number(out);
  }

  bool number(JsonValue& out) {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    // Reports whether at least one digit was there, which refuses "-", "1." and "1e".
    const auto digits = [this] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ > from;
    };
    if (!digits()) return false;
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (!digits()) return false;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digits()) return false;
    }
    out.kind = JsonValue::Kind::number;
    // The characters are checked first because strtod alone would also take forms such as "inf" or
    // hexadecimal. The copy supplies the terminating zero that a view lacks.
    out.number = std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
    return true;
  }

  // Encodes one code point in one to four bytes. U+20AC takes the three-byte branch: 0xE0 | 2,
  // 0x80 | 2, 0x80 | 0x2C, so E2 82 AC.
  static void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  bool hex4(std::uint32_t& out) {
    // Checked once here, so the loop can read four characters without testing for the end.
    if (at_ + 4 > text_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  // Expects `at_` on the opening quote and skips it unchecked, so callers must test for it first.
  // Leaves `at_` just past the closing quote.
  bool string(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t code = 0;
          if (!hex4(code)) return false;
          // A high surrogate must be followed at once by an escaped low one. D83D DE00 gives
          // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;
          }
          appendUtf8(out, code);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool array(JsonValue& out, int depth) {
    out.kind = JsonValue::Kind::array;
    ++at_;
    space();
    // An empty array is accepted only here; inside the loop a value must follow each comma, so
    // "[1,]" is refused.
    if (literal("]")) return true;
    while (true) {
      JsonValue item;
      if (!value(item, depth + 1)) return false;
      out.items.push_back(std::move(item));
      space();
      if (literal("]")) return true;
      if (!literal(",")) return false;
    }
  }

  bool object(JsonValue& out, int depth) {
    out.kind = JsonValue::Kind::object;
    ++at_;
    space();
    if (literal("}")) return true;
    while (true) {
      space();
      std::string key;
      // The quote is tested here because string() would skip whatever character stands there. This
      // also refuses a comma before the closing brace.
      if (at_ >= text_.size() || text_[at_] != '"' || !string(key)) return false;
      space();
      if (!literal(":")) return false;
      JsonValue item;
      if (!value(item, depth + 1)) return false;
      out.members.emplace_back(std::move(key), std::move(item));
      space();
      if (literal("}")) return true;
      if (!literal(",")) return false;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace wm::test
