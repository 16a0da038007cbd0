#include "core/json/reader.h"

#include <gtest/gtest.h>

#include <string>

namespace drova::json {
namespace {

std::string skip(std::string_view text) {
  Reader r(text);
  if (!r.skip_value() || !r.finish()) return r.error().to_string();
  return "ok";
}

// Skipped values are checked for syntax only, with their own bracket stack.
TEST(JsonReader, SkipChecksSyntaxOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"a":[1,{"b":null}],"c":"\ud800"})", "ok"},
      {"1e400", "ok"},
      {"\"\xFF\"", "ok"},
      {"[[],{},[[]]]", "ok"},
      {"[1,]", "expected value at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"[\"a", "EOF while parsing a string at line 1 column 3"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"-", "invalid number at line 1 column 1"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"[1]]", "trailing characters at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(skip(text), expected) << text;
}

TEST(JsonReader, SkipHasNoDepthLimitAndNoRecursion) {
  constexpr std::size_t kDepth = 1'000'000;
  std::string text;
  text.reserve(kDepth * 6 + 16);
  for (std::size_t i = 0; i < kDepth; ++i) text += (i % 2 == 0) ? "[" : "{\"k\":";
  text += "1";
  for (std::size_t i = kDepth; i-- > 0;) text += (i % 2 == 0) ? "]" : "}";
  EXPECT_EQ(skip(text), "ok");
  text.pop_back();
  EXPECT_EQ(skip(text), "EOF while parsing a list at line 1 column " + std::to_string(text.size()));
}

TEST(JsonReader, PlainStringsAreViewsIntoTheText) {
  std::string text = R"("plain" "esc\naped")";
  Reader r(text);
  std::string_view s;
  ASSERT_EQ(r.peek(), '"');
  r.bump();
  ASSERT_TRUE(r.string(s));
  EXPECT_EQ(s, "plain");
  EXPECT_EQ(s.data(), text.data() + 1);
  ASSERT_EQ(r.peek(), '"');
  r.bump();
  ASSERT_TRUE(r.string(s));
  EXPECT_EQ(s, "esc\naped");
  EXPECT_TRUE(r.finish());
}

TEST(JsonReader, LongStringsWithMultiByteText) {
  // Long enough for the word-at-a-time scan, with characters of every width.
  std::string body;
  for (int i = 0; i < 50; ++i) body += "abc\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ";
  const std::string quoted = "\"" + body + "\"";
  Reader r(quoted);
  std::string_view s;
  r.bump();
  ASSERT_TRUE(r.string(s));
  EXPECT_EQ(s, body);
  EXPECT_TRUE(valid_utf8(body));
  EXPECT_FALSE(valid_utf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
  EXPECT_FALSE(valid_utf8("\xE0\x80\xAF"));      // overlong
}

}  // namespace
}  // namespace drova::json
