// Helpers for the table-driven model tests: a decoder's result is rendered as
// one text, a success as the compact text of its encoded value and a failure
// as its message with the position suffix when it has one.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <string_view>

#include "core/json/record.h"

namespace drova::model::testing {

template <class T>
std::string render(const std::expected<T, json::Error>& result) {
  return result ? json::to_string(json::encode(*result)) : result.error().to_string();
}

// A parsed value for the core decoders; a malformed fixture fails the test.
inline json::Value value_of(std::string_view text) {
  auto v = json::parse(text);
  if (!v) {
    ADD_FAILURE() << "malformed fixture: " << text << ": " << v.error().to_string();
    return json::Value();
  }
  return std::move(*v);
}

struct Case {
  std::string input;
  std::string expected;
};

// Decode -> encode -> decode gives the same record.
template <class T>
void expect_round_trip(const T& record) {
  std::string text = json::to_string(json::encode(record));
  auto again = json::decode_text<T>(text);
  ASSERT_TRUE(again.has_value()) << text << ": " << again.error().to_string();
  EXPECT_TRUE(*again == record) << text;
}

}  // namespace drova::model::testing
