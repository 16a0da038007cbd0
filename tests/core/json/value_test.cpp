/*
 * Pins down how JSON text becomes a Value and how a Value becomes text again. The parsing tests
 * feed text to parse and compare either the failure message with its position or the kind and
 * written form of the result. The writing tests start from a Value and fix the compact output, and
 * the last group covers constructors, accessors, member access and pointer lookup. Many checks go
 * through to_string, so a change in the writer's layout also shows up in parsing tests.
 */
#include "core/json/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace drova::json {
namespace {

// Folds both outcomes into one string so that a table row needs only one comparison. A text that
// parses after all comes back as "ok: " plus its written form, which makes the mismatch readable
// in the test output.
std::string parse_error(std::string_view text) {
  auto v = parse(text);
  if (v) return "ok: " + to_string(*v);
  return v.error().to_string();
}

struct MalformedCase {
  std::string text;
  std::string error;
};

// Every malformed text gives its failure text and the position where the
// reader stopped (bytes of the line, LF ends a line).
TEST(JsonParse, MalformedTextFailsWithTextAndPosition) {
  // Columns count the bytes taken on the current line, including the byte that caused the failure:
  // in `[1 2]` the 2 is byte 4, so the column is 4. When input runs out, the column is the number
  // of bytes on the last line, so `[1,` gives 3. The row with \x01 is split into two literals
  // because a C++ hex escape takes all hex digits that follow, and the b would become part of it.
  const MalformedCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" ", "EOF while parsing a value at line 1 column 1"},
      {"\n\n", "EOF while parsing a value at line 3 column 0"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1ex", "invalid number at line 1 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"trux", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"[]x", "trailing characters at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"01", "invalid number at line 1 column 2"},
      {"-a", "invalid number at line 1 column 2"},
      {"[2.]", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {std::string(400, '9'), "number out of range at line 1 column 400"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"1e99999999999", "number out of range at line 1 column 12"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xC3\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},  // encoded surrogate
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},      // overlong
      {std::string("\"a\x01") + "b\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {std::string(128, '[') + std::string(128, ']'), "recursion limit exceeded at line 1 column 128"},
      // Lines and byte columns: three é (2 bytes each) move the column by 6.
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
      {"{\"\xC3\xA9\xC3\xA9\xC3\xA9\": x}", "expected value at line 1 column 12"},
      {"[1,\r\n x]", "expected value at line 2 column 2"},
      {"\r x", "expected value at line 1 column 3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_error(c.text), c.error) << "input: " << c.text;
  }
}

// The deepest accepted nesting is 127, and arrays and objects count alike. The 128th opening
// bracket is the one that fails.
TEST(JsonParse, NestingOf127LevelsParses) {
  std::string text = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(text).has_value());
  std::string objects;
  // Each round opens an object whose member holds the next one; the innermost value is 1, and 127
  // braces then close the chain.
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  objects += "1" + std::string(127, '}');
  EXPECT_TRUE(parse(objects).has_value());
  // With 200 unclosed brackets the failure is still at byte 128, not an end-of-input failure at
  // byte 200, so the limit has to be checked on the way down.
  EXPECT_EQ(parse_error(std::string(200, '[')), "recursion limit exceeded at line 1 column 128");
}

// Without a fraction or exponent, a non-negative number is U64 up to 2^64-1 and a negative one is
// I64 down to -2^63; one step past either end it becomes a rounded F64. A fraction or exponent
// forces F64 even for whole values such as 1e2.
TEST(JsonParse, NumbersTakeTheirKind) {
  struct Case {
    std::string text;
    Value::Type type;
    std::string written;
  };
  // -0 is F64 because integers cannot hold a negative zero. Underflow is accepted as a zero that
  // keeps its sign, unlike overflow, which the malformed table rejects. 9007199254740993 is
  // 2^53+1, halfway between two doubles, and rounds to the even neighbour ending in 2.
  const Case cases[] = {
      {"0", Value::Type::U64, "0"},
      {"18446744073709551615", Value::Type::U64, "18446744073709551615"},
      {"18446744073709551616", Value::Type::F64, "1.8446744073709552e19"},
      {"-1", Value::Type::I64, "-1"},
      {"-9223372036854775808", Value::Type::I64, "-9223372036854775808"},
      {"-9223372036854775809", Value::Type::F64, "-9.223372036854776e18"},
      {"-0", Value::Type::F64, "-0.0"},
      {"1.0", Value::Type::F64, "1.0"},
      {"1e2", Value::Type::F64, "100.0"},
      {"1E+2", Value::Type::F64, "100.0"},
      {"1e-400", Value::Type::F64, "0.0"},
      {"-1e-400", Value::Type::F64, "-0.0"},
      {"0e99999999999", Value::Type::F64, "0.0"},
      {"1e-99999999999", Value::Type::F64, "0.0"},
      {"1.7976931348623158e308", Value::Type::F64, "1.7976931348623157e308"},
      {"9007199254740993.0", Value::Type::F64, "9007199254740992.0"},
      {"0." + std::string(400, '0') + "1", Value::Type::F64, "0.0"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    // The lines below dereference v, so a failed parse has to end the test here.
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error().to_string();
    EXPECT_EQ(v->type(), c.type) << c.text;
    EXPECT_EQ(to_string(*v), c.written) << c.text;
  }
  // -0.0 compares equal to 0.0, so only the sign bit can show that the sign survived.
  EXPECT_TRUE(std::signbit(*parse("-1e-400")->as_f64()));
}

// The rows fix where the layout changes: 1e15 is still written out in full and 1e16 takes an
// exponent, while 0.00001 stays plain and 1e-6 does not. Whole values in plain layout get ".0", so
// they read back as F64 rather than as integers. Infinity and NaN have no JSON form and become
// null.
TEST(JsonWrite, FloatLayoutIsShortestWithFractionOrExponent) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},
      {1e2, "100.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {1e-7, "1e-7"},
      {1.2345678901234568e17, "1.2345678901234568e17"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {123456.789, "123456.789"},
      {1.5e300, "1.5e300"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(to_string(Value(x)), text);
}

TEST(JsonWrite, EscapesOnlyWhatJsonRequires) {
  Value v(std::string("q\" b\\ \b\t\n\f\r \x0b\x1f\x01 / \x7f \xC2\x85 \xE2\x80\xA8 \xC3\xA9"));
  EXPECT_EQ(to_string(v), "\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u000b\\u001f\\u0001 / \x7f \xC2\x85 \xE2\x80\xA8 \xC3\xA9\"");
  // The explicit length 3 carries the NUL into the string; without it the constructor would stop
  // after the a.
  EXPECT_EQ(to_string(Value(std::string("a\0b", 3))), "\"a\\u0000b\"");
}

// The first "b" holds 1 and the second "x"; only the later one is written, in sorted position.
TEST(JsonWrite, CompactWithSortedKeysAndLastDuplicateWins) {
  auto v = parse(R"( { "b" : 1, "a" : [ 1.50, 2, -3, true, null ], "c": {"z":{}, "y":[]}, "b": "x" } )");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(to_string(*v), R"({"a":[1.5,2,-3,true,null],"b":"x","c":{"y":[],"z":{}}})");
  // Keys sort by bytes: upper case before lower case, shorter prefix first.
  auto w = parse(R"({"b":1,"B":2,"ab":3,"a":4,"\u00e9":5})");
  // é sorts last because its first UTF-8 byte, 0xC3, is above every ASCII letter.
  EXPECT_EQ(to_string(*w), "{\"B\":2,\"a\":4,\"ab\":3,\"b\":1,\"\xC3\xA9\":5}");
}

TEST(JsonParse, StringsAreUnescaped) {
  // The raw literal keeps the backslashes, so it is the parser that resolves the escapes. The
  // surrogate pair d83d de00 joins into the single code point U+1F600, which takes four UTF-8
  // bytes.
  auto v = parse(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20ac", "\ud83d\ude00", "plain"])");
  ASSERT_TRUE(v.has_value()) << v.error().to_string();
  const Array& a = *v->as_array();
  EXPECT_EQ(*a[0].as_string(), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(*a[1].as_string(), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(*a[2].as_string(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(*a[3].as_string(), "plain");
}

// A plain integer constructor picks the kind by sign, so 5 and int64 7 are both U64 and only -5 is
// I64. from_i64 keeps I64 for 7 as well, yet the result equals Value(7). An integer and a float
// stay unequal even when their amounts match, as with 1 and 1.0.
TEST(JsonValue, ConstructorsAndAccessors) {
  EXPECT_EQ(Value(5).type(), Value::Type::U64);
  EXPECT_EQ(Value(-5).type(), Value::Type::I64);
  EXPECT_EQ(Value(5u).type(), Value::Type::U64);
  EXPECT_EQ(Value(std::int64_t{7}).type(), Value::Type::U64);
  EXPECT_EQ(Value::from_i64(7).type(), Value::Type::I64);
  EXPECT_EQ(Value::from_i64(7), Value(7));
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_EQ(Value(true).as_bool(), true);
  EXPECT_EQ(Value(-5).as_u64(), std::nullopt);
  EXPECT_EQ(Value(-5).as_i64(), -5);
  // 2^63 is one more than the largest int64, so the accessor gives nothing instead of wrapping to
  // a negative number.
  EXPECT_EQ(Value(std::uint64_t{1} << 63).as_i64(), std::nullopt);
  EXPECT_EQ(Value(1.5).as_u64(), std::nullopt);
  EXPECT_EQ(Value(3).as_f64(), 3.0);
  EXPECT_EQ(Value("x").as_f64(), std::nullopt);
  EXPECT_EQ(*Value("x").as_string(), "x");
  EXPECT_EQ(Value(std::string_view("y")), Value(std::string("y")));
  EXPECT_TRUE(Value(nullptr).is_null());
  // A kind mismatch is a null pointer here, where the number accessors give an empty optional.
  EXPECT_EQ(Value(1).as_string(), nullptr);
  EXPECT_EQ(Value(1).as_object(), nullptr);
  EXPECT_TRUE(Value(1.5).is_number());
  EXPECT_FALSE(Value(1.5).is_integer());
}

TEST(JsonValue, MemberAccessCreatesObjects) {
  Value v;
  // Indexing a null value turns it into an object and adds the missing member, so this one line
  // builds two levels.
  v["b"]["c"] = 1;
  v["a"] = "x";
  EXPECT_EQ(to_string(v), R"({"a":"x","b":{"c":1}})");
  EXPECT_EQ(v.find("a")->as_string()->size(), 1u);
  // find only looks: a missing key and a value that is not an object both give null, and "zz" does
  // not appear in the later output.
  EXPECT_EQ(v.find("zz"), nullptr);
  EXPECT_EQ(Value(1).find("a"), nullptr);
  v["a"]["d"] = true;  // a string member becomes an object
  EXPECT_EQ(to_string(v), R"({"a":{"d":true},"b":{"c":1}})");
  // as_object gives access to the stored members themselves, so the erase changes v.
  v.as_object()->erase("b");
  EXPECT_EQ(to_string(v), R"({"a":{"d":true}})");
}

// Each step after a slash names an object member or an array index. In a key, ~1 stands for a
// slash and ~0 for a tilde, because a bare slash would end the step. "01" is a valid member name
// but not a valid index, so the same step succeeds on the object and fails on the array.
TEST(JsonValue, PointerLookup) {
  auto v = parse(R"({"a":[{"b":1},2],"c/d":3,"e~f":4,"":5,"01":6})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->pointer(""), &*v);
  EXPECT_EQ(*v->pointer("/a/0/b"), Value(1));
  EXPECT_EQ(*v->pointer("/a/1"), Value(2));
  EXPECT_EQ(*v->pointer("/c~1d"), Value(3));
  EXPECT_EQ(*v->pointer("/e~0f"), Value(4));
  EXPECT_EQ(*v->pointer("/"), Value(5));
  EXPECT_EQ(*v->pointer("/01"), Value(6));
  EXPECT_EQ(v->pointer("/a/01"), nullptr);
  EXPECT_EQ(v->pointer("/a/2"), nullptr);
  EXPECT_EQ(v->pointer("/a/-1"), nullptr);
  EXPECT_EQ(v->pointer("a"), nullptr);
  // /a/0/b reaches the number 1, which has no children, so a further step finds nothing.
  EXPECT_EQ(v->pointer("/a/0/b/c"), nullptr);
  // The lookup returns the node inside the tree, so assigning through it replaces the 2 in place.
  v->pointer("/a/1")->operator=(Value("z"));
  EXPECT_EQ(to_string(*v->pointer("/a")), R"([{"b":1},"z"])");
}

}  // namespace
}  // namespace drova::json
