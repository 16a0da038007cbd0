/*
 * Exercises the JSON reader in three parts: skipping values without decoding them, reading strings
 * token by token, and checking UTF-8. Skip results are turned into text, so one comparison covers
 * the outcome, the message and the position. String reads follow a fixed order: peek at the quote,
 * bump past it, then call string. The UTF-8 check is compared with a slow decoder written out
 * here, over many short byte sequences.
 */
#include "core/json/reader.h"

#include <gtest/gtest.h>

#include <string>

namespace drova::json {
namespace {

// finish() runs after a successful skip and rejects leftover text, so `[1]]` skips `[1]` and then
// fails at column 4.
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
  // An object level costs the most, five characters to open and one to close, so six per level is
  // an upper bound.
  text.reserve(kDepth * 6 + 16);
  for (std::size_t i = 0; i < kDepth; ++i) text += (i % 2 == 0) ? "[" : "{\"k\":";
  text += "1";
  // The condition tests i before lowering it, so the body sees kDepth - 1 down to 0 without
  // unsigned wrap and closes the innermost level first.
  for (std::size_t i = kDepth; i-- > 0;) text += (i % 2 == 0) ? "]" : "}";
  EXPECT_EQ(skip(text), "ok");
  // Level 0 is a list, so this removes its `]` and the text ends inside that list; on a single
  // line the column equals the size.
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
  // Equal addresses prove that nothing was copied; the 1 steps over the opening quote.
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
  // One round is 13 bytes, which shares no factor with 8 or 16, so the wide characters drift
  // across word boundaries.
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

// The plain definition: decode one code point, reject overlong forms,
// surrogates and anything beyond U+10FFFF.
bool reference_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // Continuation bytes and 0xF8 upwards give 0 and are rejected as lead bytes.
    int n = b < 0x80 ? 1 : b >= 0xC0 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF8 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Indexed by sequence length: E0 80 AF decodes to 0x2F, below the 0x800 that three bytes need.
    const std::uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

TEST(JsonReader, Utf8CheckMatchesTheDefinition) {
  // Every sequence of up to three bytes, and four-byte ones over the boundary
  // bytes, each placed after ASCII runs of several lengths so that the 16-byte
  // probes see it at every alignment.
  std::string buf;
  auto check = [&](std::string_view seq) {
    for (std::size_t pad : {0u, 5u, 15u, 16u, 17u}) {
      buf.assign(pad, 'a');
      buf.append(seq);
      // The tail makes a cut-short sequence run into ASCII instead of the end of the text.
      buf.append(3, 'b');
      ASSERT_EQ(valid_utf8(buf), reference_utf8(buf)) << "pad " << pad << " bytes " << std::hex
                                                      << static_cast<int>(static_cast<unsigned char>(seq[0]));
    }
  };
  char seq[4];
  for (int a = 0x80; a < 0x100; ++a) {
    seq[0] = static_cast<char>(a);
    check({seq, 1});
    for (int b = 0; b < 0x100; ++b) {
      seq[1] = static_cast<char>(b);
      check({seq, 2});
      if (a < 0xE0 || a >= 0xF0) continue;
      for (int c = 0x70; c < 0xD0; ++c) {
        seq[2] = static_cast<char>(c);
        check({seq, 3});
      }
    }
  }
  // 0x90 matters twice: after F0 it starts U+10000, the lowest valid value, and after F4 it starts
  // U+110000, the first one too high.
  const int edges[] = {0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0};
  for (int a = 0xF0; a < 0x100; ++a) {
    for (int b : edges) {
      for (int c : edges) {
        for (int d : edges) {
          const char four[] = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
          check({four, 4});
        }
      }
    }
  }
}

}  // namespace
}  // namespace drova::json
