// A unit enum whose core family maps strings with a function of its own.
#include <gtest/gtest.h>

#include <string>

#include "core/json/record.h"

namespace drova::pilot_match {

namespace json = drova::json;

enum class Mode { Fast, Slow, Other };

// Accepts aliases and sends every string but the empty one to Other.
inline bool core_mode(std::string_view s, Mode& out) {
  if (s.empty()) return false;
  out = s == "fast" || s == "quick" ? Mode::Fast : s == "slow" ? Mode::Slow : Mode::Other;
  return true;
}

constexpr auto json_enum(const Mode*) {
  return json::enumeration<Mode>({{Mode::Fast, "fast"}, {Mode::Slow, "slow"}, {Mode::Other, "other"}})
      .core_match(&core_mode);
}

struct Holder {
  Mode mode = Mode::Slow;
};
constexpr auto json_record(const Holder*) { return json::record<Holder>("Holder", json::field(&Holder::mode, "mode")); }

namespace {

std::string text(std::string_view input, json::Family family) {
  auto r = json::decode_text<Holder>(input, family);
  return r ? json::to_string(json::encode(*r)) : r.error().to_string();
}
std::string valued(std::string_view input) {
  auto r = json::decode_value<Holder>(*json::parse(input));
  return r ? json::to_string(json::encode(*r)) : r.error().to_string();
}
std::string buffered(std::string_view input) {
  json::Reader reader(input);
  json::Buffer buffer;
  if (!buffer.read(reader)) return reader.error().to_string();
  auto r = json::decode_buffer<Holder>(buffer);
  return r ? json::to_string(json::encode(*r)) : r.error().to_string();
}

TEST(JsonEnumCoreMatch, CoreFamilyUsesItsOwnMapping) {
  struct Case {
    std::string input;
    std::string class_text;
    std::string core;  // text, buffer and value roads alike
  };
  for (const auto& c : std::vector<Case>{
           {R"({"mode":"fast"})", R"({"mode":"fast"})", R"({"mode":"fast"})"},
           {R"({"mode":"quick"})",
            "unknown variant `quick`, expected one of `fast`, `slow`, `other` at line 1 column 15",
            R"({"mode":"fast"})"},
           {R"({"mode":{"Slow":null}})",
            "unknown variant `Slow`, expected one of `fast`, `slow`, `other` at line 1 column 15",
            R"({"mode":"other"})"},
       }) {
    EXPECT_EQ(text(c.input, json::Family::Class), c.class_text) << c.input;
    EXPECT_EQ(text(c.input, json::Family::Core), c.core) << c.input;
    EXPECT_EQ(buffered(c.input), c.core) << c.input;
    EXPECT_EQ(valued(c.input), c.core) << c.input;
  }
  // A string the mapping refuses fails as an unknown variant on every road.
  EXPECT_EQ(text(R"({"mode":""})", json::Family::Core),
            "unknown variant ``, expected one of `fast`, `slow`, `other` at line 1 column 10");
  EXPECT_EQ(valued(R"({"mode":""})"), "unknown variant ``, expected one of `fast`, `slow`, `other`");
  // Shapes other than a string keep the unit-enum failures.
  EXPECT_EQ(text(R"({"mode":{"fast":1}})", json::Family::Core),
            "invalid type: integer `1`, expected unit at line 1 column 17");
  EXPECT_EQ(valued(R"({"mode":5})"), "invalid type: integer `5`, expected string or map");
}

}  // namespace
}  // namespace drova::pilot_match
