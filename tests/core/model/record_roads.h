// Test helpers for the endpoint records (embeddings to model lists), chosen
// by record type: each road renders a decoded record as the compact text of
// its encoding, a failure as its text (with the position suffix when it has
// one).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"

namespace drova::model::record_roads {

// The class family from JSON text (the Python classes' `from_json`).
template <class T>
std::string class_road(std::string_view input) {
  auto r = json::decode_text<T>(input, json::Family::Class);
  return r ? json::to_string(json::encode(*r)) : r.error().to_string();
}

// The core family from a parsed value (the client's road).
template <class T>
std::string core_road(std::string_view input) {
  auto v = json::parse(input);
  if (!v) return "malformed: " + v.error().to_string();
  auto r = json::decode_value<T>(*v, json::Family::Core);
  return r ? json::to_string(json::encode(*r)) : r.error().to_string();
}

struct RoadCase {
  std::string input;
  std::string class_result;
  std::string core_result;
};

template <class T>
void check_roads(const std::vector<RoadCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(class_road<T>(c.input), c.class_result) << "class road: " << c.input;
    EXPECT_EQ(core_road<T>(c.input), c.core_result) << "core road: " << c.input;
  }
}

// Decoding, encoding and decoding again gives the same record, in each family.
template <class T>
void check_round_trip(std::string_view input) {
  for (auto family : {json::Family::Class, json::Family::Core}) {
    auto first = json::decode_text<T>(input, family);
    ASSERT_TRUE(first) << input << ": " << first.error().to_string();
    const std::string encoded = json::to_string(json::encode(*first));
    auto second = json::decode_text<T>(encoded, family);
    ASSERT_TRUE(second) << encoded << ": " << second.error().to_string();
    EXPECT_TRUE(*first == *second) << input << " -> " << encoded;
    auto from_value = json::decode_value<T>(json::encode(*first), family);
    ASSERT_TRUE(from_value) << encoded << ": " << from_value.error().to_string();
    EXPECT_TRUE(*first == *from_value) << input << " -> " << encoded;
  }
}

}  // namespace drova::model::record_roads
