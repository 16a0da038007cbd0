// Test helpers for the file, batch, responses and provider-config records:
// run a decoder on one road and render the outcome as one string, the
// encoded record's compact text on success or the failure text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"

namespace drova::model::testing {

// A class decoder over a reader, given a whole text (nothing but whitespace
// may follow the value, as from_json needs).
template <class F>
std::string class_road(std::string_view text, F&& decode) {
  json::Reader r(text);
  auto v = decode(r);
  if (!v) return v.error().to_string();
  if (!r.finish()) return r.error().to_string();
  return json::to_string(json::encode(*v));
}

// A core decoder over a parsed value.
template <class F>
std::string core_road(std::string_view text, F&& decode) {
  auto parsed = json::parse(text);
  if (!parsed) return "malformed: " + parsed.error().to_string();
  auto v = decode(*parsed);
  if (!v) return v.error().to_string();
  return json::to_string(json::encode(*v));
}

// One input, what the class decoder gives and what the core decoder gives
// (an empty expectation skips that road).
struct RoadCase {
  std::string input;
  std::string class_result;
  std::string core_result;
};

template <class C, class K>
void check_roads(const std::vector<RoadCase>& cases, C&& class_decode, K&& core_decode) {
  for (const auto& c : cases) {
    if (!c.class_result.empty()) {
      EXPECT_EQ(class_road(c.input, class_decode), c.class_result) << "class: " << c.input;
    }
    if (!c.core_result.empty()) {
      EXPECT_EQ(core_road(c.input, core_decode), c.core_result) << "core: " << c.input;
    }
  }
}

// decode -> encode -> decode gives the same record (class family from text,
// core family from a parsed value).
template <class T>
void expect_class_round_trip(std::string_view text) {
  auto first = json::decode_text<T>(text, json::Family::Class);
  ASSERT_TRUE(first) << text << ": " << first.error().to_string();
  std::string encoded = json::to_string(json::encode(*first));
  auto second = json::decode_text<T>(encoded, json::Family::Class);
  ASSERT_TRUE(second) << encoded << ": " << second.error().to_string();
  EXPECT_EQ(*first, *second) << text << " -> " << encoded;
}
template <class T>
void expect_core_round_trip(std::string_view text) {
  auto parsed = json::parse(text);
  ASSERT_TRUE(parsed) << text;
  auto first = json::decode_value<T>(*parsed, json::Family::Core);
  ASSERT_TRUE(first) << text << ": " << first.error().to_string();
  json::Value encoded = json::encode(*first);
  auto second = json::decode_value<T>(encoded, json::Family::Core);
  ASSERT_TRUE(second) << json::to_string(encoded) << ": " << second.error().to_string();
  EXPECT_EQ(*first, *second) << text << " -> " << json::to_string(encoded);
}

}  // namespace drova::model::testing
