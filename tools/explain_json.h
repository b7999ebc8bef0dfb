// A small JSON value and its writer, for the explain tool's --json output. Objects keep their
// members in the order they were added; text that is not valid UTF-8 is written with U+FFFD in
// place of each bad byte, so the output is always valid JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wm::tools {

class Json {
 public:
  enum class Kind { null, boolean, integer, number, string, array, object };

  Json() = default;
  static Json boolean(bool value);
  static Json integer(std::int64_t value);
  static Json number(double value);  // not finite: written as null
  static Json number(float value) { return number(static_cast<double>(value)); }
  static Json string(std::string_view value);
  static Json array();
  static Json object();

  // Appends to an array; ignored for any other kind.
  Json& push(Json value);
  // Adds a member to an object (ignored for any other kind); returns *this for chaining.
  Json& set(std::string_view key, Json value);

  Kind kind() const { return kind_; }

  // Compact JSON text, no line end.
  std::string write() const;

 private:
  void writeTo(std::string& out) const;

  Kind kind_ = Kind::null;
  bool flag_ = false;
  std::int64_t integer_ = 0;
  double number_ = 0;
  std::string text_;
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> members_;
};

// `text` as a JSON string literal, quotes included.
std::string jsonQuoted(std::string_view text);

}  // namespace wm::tools
