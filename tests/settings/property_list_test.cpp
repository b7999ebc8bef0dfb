/*
 * Exercises the property list parser, encoder and file reader with documents made in memory, and
 * compares the returned status, form, root kind and entries. XML input is text, often wrapped by
 * xmlPlist; binary input comes from BinaryPlistBuilder, whose calls return object indexes that
 * later calls and the final build refer to. Refused inputs sit in tables of BadCase rows that one
 * loop runs, so a new case is usually one more row. Size, count and depth limits are tested close
 * to their edges and with very large inputs. The file tests add real links, pipes and sparse files
 * in a temporary directory.
 */
#include "platform/plist/property_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "platform/text_encoding/text_encoding.h"
#include "settings/binary_plist_builder.h"
#include "support/status_printing.h"
#include "support/temp_dir.h"

namespace wm {
namespace {

using test::BinaryPlistBuilder;

// The body is pasted in without escaping and no dictionary is added, so a caller can pass any root
// element, and broken markup too.
std::string xmlPlist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body +
         "\n</plist>\n";
}

// Reserves the full length first, because some tests ask for millions of pieces and the string
// would otherwise be copied again and again as it grows.
std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

PlistValue stringValue(const std::string& text) {
  PlistValue value;
  value.kind = PlistKind::string;
  value.text = text;
  return value;
}

// One array with a string, a negative integer, a real and a boolean, plus a key outside ASCII, so
// that a round trip covers sign, fraction and text encoding together. 2.75 has an exact binary
// representation, which is why the check can compare it with plain equality.
std::vector<PlistEntry> sampleEntries() {
  PlistValue array;
  array.kind = PlistKind::array;
  array.elements.push_back(stringValue("Helvetica"));
  PlistValue integer;
  integer.kind = PlistKind::integer;
  integer.integer = -5;
  array.elements.push_back(integer);
  PlistValue real;
  real.kind = PlistKind::real;
  real.real = 2.75;
  array.elements.push_back(real);
  PlistValue flag;
  flag.kind = PlistKind::boolean;
  flag.flag = true;
  array.elements.push_back(flag);
  return {{"SAMPLE", array}, {"caf\xC3\xA9", stringValue("x")}};
}

// Counterpart of sampleEntries: a change to one needs the same change in the other. A failed
// ASSERT returns from this helper only, so the calling test carries on with its next line.
void expectSampleEntries(const PlistDocument& document) {
  ASSERT_EQ(document.status, Status());
  ASSERT_EQ(document.rootKind, PlistKind::dictionary);
  ASSERT_EQ(document.entries.size(), 2u);
  // Entries are looked up by key and not by position, so the check holds whatever order a form
  // stores the dictionary in. The pointers refer into document.entries and stay null when a key is
  // absent, which the assertions below catch before they are followed.
  const PlistEntry* sample = nullptr;
  const PlistEntry* cafe = nullptr;
  for (const PlistEntry& entry : document.entries) {
    if (entry.key == "SAMPLE") sample = &entry;
    if (entry.key == "caf\xC3\xA9") cafe = &entry;
  }
  ASSERT_NE(sample, nullptr);
  ASSERT_NE(cafe, nullptr);
  ASSERT_EQ(sample->value.kind, PlistKind::array);
  ASSERT_EQ(sample->value.elements.size(), 4u);
  EXPECT_EQ(sample->value.elements[0].text, "Helvetica");
  EXPECT_EQ(sample->value.elements[1].kind, PlistKind::integer);
  EXPECT_EQ(sample->value.elements[1].integer, -5);
  EXPECT_EQ(sample->value.elements[2].kind, PlistKind::real);
  EXPECT_EQ(sample->value.elements[2].real, 2.75);
  EXPECT_EQ(sample->value.elements[3].kind, PlistKind::boolean);
  EXPECT_TRUE(sample->value.elements[3].flag);
  EXPECT_EQ(cafe->value.kind, PlistKind::string);
  EXPECT_EQ(cafe->value.text, "x");
}

TEST(PropertyList, XmlAndBinaryFormsReadTheSameEntries) {
  // The encoder output is fed straight back to the parser, and the form the parser reports must be
  // the one that was asked for. Without that check a wrong encoding that still parsed would pass.
  for (const PlistForm form : {PlistForm::xml, PlistForm::binary}) {
    const std::optional<std::string> bytes = encodePropertyList(sampleEntries(), form);
    ASSERT_TRUE(bytes.has_value());
    const PlistDocument document = parsePropertyList(*bytes);
    EXPECT_EQ(document.form, form);
    expectSampleEntries(document);
    // A UTF-8 byte-order mark in front changes nothing.
    const PlistDocument marked = parsePropertyList("\xEF\xBB\xBF" + *bytes);
    EXPECT_EQ(marked.form, form);
    expectSampleEntries(marked);
  }
}

// Covers markup that ordinary files may contain. The DOCTYPE has a public identifier but no
// internal subset, so it is accepted, while the DOCTYPE cases in HostileXmlIsRefusedQuickly carry
// a subset and are refused. The word <array> inside the comment must not count as an element.
TEST(PropertyList, AcceptsOrdinaryXmlMarkup) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<!-- a comment with <array> inside -->\n"
      "<plist version=\"1.0\"><dict>\n"
      "  <key>a&amp;b&#x41;&#66;</key><array><string><![CDATA[<x>]]>&lt;y&gt;</string>"
      "<string/><true/><false/><integer>12</integer><real>-1.5</real>"
      "<data>AAEC</data><date>2020-01-01T00:00:00Z</date><array/><dict/></array>\n"
      "  <key>plain</key><string>v<!-- c -->w</string>\n"
      "</dict></plist>\n<!-- after -->\n";
  const PlistDocument document = parsePropertyList(text);
  ASSERT_EQ(document.status, Status());
  ASSERT_EQ(document.entries.size(), 2u);
  // The key is written a&amp;b&#x41;&#66; and each reference is decoded in place: &amp; gives an
  // ampersand, hexadecimal 41 gives A and decimal 66 gives B.
  EXPECT_EQ(document.entries[0].key, "a&bAB");
  const std::vector<PlistValue>& e = document.entries[0].value.elements;
  ASSERT_EQ(e.size(), 10u);
  // The CDATA section gives <x> literally and the entities after it give <y>; both pieces join
  // into one string value.
  EXPECT_EQ(e[0].text, "<x><y>");
  EXPECT_EQ(e[1].kind, PlistKind::string);
  EXPECT_EQ(e[1].text, "");
  EXPECT_TRUE(e[2].flag);
  EXPECT_FALSE(e[3].flag);
  EXPECT_EQ(e[4].integer, 12);
  EXPECT_EQ(e[5].real, -1.5);
  // For data and date the check stops at the kind; their contents are not compared here.
  EXPECT_EQ(e[6].kind, PlistKind::data);
  EXPECT_EQ(e[7].kind, PlistKind::date);
  EXPECT_EQ(e[8].kind, PlistKind::array);
  EXPECT_TRUE(e[8].elements.empty());
  EXPECT_EQ(e[9].kind, PlistKind::dictionary);
  // A comment inside a string is dropped and the text on both sides is joined, so v and w become
  // vw.
  EXPECT_EQ(document.entries[1].value.text, "vw");
}

// A root that is not a dictionary still parses with a good status but gives no entries. An empty
// dictionary gives none either, so a caller that needs a dictionary has to look at rootKind and
// cannot judge by an empty list.
TEST(PropertyList, RootKindIsReportedForEveryRoot) {
  struct Case {
    std::string body;
    PlistKind kind;
  };
  const Case cases[] = {{"<array><string>a</string></array>", PlistKind::array},
                        {"<string>a</string>", PlistKind::string},
                        {"<integer>3</integer>", PlistKind::integer},
                        {"<dict/>", PlistKind::dictionary}};
  for (const Case& c : cases) {
    const PlistDocument document = parsePropertyList(xmlPlist(c.body));
    ASSERT_EQ(document.status, Status()) << c.body;
    EXPECT_EQ(document.rootKind, c.kind) << c.body;
    EXPECT_TRUE(document.entries.empty()) << c.body;
  }
}

// One row of a refusal table. The bytes are a std::string because some inputs contain zero bytes;
// such rows must pass an explicit length or join the zero as a char, since a plain literal would
// end at the first zero. The name is printed when the row fails.
struct BadCase {
  const char* name;
  std::string bytes;
  Status status;
};

TEST(PropertyList, MalformedXmlIsRefused) {
  // Close neighbours get different statuses here. No bytes and a lone byte-order mark are both
  // empty, whereas text without markup is malformed. A raw zero byte is reported as a zero
  // character, which also catches UTF-16 text, but the reference &#0; is malformed markup. The
  // UTF-16 row is six bytes long: the mark, then < and p, each followed by a zero.
  const BadCase cases[] = {
      {"empty", "", Status(Error::plistEmpty)},
      {"byte-order mark alone", "\xEF\xBB\xBF", Status(Error::plistEmpty)},
      {"plain text", "hello", Status(Error::plistMalformed)},
      {"truncated", "<plist><dict><key>a</key><string>x", Status(Error::plistMalformed)},
      {"missing end tags", "<plist><dict><key>a</key><string>x</string></dict>",
       Status(Error::plistMalformed)},
      {"two roots", "<plist><dict/><dict/></plist>", Status(Error::plistMalformed)},
      {"trailing junk", xmlPlist("<dict/>") + "junk", Status(Error::plistMalformed)},
      {"unknown element", xmlPlist("<dict><key>a</key><blob/></dict>"),
       Status(Error::plistMalformed)},
      {"name glued to slash", xmlPlist("<array/x>"), Status(Error::plistMalformed)},
      {"mismatched end tag", xmlPlist("<array></dict>"), Status(Error::plistMalformed)},
      {"element inside a string", xmlPlist("<string><array/></string>"),
       Status(Error::plistMalformed)},
      {"unterminated comment", "<!-- <plist><dict/></plist>", Status(Error::plistMalformed)},
      {"quote hiding a tag end", "<plist version=\">\"><dict/></plist>",
       Status(Error::plistMalformed)},
      {"UTF-16 text", std::string("\xFF\xFE<\0p\0", 6), Status(Error::plistZeroCharacter)},
      {"zero byte in a key",
       std::string("<plist><dict><key>a") + '\0' + "b</key><string/></dict></plist>",
       Status(Error::plistZeroCharacter)},
      {"numeric reference to zero", xmlPlist("<dict><key>a&#0;</key><string/></dict>"),
       Status(Error::plistMalformed)},
      {"entity without semicolon", xmlPlist("<string>a&amp</string>"),
       Status(Error::plistMalformed)},
  };
  // A refused document must not hand out what was read before the error. In the row with missing
  // end tags the entry a is complete, yet the list has to come back empty.
  for (const BadCase& c : cases) {
    const PlistDocument document = parsePropertyList(c.bytes);
    EXPECT_EQ(document.status, c.status) << c.name;
    EXPECT_TRUE(document.entries.empty()) << c.name;
  }
}

TEST(PropertyList, HostileXmlIsRefusedQuickly) {
  // Each level names the one before it ten times, so &c; would grow to a hundred copies of a. The
  // expected status shows that the document is turned away for having its own entities, whatever
  // their expanded size; the next row is refused although its entity is not used at all.
  const std::string laughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n"
      " <!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
      " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
      " <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n]>\n"
      "<plist><dict><key>k</key><string>&c;</string></dict></plist>\n";
  // Deep enough that a parser calling itself once per level could run out of stack, so the depth
  // has to be checked before or during the descent.
  const std::size_t deep = 100000;
  // The unclosed arrays are also malformed, but the depth is what must be reported. In the row
  // with comments, every repeat has one <array> and one </array> in its raw text, so a plain count
  // stays at zero; the end tag is inside a comment, however, and the real depth grows by one each
  // time. The last row puts a bad byte sequence two arrays down to show that nested values are
  // checked as well as keys.
  const BadCase cases[] = {
      {"entity expansion", laughs, Status(Error::plistCustomEntity)},
      {"internal subset without use",
       "<!DOCTYPE plist [ <!ENTITY a \"x\"> ]><plist><dict/></plist>",
       Status(Error::plistCustomEntity)},
      {"undeclared entity", xmlPlist("<dict><key>k</key><string>&c;</string></dict>"),
       Status(Error::plistCustomEntity)},
      {"entity in a key", xmlPlist("<dict><key>&xxe;</key><string/></dict>"),
       Status(Error::plistCustomEntity)},
      {"100000 nested arrays",
       "<plist><dict><key>k</key>" + repeat("<array>", deep) + repeat("</array>", deep) +
           "</dict></plist>",
       Status(Error::plistNestedTooDeep)},
      {"100000 unclosed arrays", "<plist>" + repeat("<array>", deep),
       Status(Error::plistNestedTooDeep)},
      {"100000 nested dictionaries",
       "<plist>" + repeat("<dict><key>k</key>", deep) + "<true/>" + repeat("</dict>", deep) +
           "</plist>",
       Status(Error::plistNestedTooDeep)},
      {"arrays hidden from a plain count by comments",
       "<plist>" + repeat("<array><!--</array>-->", deep) + "</plist>",
       Status(Error::plistNestedTooDeep)},
      {"surrogate by numeric reference",
       xmlPlist("<dict><key>k</key><string>&#xD800;</string></dict>"),
       Status(Error::plistInvalidUtf8)},
      {"invalid UTF-8 key", xmlPlist("<dict><key>b\xFF</key><string>x</string></dict>"),
       Status(Error::plistInvalidUtf8)},
      {"invalid UTF-8 deep inside",
       xmlPlist("<dict><key>k</key><array><array><string>\xC0\xAF</string></array></array></dict>"),
       Status(Error::plistInvalidUtf8)},
  };
  for (const BadCase& c : cases) {
    EXPECT_EQ(parsePropertyList(c.bytes).status, c.status) << c.name;
  }
}

TEST(PropertyList, LimitsBoundSizeItemsAndKeys) {
  // The four limits are small enough to be passed one at a time. Four keys with four flags and
  // their dictionary make nine values, which is within maxItems, so that row is refused for its
  // keys. Likewise 65 characters exceed maxTextBytes while the file stays far below maxBytes.
  PlistLimits small;
  small.maxBytes = 4096;
  small.maxItems = 10;
  small.maxKeys = 3;
  small.maxTextBytes = 64;
  // Only the byte limit has its own status. Too many items, keys or bytes of text share
  // plistTooManyItems, so the status alone does not tell which of the three was passed.
  const BadCase cases[] = {
      {"too many bytes", std::string(4097, ' '), Status(Error::fileTooLarge)},
      {"too many items", xmlPlist("<array>" + repeat("<true/>", 11) + "</array>"),
       Status(Error::plistTooManyItems)},
      {"too many keys", xmlPlist("<dict>" + repeat("<key>k</key><true/>", 4) + "</dict>"),
       Status(Error::plistTooManyItems)},
      {"too much text", xmlPlist("<string>" + std::string(65, 'x') + "</string>"),
       Status(Error::plistTooManyItems)},
  };
  for (const BadCase& c : cases) {
    EXPECT_EQ(parsePropertyList(c.bytes, small).status, c.status) << c.name;
  }
  // The array counts as a value itself, so with nine flags this is ten values, exactly maxItems.
  // The limit is inclusive.
  EXPECT_EQ(
      parsePropertyList(xmlPlist("<array>" + repeat("<true/>", 9) + "</array>"), small).status,
      Status());

  // Entity decoding costs the parser (entities x run length) per run of text.
  PlistLimits entities;
  // 1100 lies between the products in the cases below: 1040 passes and 1156 does not. The middle
  // case adds one plain character and no entity, which shows that the whole run's length is
  // multiplied, not just the part made of entities. The other limits keep their defaults; the
  // three million entities further down are about 12 MB, so the 16 MiB file limit would not stop
  // them.
  entities.maxEntityWork = 1100;
  EXPECT_EQ(
      parsePropertyList(xmlPlist("<string>" + repeat("&lt;", 16) + "</string>"), entities).status,
      Status());  // 16 x 64 bytes = 1024
  EXPECT_EQ(
      parsePropertyList(xmlPlist("<string>" + repeat("&lt;", 16) + "x</string>"), entities).status,
      Status());  // 16 x 65 = 1040
  EXPECT_EQ(
      parsePropertyList(xmlPlist("<string>" + repeat("&lt;", 17) + "</string>"), entities).status,
      Status(Error::plistTooManyItems));  // 17 x 68 = 1156
  // Three million entities in one string are refused before the parser would spend minutes.
  EXPECT_EQ(parsePropertyList(xmlPlist("<string>" + repeat("&lt;", 3000000) + "</string>")).status,
            Status(Error::plistTooManyItems));
  // The default bound on the whole file is 16 MiB.
  EXPECT_EQ(parsePropertyList(std::string((16u << 20) + 1, ' ')).status,
            Status(Error::fileTooLarge));
}

// The same shape is built in both forms so that they must agree on what a level is. The dictionary
// counts as one level and each array as another, while the string at the bottom adds none: with
// three containers the document is accepted, with four it is refused.
TEST(PropertyList, DepthLimitCountsContainersInBothForms) {
  PlistLimits limits;
  limits.maxDepth = 3;
  for (const int containers : {3, 4}) {
    // XML: a dictionary holding arrays, a string at the bottom.
    std::string body = "<dict><key>k</key>";
    // Starts at 1 because the dictionary is already the first container. For four containers the
    // loop adds three arrays, and the second loop closes the same number.
    for (int i = 1; i < containers; ++i) body += "<array>";
    body += "<string>s</string>";
    for (int i = 1; i < containers; ++i) body += "</array>";
    body += "</dict>";
    // Binary: the same shape.
    test::BinaryPlistBuilder b;
    const std::uint64_t key = b.ascii("k");
    // The root is added before its contents, so the child's index has to be predicted. nextIndex()
    // is the index this dictionary will get, and one more is the object added right after it.
    const std::uint64_t root = b.dict({key}, {b.nextIndex() + 1});
    // Each array refers to the object that follows it, so the last one refers to the string added
    // after the loop. That string must come next, or the chain would end in a missing object.
    for (int i = 1; i < containers; ++i) b.array({b.nextIndex() + 1});
    b.ascii("s");
    const Status expected = containers <= 3 ? Status() : Status(Error::plistNestedTooDeep);
    EXPECT_EQ(parsePropertyList(xmlPlist(body), limits).status, expected) << containers;
    EXPECT_EQ(parsePropertyList(b.build(root), limits).status, expected) << containers;
  }
}

// Each block builds one file with its own builder, since object indexes belong to a single file.
// The inputs are small or quickly made, but following every reference would take far too long or
// not end at all.
TEST(PropertyList, HostileBinaryIsRefusedQuickly) {
  std::vector<BadCase> cases;
  {
    BinaryPlistBuilder b;  // an array that holds itself
    const std::uint64_t key = b.ascii("k");
    // Taken before the root is added: the next index goes to the root and the one after it to the
    // array. The array then lists its own index as its element.
    const std::uint64_t self = b.nextIndex() + 1;
    const std::uint64_t root = b.dict({key}, {self});
    b.array({self});
    cases.push_back({"array holding itself", b.build(root), Status(Error::plistCyclicReference)});
  }
  {
    BinaryPlistBuilder b;  // a dictionary that holds the root
    const std::uint64_t key = b.ascii("k");
    // The key has index key and this dictionary gets key + 1, so key + 2 is the object added next.
    // The later blocks use the same sum, and it holds only while nothing is added in between.
    const std::uint64_t root = b.dict({key}, {key + 2});
    b.dict({key}, {root});
    cases.push_back(
        {"dictionary holding the root", b.build(root), Status(Error::plistCyclicReference)});
  }
  {
    BinaryPlistBuilder b;  // 200000 arrays, each holding the next
    const std::uint64_t key = b.ascii("k");
    const std::uint64_t root = b.dict({key}, {key + 2});
    // The chain ends in a string and no object repeats, so it is no cycle and the depth limit has
    // to stop it.
    for (std::uint64_t i = 0; i < 200000; ++i) b.array({b.nextIndex() + 1});
    b.ascii("end");
    cases.push_back({"200000 nested arrays", b.build(root), Status(Error::plistNestedTooDeep)});
  }
  {
    // 40 levels, each an array referring to the next level twice: 2^40 copies when expanded.
    BinaryPlistBuilder b;
    const std::uint64_t key = b.ascii("k");
    const std::uint64_t root = b.dict({key}, {key + 2});
    // The file has just 43 objects: the key, the root, 40 arrays and the leaf. Uses double at each
    // level, so the first 19 levels already come to 524287, and the key and the root take the
    // total past 524288 values. Neither a cycle check nor the file size would catch this; shared
    // objects have to be counted at each use.
    for (int level = 0; level < 40; ++level) {
      const std::uint64_t next = b.nextIndex() + 1;
      b.array({next, next});
    }
    b.ascii("leaf");
    cases.push_back({"shared objects expanding", b.build(root), Status(Error::plistTooManyItems)});
  }
  {
    BinaryPlistBuilder b;  // an array claiming 2^40 elements
    const std::uint64_t key = b.ascii("k");
    // Written with raw because the count must disagree with the contents: 2^40 elements are
    // announced and no references follow. A parser that reserved memory by this count before
    // comparing it with the file's size would ask for terabytes.
    const std::uint64_t value =
        b.raw(std::string("\xAF\x13", 2) + BinaryPlistBuilder::bigEndian(1ull << 40, 8));
    cases.push_back(
        {"huge element count", b.build(b.dict({key}, {value})), Status(Error::plistMalformed)});
  }
  {
    BinaryPlistBuilder b;  // a reference past the object table
    const std::uint64_t key = b.ascii("k");
    // The file holds two objects, so index 99 names nothing. The inner call runs first and adds
    // the dictionary, and its index then goes to build as the root.
    cases.push_back(
        {"reference out of range", b.build(b.dict({key}, {99})), Status(Error::plistMalformed)});
  }
  {
    BinaryPlistBuilder b;
    // 0xD800 opens a surrogate pair and must be followed by a unit from 0xDC00 to 0xDFFF. 0x0041
    // is the letter A, so the pair is broken and the text has no UTF-8 form.
    const std::uint64_t key = b.utf16({0xD800, 0x0041});
    cases.push_back({"lone surrogate", b.build(b.dict({key}, {b.ascii("x")})),
                     Status(Error::plistInvalidUtf16)});
  }
  {
    BinaryPlistBuilder b;
    // The builder writes the bytes as given, so this string carries a byte that is not ASCII. The
    // parser has to check such strings as UTF-8 and cannot take the object's type at its word.
    const std::uint64_t key = b.ascii("a\xFF");
    cases.push_back({"invalid UTF-8 in a byte string", b.build(b.dict({key}, {b.ascii("x")})),
                     Status(Error::plistInvalidUtf8)});
  }
  {
    BinaryPlistBuilder b;
    // The two strings may be added in either order, because each call returns its own index and
    // the dictionary uses those. The complete file serves both damaged copies below.
    const std::string whole = b.build(b.dict({b.ascii("k")}, {b.ascii("v")}));
    cases.push_back(
        {"truncated", whole.substr(0, whole.size() - 5), Status(Error::plistMalformed)});
    // A binary list ends with the position of its offset table, stored high byte first, so the
    // last byte is the lowest. Setting it to 0x7F moves the position to 127, past the end of this
    // short file.
    std::string badTable = whole;
    badTable[badTable.size() - 1] = '\x7F';  // offset table beyond the data
    cases.push_back({"offset table out of range", badTable, Status(Error::plistMalformed)});
  }
  for (const BadCase& c : cases) {
    const PlistDocument document = parsePropertyList(c.bytes);
    EXPECT_EQ(document.status, c.status) << c.name;
    // The form is reported even when the document is refused, so a message can still say which
    // form was found.
    EXPECT_EQ(document.form, PlistForm::binary) << c.name;
  }
}

// A binary key holding U+0000 can never be an argument (a C string), and cut at the zero (as
// the parser cuts keys) it could pass for another key: that entry alone is left out. A string
// value reads up to its first U+0000, as a C string would.
TEST(PropertyList, BinaryZeroCharactersLeaveOutTheirEntryOnly) {
  BinaryPlistBuilder b;
  const std::uint64_t a = b.ascii("a");
  // The length of 3 keeps the zero and the b. Cut at the zero this key would read a, the same as
  // the key before it, and the value second could pass for first.
  const std::uint64_t cut = b.ascii(std::string("a\0b", 3));
  const std::uint64_t wide = b.utf16({0x0063, 0x0000});
  const std::uint64_t k = b.ascii("k");
  // This dictionary sits inside the array, not at the root. Its key also holds a zero, but it is
  // not counted as left out, because only the root's keys become entries.
  const std::uint64_t inner = b.dict({cut}, {b.ascii("deeper keys are not used")});
  // The text values are cut, not refused: seven bytes 50, zero, junk read as 50, and the units T,
  // zero, A read as T.
  const std::uint64_t values =
      b.array({b.ascii(std::string("50\0junk", 7)), b.utf16({0x0054, 0x0000, 0x0041}), inner});
  const std::uint64_t root =
      b.dict({a, cut, wide, k}, {b.ascii("first"), b.ascii("second"), b.ascii("third"), values});
  const PlistDocument document = parsePropertyList(b.build(root));
  ASSERT_EQ(document.status, Status());
  // The two entries left out are those under cut and wide. The remaining two keep their order, a
  // before k, which the index checks below rely on.
  EXPECT_EQ(document.entriesLeftOut, 2u);
  ASSERT_EQ(document.entries.size(), 2u);
  EXPECT_EQ(document.entries[0].key, "a");
  EXPECT_EQ(document.entries[0].value.text, "first");
  EXPECT_EQ(document.entries[1].key, "k");
  const std::vector<PlistValue>& e = document.entries[1].value.elements;
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].text, "50");
  EXPECT_EQ(e[1].text, "T");
  EXPECT_EQ(e[2].kind, PlistKind::dictionary);

  // The XML form has no U+0000 at all: a zero byte is not XML, and the file is refused.
  EXPECT_EQ(
      parsePropertyList(xmlPlist(std::string("<dict><key>k</key><string>5\0</string></dict>", 44)))
          .status,
      Status(Error::plistZeroCharacter));
}

TEST(PropertyList, BinarySharedObjectsAndUtf16Read) {
  BinaryPlistBuilder b(1);
  // The last two units form one surrogate pair: 0xD83D and 0xDE00 together are U+1F600, which
  // takes the four bytes F0 9F 98 80 in UTF-8. 0x00E9 becomes the two bytes C3 A9.
  const std::uint64_t key = b.utf16({0x0063, 0x0061, 0x0066, 0x00E9, 0xD83D, 0xDE00});
  const std::uint64_t shared = b.ascii("50");
  // Listing one object twice is allowed and gives two separate elements. Only an object that
  // contains itself, directly or through others, is a cycle.
  const std::uint64_t array = b.array({shared, shared, b.integer(-7), b.boolean(false)});
  const PlistDocument document = parsePropertyList(b.build(b.dict({key}, {array})));
  ASSERT_EQ(document.status, Status());
  ASSERT_EQ(document.entries.size(), 1u);
  EXPECT_EQ(document.entries[0].key, "caf\xC3\xA9\xF0\x9F\x98\x80");
  const std::vector<PlistValue>& e = document.entries[0].value.elements;
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].text, "50");
  EXPECT_EQ(e[1].text, "50");
  EXPECT_EQ(e[2].integer, -7);
  EXPECT_EQ(e[3].kind, PlistKind::boolean);
  EXPECT_FALSE(e[3].flag);
}

// The value of a root dictionary's only entry, an array of one element.
PlistValue onlyElement(const PlistDocument& document) {
  // Any other shape gives a default value instead of an index past the end, so the caller's
  // comparisons run without a crash.
  if (document.entries.size() != 1 || document.entries[0].value.elements.size() != 1) return {};
  return document.entries[0].value.elements[0];
}

TEST(PropertyList, XmlIntegersBeyondSixtyFourBitsSaturate) {
  struct Case {
    std::string text;  // the content of <integer>
    std::int64_t value;
  };
  // The number may have spaces around it, be split by a comment or sit in CDATA. A leading 0x
  // means hexadecimal and a leading 0 octal, so 010 is 8; reading stops at the first character
  // that does not fit, so 12abc is 12. With two signs the second belongs to the number and the
  // first is applied afterwards: --5 is 5, and --9223372036854775808 negates the lowest value,
  // which does not fit and becomes INT64_MAX.
  const Case cases[] = {
      {"18446744073709551615", INT64_MAX},
      {"18446744073709551616", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"9223372036854775807", INT64_MAX},
      {"99999999999999999999999999999999", INT64_MAX},
      {"0x1FFFFFFFFFFFFFFFF", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", INT64_MIN},
      {"-18446744073709551615", INT64_MIN},
      {"-99999999999999999999", INT64_MIN},
      {"-0x8000000000000001", INT64_MIN},
      {"  \n 18446744073709551615 ", INT64_MAX},
      {"1844674407<!-- split -->3709551616", INT64_MAX},
      {"<![CDATA[-99999999999999999999]]>", INT64_MIN},
      {"<!-- c --> -99999999999999999999", INT64_MIN},
      // Two signs, as the parser reads them: the first and the number's own.
      {"--9223372036854775808", INT64_MAX},
      {"+-99999999999999999999", INT64_MIN},
      // Within the range nothing changes.
      {"-5", -5},
      {"+-5", -5},
      {"--5", 5},
      {"0x10", 16},
      {"010", 8},
      {"4<!-- c -->2", 42},
      {"<![CDATA[-7]]>", -7},
      {"12abc", 12},
      {"", 0},
  };
  for (const Case& c : cases) {
    const std::string body =
        "<dict><key>k</key><array><integer>" + c.text + "</integer></array></dict>";
    const PlistDocument document = parsePropertyList(xmlPlist(body));
    // Saturating is not an error: the status stays good and nothing in the document marks the
    // value as changed.
    ASSERT_EQ(document.status, Status()) << c.text;
    const PlistValue value = onlyElement(document);
    EXPECT_EQ(value.kind, PlistKind::integer) << c.text;
    EXPECT_EQ(value.integer, c.value) << c.text;
  }
}

TEST(PropertyList, BinaryIntegersBeyondSixtyFourBitsSaturate) {
  struct Case {
    const char* name;
    std::uint64_t high;
    std::uint64_t low;
    std::int64_t value;
  };
  const std::uint64_t ones = UINT64_MAX;
  const std::uint64_t top = 1ull << 63;
  // The number is high times 2^64 plus low, with high read as signed, so a high half of all ones
  // means -1. It fits in 64 bits only if high merely repeats the top bit of low. That is why low =
  // 2^63 gives INT64_MAX with high 0, but is exactly INT64_MIN with high all ones.
  const Case cases[] = {
      {"2^64 - 1", 0, ones, INT64_MAX},
      {"2^63", 0, top, INT64_MAX},
      {"2^64", 1, 0, INT64_MAX},
      {"largest 128-bit", top - 1, ones, INT64_MAX},
      {"-2^64", ones, 0, INT64_MIN},
      {"-2^63 - 1", ones, top - 1, INT64_MIN},
      {"smallest 128-bit", top, 0, INT64_MIN},
      {"-2^63", ones, top, INT64_MIN},
      {"5", 0, 5, 5},
      {"-2", ones, ones - 1, -2},
  };
  for (const Case& c : cases) {
    BinaryPlistBuilder b;
    const std::uint64_t key = b.ascii("k");
    const std::uint64_t number = b.integer128(c.high, c.low);
    const PlistDocument document = parsePropertyList(b.build(b.dict({key}, {b.array({number})})));
    ASSERT_EQ(document.status, Status()) << c.name;
    const PlistValue value = onlyElement(document);
    EXPECT_EQ(value.kind, PlistKind::integer) << c.name;
    EXPECT_EQ(value.integer, c.value) << c.name;
  }

  // One object referred to from two places reads the same in both; the 8-byte form is signed.
  BinaryPlistBuilder b;
  const std::uint64_t key = b.ascii("k");
  // This is 2^64 - 1, which has to saturate. Reading the low half alone as signed would give -1,
  // and a correction applied at the first use only would show up in the second element.
  const std::uint64_t shared = b.integer128(0, ones);
  const std::uint64_t array = b.array({shared, shared, b.integer(INT64_MIN)});
  const PlistDocument document = parsePropertyList(b.build(b.dict({key}, {array})));
  ASSERT_EQ(document.status, Status());
  ASSERT_EQ(document.entries.size(), 1u);
  const std::vector<PlistValue>& e = document.entries[0].value.elements;
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].integer, INT64_MAX);
  EXPECT_EQ(e[1].integer, INT64_MAX);
  EXPECT_EQ(e[2].integer, INT64_MIN);
}

TEST(PropertyListFile, ReadsRegularFilesAndRefusesTheRest) {
  test::TempDir dir;
  const std::string good = dir.file("good.plist");
  test::writeBytes(good, xmlPlist("<dict><key>a</key><string>b</string></dict>"));
  const PlistDocument read = readPropertyListFile(good);
  ASSERT_EQ(read.status, Status());
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].value.text, "b");

  // A link to a settings file is followed.
  const std::string link = dir.file("link.plist");
  ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
  EXPECT_EQ(readPropertyListFile(link).status, Status());

  EXPECT_EQ(readPropertyListFile(dir.file("none.plist")).status, Status(Error::fileMissing));
  EXPECT_EQ(readPropertyListFile(dir.file("none/deeper.plist")).status, Status(Error::fileMissing));
  EXPECT_EQ(readPropertyListFile("").status, Status(Error::fileMissing));
  // The path is good.plist, then a zero byte and x. Handed to the system as a C string it would
  // end at the zero and open the good file, so it has to be refused before that.
  EXPECT_EQ(readPropertyListFile(good + std::string(1, '\0') + "x").status,
            Status(Error::fileMissing));
  EXPECT_EQ(readPropertyListFile(dir.path().string()).status, Status(Error::fileNotRegular));

  // A pipe at the path is refused without waiting for a writer.
  const std::string pipe = dir.file("pipe.plist");
  // Opening a pipe for reading normally blocks until something opens it for writing. Nothing does
  // so here, so a reader that simply opened the path would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(readPropertyListFile(pipe).status, Status(Error::fileNotRegular));

  // A huge (sparse) file is refused by its size, before anything is read.
  const std::string huge = dir.file("huge.plist");
  test::writeBytes(huge, "");
  // Sets the length to 2^34 bytes, 1024 times the 16 MiB limit, without writing any data. The
  // shift is done in off_t because 1 << 34 does not fit in a 32-bit int.
  ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 34), 0);
  EXPECT_EQ(readPropertyListFile(huge).status, Status(Error::fileTooLarge));
}

TEST(Utf8, ValidationTable) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The rows sit at the edges of the encoding. F4 8F BF BF is the last code point and F4 90 80 80
  // the one after it. C0 AF and E0 80 AF both spell the slash, which fits in one byte, so the
  // longer spellings are invalid. ED A0 80 would be U+D800, a surrogate.
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
      {"\xFF", false},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // continuation without lead
  };
  for (const Case& c : cases) EXPECT_EQ(isWellFormedUtf8(c.text), c.valid) << c.text;
}

TEST(PropertyList, EachStatusHasPlainWords) {
  // errorName is compared with the STREQ form because it returns a C string; plain equality would
  // compare the addresses. Changing the words means changing these lines too.
  EXPECT_STREQ(errorName(Error::plistMalformed), "not a property list");
  EXPECT_STREQ(errorName(Error::plistInvalidUtf8), "invalid UTF-8");
  EXPECT_STREQ(errorName(Error::fileTooLarge), "file too large");
}

}  // namespace
}  // namespace wm
