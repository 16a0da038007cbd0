/*
 * Checks that a JSON text read into a flat Buffer keeps what a parsed value would lose, and that
 * buffers convert to and from values. Nodes lie in one array, parent before children, and each
 * node's end is the index just past its subtree. dump() walks those indexes and prints a type
 * letter before each number, so the tests can compare structure, number kind and member order as
 * one string.
 */
#include "core/json/buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace drova::json {
namespace {

// Renders a buffered subtree with members in buffered order (keys repeated).
std::string dump(const Buffer& b, std::uint32_t i) {
  const Buffer::Node& n = b.node(i);
  switch (n.kind) {
    case Buffer::Kind::Null: return "null";
    case Buffer::Kind::Bool: return n.boolean ? "true" : "false";
    case Buffer::Kind::U64: return "u" + std::to_string(n.u);
    case Buffer::Kind::I64: return "i" + std::to_string(n.i);
    case Buffer::Kind::F64: { std::string s = "f"; append_f64(s, n.f); return s; }
    case Buffer::Kind::String: return "'" + std::string(n.str()) + "'";
    case Buffer::Kind::Array: {
      std::string s = "[";
      // The next element starts where the current one ends, so nested arrays and objects are
      // stepped over whole.
      for (std::uint32_t c = i + 1; c < n.end; c = b.node(c).end) s += dump(b, c) + ";";
      return s + "]";
    }
    case Buffer::Kind::Object: {
      std::string s = "{";
      // A key takes one node and its value starts right after it. In the first test's text, key b
      // is node 1, its value node 2, and node 2's end leads to key a at node 3.
      for (std::uint32_t k = i + 1; k < n.end; k = b.node(k + 1).end) s += dump(b, k) + ":" + dump(b, k + 1) + ";";
      return s + "}";
    }
  }
  return "?";
}

TEST(JsonBuffer, KeepsMemberOrderAndRepeatedKeys) {
  std::string text = R"({"b":1,"a":[-2,3.5,"x\ny",null,true],"b":{"c":-0}})";
  Reader r(text);
  Buffer b;
  ASSERT_TRUE(b.read(r)) << r.error().to_string();
  // The integer spelling -0 is buffered as a double because an integer cannot hold the sign of
  // zero.
  EXPECT_EQ(dump(b, Buffer::root()), "{'b':u1;'a':[i-2;f3.5;'x\ny';null;true;];'b':{'c':f-0.0;};}");
  EXPECT_EQ(b.node(Buffer::root()).size, 3u);
  // As a value, the repeated b collapses to its last occurrence.
  EXPECT_EQ(to_string(b.to_value(Buffer::root())), R"({"a":[-2,3.5,"x\ny",null,true],"b":{"c":-0.0}})");
  // Unescaped strings are views into the text; escaped ones are owned.
  EXPECT_EQ(b.node(1).str().data(), text.data() + 2);
}

TEST(JsonBuffer, FromValueAndMalformedText) {
  auto v = parse(R"({"z":[1,{"y":"s"}],"a":2})");
  Buffer b = Buffer::from_value(*v);
  EXPECT_EQ(dump(b, Buffer::root()), "{'a':u2;'z':[u1;{'y':'s';};];}");
  EXPECT_EQ(b.to_value(Buffer::root()), *v);

  const std::string brackets(128, '[');
  Reader r(brackets);
  Buffer deep;
  EXPECT_FALSE(deep.read(r));
  // The 128th open bracket is the one refused, so 127 levels still fit.
  EXPECT_EQ(r.error().to_string(), "recursion limit exceeded at line 1 column 128");
  Reader r2("{\"a\":1,}");
  Buffer comma;
  EXPECT_FALSE(comma.read(r2));
  EXPECT_EQ(r2.error().to_string(), "trailing comma at line 1 column 8");
}

}  // namespace
}  // namespace drova::json
