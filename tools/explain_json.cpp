/*
 * Builds JSON values through static factories and writes them as compact text. push and set move
 * child values into their parent, so a tree owns its nodes, and writeTo walks it recursively,
 * appending to one string. String values and member names both go through appendQuoted, which
 * measures each character with utf8SequenceLength before it copies, escapes or replaces it.
 */
#include "explain_json.h"

#include <charconv>
#include <cmath>
#include <cstddef>

namespace wm::tools {

namespace {

// Length of the valid UTF-8 sequence at the start of `text`, or 0 when it is not one.
std::size_t utf8SequenceLength(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Reads the first byte without a length test, so the text must not be empty; appendQuoted calls
  // this only while text remains.
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t min = 0;
  std::uint32_t code = 0;
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong two-byte forms, so they end up at return 0, as do
  // stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    min = 0x80;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    min = 0x800;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    min = 0x10000;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC, the
    // euro sign.
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  // The bit patterns alone would let through overlong forms, such as E0 80 80, which decodes to 0
  // and is below 0x800, as well as surrogates and codes above 0x10FFFF.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void appendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  while (!text.empty()) {
    const std::size_t length = utf8SequenceLength(text);
    if (length == 0) {
      // Dropping one byte, not the whole broken sequence, lets reading resume at the next valid
      // character: E2 82 followed by A gives two replacements, then A.
      out += "\\ufffd";
      text.remove_prefix(1);
      continue;
    }
    if (length == 1) {
      const auto c = static_cast<unsigned char>(text[0]);
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
          } else {
            out += static_cast<char>(c);
          }
      }
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  out += '"';
}

}  // namespace

Json Json::boolean(bool value) {
  Json json;
  json.kind_ = Kind::boolean;
  json.flag_ = value;
  return json;
}

Json Json::integer(std::int64_t value) {
  Json json;
  json.kind_ = Kind::integer;
  json.integer_ = value;
  return json;
}

Json Json::number(double value) {
  Json json;
  // JSON has no spelling for infinity or NaN, so the value keeps its default kind.
  if (!std::isfinite(value)) return json;
  json.kind_ = Kind::number;
  json.number_ = value;
  return json;
}

Json Json::string(std::string_view value) {
  Json json;
  json.kind_ = Kind::string;
  json.text_ = std::string(value);
  return json;
}

Json Json::array() {
  Json json;
  json.kind_ = Kind::array;
  return json;
}

Json Json::object() {
  Json json;
  json.kind_ = Kind::object;
  return json;
}

Json& Json::push(Json value) {
  if (kind_ == Kind::array) items_.push_back(std::move(value));
  return *this;
}

Json& Json::set(std::string_view key, Json value) {
  // A key added twice is written twice; the earlier member is not replaced.
  if (kind_ == Kind::object) members_.emplace_back(std::string(key), std::move(value));
  return *this;
}

std::string Json::write() const {
  std::string out;
  writeTo(out);
  return out;
}

void Json::writeTo(std::string& out) const {
  switch (kind_) {
    case Kind::null:
      out += "null";
      return;
    case Kind::boolean:
      out += flag_ ? "true" : "false";
      return;
    case Kind::integer:
      out += std::to_string(integer_);
      return;
    case Kind::number: {
      // The shortest text that reads back as the same double.
      char buffer[32];
      // to_chars adds no terminator, so the end comes from result.ptr. The longest results, such
      // as -2.2250738585072014e-308, have 24 characters and fit in 32.
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, number_);
      out.append(buffer, result.ptr);
      return;
    }
    case Kind::string:
      appendQuoted(out, text_);
      return;
    case Kind::array: {
      out += '[';
      bool first = true;
      for (const Json& item : items_) {
        if (!first) out += ',';
        first = false;
        item.writeTo(out);
      }
      out += ']';
      return;
    }
    case Kind::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : members_) {
        if (!first) out += ',';
        first = false;
        appendQuoted(out, key);
        out += ':';
        value.writeTo(out);
      }
      out += '}';
      return;
    }
  }
}

std::string jsonQuoted(std::string_view text) {
  std::string out;
  appendQuoted(out, text);
  return out;
}

}  // namespace wm::tools
