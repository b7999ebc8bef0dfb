/*
 * Checks how settings are loaded from a property list file and how single fields are read from an
 * entry. Fields built by hand test the number, flag and string rules on their own; the fixture
 * then writes whole XML or binary files and goes through loadSettingsFile and findEntry to the
 * same readers. Throughout, a value of the wrong type or past the end reads as nullopt, which
 * differs from text that reads as 0 or false. A file that cannot be used is not present, has no
 * entries and carries words that say why.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "platform/plist/property_list.h"
#include "settings/binary_plist_builder.h"
#include "settings/decimal_text.h"
#include "support/temp_dir.h"

namespace wm {
namespace {

// Supplies the root dictionary itself, so the body is a run of keys and values and not a single
// root element. The body is not escaped.
std::string xmlSettings(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body +
         "\n</dict>\n</plist>\n";
}

SettingsField text(const std::string& value) {
  SettingsField field;
  field.kind = SettingsField::Kind::string;
  field.text = value;
  return field;
}

// Integer and real fields share the same double member, so the kind has to be set to tell them
// apart.
SettingsField number(SettingsField::Kind kind, double value) {
  SettingsField field;
  field.kind = kind;
  field.number = value;
  return field;
}

SettingsField boolean(bool value) {
  SettingsField field;
  field.kind = SettingsField::Kind::boolean;
  field.flag = value;
  return field;
}

// A settings file written to a private folder and loaded back.
class SettingsFileTest : public ::testing::Test {
 protected:
  // Each call uses the same path, so a test can load several variants in turn, each one taking the
  // place of the last.
  SettingsFile load(const std::string& bytes) {
    const std::string path = dir_.file("settings.plist");
    test::writeBytes(path, bytes);
    return loadSettingsFile(path);
  }
  // GoogleTest makes a new fixture object for each test, so tests do not see each other's files.
  test::TempDir dir_;
};

TEST(DecimalText, ReadsAsAtoiButSaturates) {
  struct Case {
    std::string text;
    std::int32_t value;
  };
  // Leading white space is skipped, one sign is accepted, and digits are read up to the first
  // other character; with no digits the result is 0. So +-3 and "- 3" give 0, 0x10 stops at the x,
  // 1e3 gives 1, and 007 is decimal. An <integer> element follows other rules, which accept two
  // signs, hexadecimal and octal.
  const Case cases[] = {
      {"abc", 0},
      {"", 0},
      {"  12x", 12},
      {"  12abc", 12},
      {"\t\n\v\f\r 42", 42},
      {"-5", -5},
      {"+7", 7},
      {"-0", 0},
      {"+-3", 0},
      {"- 3", 0},
      {"0x10", 0},
      {"1e3", 1},
      {"007", 7},
      {"12 34", 12},
      {"\xEF\xBC\x93", 0},  // a full-width digit is not a digit
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"99999999999999999999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"-99999999999", INT32_MIN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(readDecimalInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(DecimalText, RealsTruncateTowardZeroAndSaturate) {
  struct Case {
    double value;
    std::int32_t expected;
  };
  // Converting a double outside the target's range to an integer is undefined in C++, so the
  // limits have to be tested before the cast. 2147483647.9 lies above INT32_MAX but truncates onto
  // it. Not-a-number fails every comparison with a limit and needs its own case, which gives 0.
  const Case cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {-0.5, 0},
      {2147483647.9, INT32_MAX},
      {3e9, INT32_MAX},
      {-3e9, INT32_MIN},
      {1e300, INT32_MAX},
      {std::numeric_limits<double>::infinity(), INT32_MAX},
      {-std::numeric_limits<double>::infinity(), INT32_MIN},
      {std::nan(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(truncateToInt32(c.value), c.expected) << c.value;
  EXPECT_EQ(saturateToInt32(INT64_MIN), INT32_MIN);
  EXPECT_EQ(saturateToInt32(-7), -7);
}

TEST(EntryFields, IntegerRuleByElementType) {
  // One element of each sort, so that its position picks the expected result below: text is
  // parsed, integers are clamped, reals are truncated.
  const SettingsEntry entry = {
      text("abc"),
      text("  12x"),
      text("2147483648"),
      number(SettingsField::Kind::integer, 5),
      number(SettingsField::Kind::integer, -5e10),
      number(SettingsField::Kind::real, 2.9),
      number(SettingsField::Kind::real, -2.9),
      boolean(true),
      SettingsField{},  // an element of another type (dictionary, data, date)
  };
  // Lined up with the entry by index. The text abc gives 0 because a string is always read as some
  // number, while the boolean and the unknown type give nullopt, meaning no number at all.
  const std::optional<std::int32_t> expected[] = {0, 12, INT32_MAX,    5,           INT32_MIN,
                                                  2, -2, std::nullopt, std::nullopt};
  for (std::size_t i = 0; i < entry.size(); ++i) {
    EXPECT_EQ(entryInteger(entry, i), expected[i]) << "element " << i;
  }
  // The first index past the end must be refused. SIZE_MAX is tried too because a check written as
  // index + 1 would wrap round to 0 and let it through.
  EXPECT_EQ(entryInteger(entry, entry.size()), std::nullopt);
  EXPECT_EQ(entryInteger(entry, SIZE_MAX), std::nullopt);
}

TEST(EntryFields, FlagIsOnExactlyForTrue) {
  struct Case {
    SettingsField field;
    std::optional<bool> flag;
  };
  // Text has to be exactly TRUE, in capitals and without spaces. Other text, even the empty
  // string, is false and not nullopt, so the flag counts as given but off. An integer 1 is not
  // taken for a flag at all.
  const Case cases[] = {
      {text("TRUE"), true},
      {text("True"), false},
      {text("true"), false},
      {text("YES"), false},
      {text("1"), false},
      {text("TRUE "), false},
      {text(" TRUE"), false},
      {text(""), false},
      {boolean(true), true},
      {boolean(false), false},
      {number(SettingsField::Kind::integer, 1), std::nullopt},
      {SettingsField{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entryFlag({c.field}, 0), c.flag) << '"' << c.field.text << '"';
  }
  EXPECT_EQ(entryFlag({}, 0), std::nullopt);
}

TEST(EntryFields, StringsOnlyFromStringElements) {
  // The integer 3 is not turned into the text 3, and a boolean not into TRUE. Index 3 is one past
  // the end.
  const SettingsEntry entry = {text("Helvetica"), number(SettingsField::Kind::integer, 3),
                               boolean(true)};
  EXPECT_EQ(entryString(entry, 0), "Helvetica");
  EXPECT_EQ(entryString(entry, 1), std::nullopt);
  EXPECT_EQ(entryString(entry, 2), std::nullopt);
  EXPECT_EQ(entryString(entry, 3), std::nullopt);
}

TEST_F(SettingsFileTest, KeysMatchExactly) {
  // The keys differ from SAMPLE by case, by spaces outside or by spaces inside, so that each kind
  // of near miss can be told apart below.
  const SettingsFile file =
      load(xmlSettings("<key>SAMPLE</key><array><string>Helvetica</string></array>"
                       "<key>sample </key><array/>"
                       "<key>  Sample</key><array/>"
                       "<key>SAM  PLE</key><array/>"
                       "<key>caf\xC3\xA9</key><array/>"
                       "<key>other</key><array/>"));
  ASSERT_TRUE(file.present()) << file.status.failure().words();
  EXPECT_EQ(file.form, "XML");
  const SettingsEntry* found = findEntry(file, "SAMPLE");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(entryString(*found, 0), "Helvetica");
  EXPECT_EQ(findEntry(file, "sample"), nullptr);
  EXPECT_EQ(findEntry(file, "SAMPLE "), nullptr);
  EXPECT_EQ(findEntry(file, " SAMPLE"), nullptr);
  EXPECT_NE(findEntry(file, "caf\xC3\xA9"), nullptr);
  EXPECT_EQ(findEntry(file, "cafe\xCC\x81"), nullptr);  // no normalisation: another text
  EXPECT_EQ(findEntry(file, "caf\xE9"), nullptr);       // not UTF-8: finds nothing
  // The seventh character is a zero. A lookup that compared C strings would stop there and wrongly
  // find SAMPLE.
  EXPECT_EQ(findEntry(file, std::string("SAMPLE\0", 7)), nullptr);

  // Similar keys ignore case and spaces at the ends, and the exact match itself is not listed. The
  // result is not in file order: "  Sample" comes first here but second in the file. SAM  PLE is
  // missing because a space inside matters; only the number of spaces does not, so "sam ple" finds
  // it.
  const std::vector<std::string> similar = similarKeys(file, "SAMPLE");
  EXPECT_EQ(similar, (std::vector<std::string>{"  Sample", "sample "}));
  EXPECT_EQ(similarKeys(file, "sam ple"), (std::vector<std::string>{"SAM  PLE"}));
  EXPECT_TRUE(similarKeys(file, "nothing").empty());
}

TEST_F(SettingsFileTest, ElementsOfEveryType) {
  // Three keys: an array with every element type, a value that is not an array, and an array
  // shorter than a reader may expect.
  const SettingsFile file = load(
      xmlSettings("<key>mixed</key><array><string>48</string><integer>-5</integer><real>-2.9</real>"
                  "<true/><false/><dict/><array><string>1</string></array><data>AAEC</data>"
                  "<date>2020-01-01T00:00:00Z</date></array>"
                  "<key>not an array</key><string>100</string>"
                  "<key>short</key><array><string>50</string></array>"));
  ASSERT_TRUE(file.present()) << file.status.failure().words();

  const SettingsEntry* mixed = findEntry(file, "mixed");
  ASSERT_NE(mixed, nullptr);
  ASSERT_EQ(mixed->size(), 9u);
  EXPECT_EQ(entryInteger(*mixed, 0), 48);
  EXPECT_EQ(entryInteger(*mixed, 1), -5);
  EXPECT_EQ(entryInteger(*mixed, 2), -2);
  EXPECT_EQ(entryFlag(*mixed, 3), true);
  EXPECT_EQ(entryFlag(*mixed, 4), false);
  // The dictionary, the inner array, the data and the date are kept as missing fields and not
  // dropped. Dropping them would shift later elements to lower indexes and give readers the wrong
  // field.
  for (std::size_t i = 5; i < 9; ++i) {
    EXPECT_EQ((*mixed)[i].kind, SettingsField::Kind::missing) << i;
    EXPECT_EQ(entryInteger(*mixed, i), std::nullopt) << i;
    EXPECT_EQ(entryFlag(*mixed, i), std::nullopt) << i;
    EXPECT_EQ(entryString(*mixed, i), std::nullopt) << i;
  }

  // The key is found, but its value is no array and gives an entry without elements. The text 100
  // is not treated as an array of one.
  const SettingsEntry* scalar = findEntry(file, "not an array");
  ASSERT_NE(scalar, nullptr);
  EXPECT_TRUE(scalar->empty());
  EXPECT_EQ(entryInteger(*scalar, 0), std::nullopt);

  const SettingsEntry* shortEntry = findEntry(file, "short");
  ASSERT_NE(shortEntry, nullptr);
  EXPECT_EQ(entryInteger(*shortEntry, 0), 50);
  EXPECT_EQ(entryInteger(*shortEntry, 1), std::nullopt);
}

TEST_F(SettingsFileTest, BinaryFormAndByteOrderMark) {
  PlistValue array;
  array.kind = PlistKind::array;
  for (const char* value : {"Helvetica", "48", "TRUE"}) {
    PlistValue element;
    element.kind = PlistKind::string;
    element.text = value;
    array.elements.push_back(element);
  }
  // Made with the encoder and not the builder, so the file holds what the project itself would
  // write.
  const std::optional<std::string> binary =
      encodePropertyList({{"SAMPLE", array}}, PlistForm::binary);
  ASSERT_TRUE(binary.has_value());
  // The same bytes are loaded without and with a byte-order mark in front, and must give the same
  // entries and the form binary both times.
  for (const std::string& bytes : {*binary, "\xEF\xBB\xBF" + *binary}) {
    const SettingsFile file = load(bytes);
    ASSERT_TRUE(file.present()) << file.status.failure().words();
    EXPECT_EQ(file.form, "binary");
    const SettingsEntry* entry = findEntry(file, "SAMPLE");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entryInteger(*entry, 1), 48);
    EXPECT_EQ(entryFlag(*entry, 2), true);
  }
  const SettingsFile marked = load("\xEF\xBB\xBF" + xmlSettings("<key>k</key><array/>"));
  ASSERT_TRUE(marked.present()) << marked.status.failure().words();
  EXPECT_EQ(marked.form, "XML");
  EXPECT_NE(findEntry(marked, "k"), nullptr);
}

// Whatever the element's type, a number beyond the int32 range reads as the nearest limit: the
// same digits as <integer>, as <string> and as <real> in XML, and as a 16-byte integer in binary.
TEST_F(SettingsFileTest, NumbersBeyondTheRangeSaturateInEveryForm) {
  // One number written in two ways: decimal digits, used for the XML elements and the binary
  // string, and the two halves of a 128-bit integer. Both have to be changed together.
  struct Case {
    std::string digits;
    std::uint64_t high;  // the binary 16-byte form
    std::uint64_t low;
    std::int32_t value;
  };
  const std::uint64_t ones = UINT64_MAX;
  // For a negative number -n the high half is all ones and the low half is ones - (n - 1): -7 has
  // ones - 6, and -2147483648 has ones - 2147483647. This holds while n is at most 2^64; the row
  // with twenty nines is beyond that, so both of its halves are written out.
  const Case cases[] = {
      {"18446744073709551615", 0, ones, INT32_MAX},
      {"9223372036854775808", 0, 1ull << 63, INT32_MAX},
      {"2147483648", 0, 2147483648u, INT32_MAX},
      {"2147483647", 0, 2147483647u, INT32_MAX},
      {"-2147483648", ones, ones - 2147483647u, INT32_MIN},
      {"-2147483649", ones, ones - 2147483648u, INT32_MIN},
      {"-9223372036854775809", ones, (1ull << 63) - 1, INT32_MIN},
      {"-99999999999999999999", 0xFFFFFFFFFFFFFFFAull, 0x9438A1D29CF00001ull, INT32_MIN},
      {"-7", ones, ones - 6, -7},
  };
  for (const Case& c : cases) {
    const SettingsFile xml =
        load(xmlSettings("<key>k</key><array><integer>" + c.digits + "</integer><string>" +
                         c.digits + "</string><real>" + c.digits + "</real></array>"));
    ASSERT_TRUE(xml.present()) << xml.status.failure().words();
    // The reference points into xml, so it may be used only as long as that object lives, here
    // until the end of the loop body.
    const SettingsEntry& fields = *findEntry(xml, "k");
    EXPECT_EQ(entryInteger(fields, 0), c.value) << "<integer>" << c.digits;
    EXPECT_EQ(entryInteger(fields, 1), c.value) << "<string>" << c.digits;
    EXPECT_EQ(entryInteger(fields, 2), c.value) << "<real>" << c.digits;

    test::BinaryPlistBuilder b;
    const std::uint64_t key = b.ascii("k");
    const std::uint64_t array = b.array({b.integer128(c.high, c.low), b.ascii(c.digits)});
    const SettingsFile binary = load(b.build(b.dict({key}, {array})));
    ASSERT_TRUE(binary.present()) << binary.status.failure().words();
    // Clamping happens in two steps for the largest numbers, first to 64 bits in the parser and
    // then to 32 bits here. The limit of the same sign comes out either way.
    EXPECT_EQ(entryInteger(*findEntry(binary, "k"), 0), c.value) << "16-byte " << c.digits;
    EXPECT_EQ(entryInteger(*findEntry(binary, "k"), 1), c.value) << "binary string " << c.digits;
  }
}

// One key holding U+0000 used to make the whole file absent. Now only its entry is left out: the
// key after it, cut at the zero, would otherwise replace the entry of the same name.
TEST_F(SettingsFileTest, BinaryKeyHoldingZeroLeavesTheOtherEntries) {
  test::BinaryPlistBuilder b;
  const std::uint64_t plain = b.ascii("CONFIDENTIAL");
  // The length of 17 is twelve letters, the zero and copy. Without it the literal would end at the
  // zero and simply repeat the key before it.
  const std::uint64_t cut = b.ascii(std::string("CONFIDENTIAL\0copy", 17));
  // Two of the seven elements hold a zero: the size at index 1 and the flag at index 6. Their text
  // after the zero would spoil a strict comparison with TRUE if it were kept.
  const std::uint64_t kept =
      b.array({b.ascii("DejaVu Sans"), b.ascii(std::string("48\0pt", 5)), b.ascii("25"),
               b.ascii("45"), b.ascii("0"), b.ascii("0"), b.ascii(std::string("TRUE\0?", 6))});
  const std::uint64_t other = b.array({b.ascii("Other"), b.ascii("12")});
  // The order matters: the cut key comes second, and the last of two equal keys wins. If it were
  // shortened and kept, the entry would start with Other and not DejaVu Sans.
  const SettingsFile file = load(b.build(b.dict({plain, cut}, {kept, other})));
  ASSERT_TRUE(file.present()) << file.status.failure().words();
  EXPECT_EQ(file.entries.size(), 1u);
  const SettingsEntry* entry = findEntry(file, "CONFIDENTIAL");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entryString(*entry, 0), "DejaVu Sans");
  // Values read as C strings: up to the zero.
  EXPECT_EQ(entryInteger(*entry, 1), 48);
  EXPECT_EQ(entryString(*entry, 1), "48");
  EXPECT_EQ(entryFlag(*entry, 6), true);
  EXPECT_EQ(findEntry(file, std::string("CONFIDENTIAL\0copy", 17)), nullptr);
}

TEST_F(SettingsFileTest, RepeatedKeyKeepsItsLastValue) {
  const SettingsFile xml =
      load(xmlSettings("<key>k</key><array><string>1</string></array>"
                       "<key>k</key><array><string>2</string></array>"));
  ASSERT_TRUE(xml.present()) << xml.status.failure().words();
  EXPECT_EQ(entryInteger(*findEntry(xml, "k"), 0), 2);

  test::BinaryPlistBuilder b;
  const std::uint64_t key = b.ascii("k");
  const std::uint64_t first = b.array({b.ascii("1")});
  const std::uint64_t second = b.array({b.ascii("2")});
  // The same key object is listed twice with different values, the binary counterpart of writing
  // the key twice in XML.
  const SettingsFile binary = load(b.build(b.dict({key, key}, {first, second})));
  ASSERT_TRUE(binary.present()) << binary.status.failure().words();
  EXPECT_EQ(entryInteger(*findEntry(binary, "k"), 0), 2);
}

TEST_F(SettingsFileTest, AbsentFilesSayWhy) {
  // The arrays are left open on purpose. The depth is passed long before the end of the text, so
  // the reason given is the nesting and not the missing end tags.
  std::string nested = "<plist><dict><key>k</key>";
  for (int i = 0; i < 100000; ++i) nested += "<array>";
  // The root dictionary, the key, the array and 524286 flags are one value too many.
  std::string values = "<key>k</key><array>";
  // One flag fewer would make exactly 524288 values, which is the limit stated in the expected
  // words below.
  for (int i = 0; i < 524286; ++i) values += "<true/>";
  values += "</array>";
  struct Case {
    const char* name;
    std::string bytes;
    std::string why;
  };
  const Case cases[] = {
      {"root array", "<plist><array><string>a</string></array></plist>",
       "root is not a dictionary"},
      {"malformed", "<plist><dict><key>a</key>", "not a property list"},
      {"empty", "", "file is empty"},
      {"invalid UTF-8", xmlSettings("<key>a\xFF</key><array/>"), "invalid UTF-8"},
      {"entity", "<!DOCTYPE plist [<!ENTITY a \"b\">]><plist><dict/></plist>",
       "not a property list: declares or uses entities of its own"},
      {"deep nesting", nested, "not a property list: nested too deeply"},
      {"too many values", xmlSettings(values),
       "too many items (the limits are 524288 values, a shared value counted at each use, 65536 "
       "keys and 32 MiB of text)"},
  };
  for (const Case& c : cases) {
    const SettingsFile file = load(c.bytes);
    EXPECT_FALSE(file.present()) << c.name;
    EXPECT_EQ(file.status.failure().words(), c.why) << c.name;
    EXPECT_TRUE(file.entries.empty()) << c.name;
    // The rows use a and k as their keys, so these lookups show that nothing read before the
    // failure can be found. findEntry has to cope with a file that is not present.
    EXPECT_EQ(findEntry(file, "a"), nullptr) << c.name;
    EXPECT_EQ(findEntry(file, "k"), nullptr) << c.name;
  }

  const std::string missing = dir_.file("missing.plist");
  // The words for a missing file and for a directory include the path, whereas those for bad
  // contents do not.
  EXPECT_EQ(loadSettingsFile(missing).status.failure().words(), "no file at " + missing);
  EXPECT_EQ(loadSettingsFile(dir_.path().string()).status.failure().words(),
            dir_.path().string() + " is not a regular file");
  const std::string huge = dir_.file("huge.plist");
  // One byte over 16 MiB. The bytes are spaces, so if the size were not checked first, the failure
  // would have other words.
  test::writeBytes(huge, std::string((16u << 20) + 1, ' '));
  EXPECT_EQ(loadSettingsFile(huge).status.failure().words(),
            "file too large (the limit is 16 MiB)");
}

TEST_F(SettingsFileTest, CyclicBinaryIsAbsent) {
  test::BinaryPlistBuilder b;
  const std::uint64_t key = b.ascii("k");
  // The dictionary refers to the array added next, and the array refers back to the dictionary.
  // Neither holds itself directly, so the check must follow the whole path from the root.
  const std::uint64_t root = b.dict({key}, {b.nextIndex() + 1});
  b.array({root});
  const SettingsFile file = load(b.build(root));
  EXPECT_FALSE(file.present());
  EXPECT_EQ(file.status.failure().words(), "not a property list: an object contains itself");
}

// Reads the example from the source tree through WM_SOURCE_DIR, so that folder must exist where
// the test runs. Only loading, the XML form and a non-empty list are checked; the entries can be
// edited freely, but moving or renaming the file breaks the test.
TEST(SettingsExamples, BundledPictureSettingsLoad) {
  const SettingsFile file =
      loadSettingsFile(std::string(WM_SOURCE_DIR) + "/examples/picture-watermarks.plist");
  ASSERT_TRUE(file.present()) << file.status.failure().words();
  EXPECT_EQ(file.form, "XML");
  EXPECT_FALSE(file.entries.empty());
}

}  // namespace
}  // namespace wm
