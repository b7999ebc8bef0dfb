// The explain tool's JSON writer: escaping, text that is not UTF-8, numbers, and member order.
#include "explain_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tools/json_reader.h"

namespace wm::tools {
namespace {

// Compares the writer's exact text with what is expected, and reads text back through JsonReader
// to show that it parses. Quoting is tested alone through jsonQuoted, numbers through Json::number
// and Json::integer, and nesting through chained push and set calls on arrays and objects.
TEST(ExplainJson, StringsAreEscapedAndAlwaysValidUtf8) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {std::string("nul\0in", 6), "\"nul\\u0000in\""},
      {"سري 机密 \xF0\x9F\x98\x80", "\"سري 机密 \xF0\x9F\x98\x80\""},  // kept as UTF-8
      {"bad \xff byte", "\"bad \\ufffd byte\""},
      {"\xC0\x80", "\"\\ufffd\\ufffd\""},                        // overlong NUL
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // a surrogate in UTF-8
      {"cut \xE6\x9C", "\"cut \\ufffd\\ufffd\""},                // a sequence cut short
      {"\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsonQuoted(c.in), c.out) << c.out;
    // Parses the expected text, not the writer's, so an entry in the table that is no valid JSON
    // fails too.
    EXPECT_TRUE(test::JsonReader::read(c.out).has_value()) << c.out;
  }
}

TEST(ExplainJson, NumbersReadBackExactlyAndNonFiniteIsNull) {
  // -127.55905151367188 has 17 significant digits; a writer that kept only 15 would fail the exact
  // comparison below.
  const double values[] = {0.5, -127.55905151367188, 472.44094488188978, 1e21, 3.0};
  for (const double v : values) {
    const std::string text = Json::number(v).write();
    const auto read = test::JsonReader::read(text);
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(read->number, v) << text;
  }
  EXPECT_EQ(Json::number(std::numeric_limits<double>::quiet_NaN()).write(), "null");
  EXPECT_EQ(Json::number(std::numeric_limits<double>::infinity()).write(), "null");
  EXPECT_EQ(Json::integer(-2147483648LL).write(), "-2147483648");
}

TEST(ExplainJson, ObjectsKeepOrderAndNest) {
  Json inner = Json::array();
  inner.push(Json::boolean(true)).push(Json()).push(Json::string("x"));
  Json outer = Json::object();
  outer.set("z", Json::integer(1)).set("a", std::move(inner)).set("m", Json::object());
  // The keys z, a, m are not in alphabetical order, so a writer that sorted them would fail here.
  EXPECT_EQ(outer.write(), "{\"z\":1,\"a\":[true,null,\"x\"],\"m\":{}}");
  // Members only go into objects, items only into arrays.
  Json notObject = Json::array();
  // On an array, set drops the value and leaves the array empty.
  notObject.set("k", Json::integer(1));
  EXPECT_EQ(notObject.write(), "[]");
}

}  // namespace
}  // namespace wm::tools
