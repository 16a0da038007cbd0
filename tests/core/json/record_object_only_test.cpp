// A record declared without an array form: arrays fail as a value of the
// wrong kind on every road, objects read as usual.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "core/json/record.h"

namespace drova::json {
namespace {

struct Labelled {
  std::string text;
};
constexpr auto json_record(const Labelled*) {
  return record<Labelled>("Doc::Object", field(&Labelled::text, "text")).variant().object_only();
}
struct Doc : std::variant<std::string, Labelled> {
  using variant::variant;
};
constexpr auto json_union(const Doc*) { return untagged<Doc>("Doc"); }

template <class T>
std::string text_road(std::string_view input) {
  auto r = decode_text<T>(input);
  return r ? to_string(encode(*r)) : r.error().to_string();
}
template <class T>
std::string value_road(std::string_view input) {
  auto v = parse(input);
  auto r = decode_value<T>(*v);
  return r ? to_string(encode(*r)) : r.error().to_string();
}

TEST(JsonRecordObjectOnly, ArraysAreTheWrongKind) {
  EXPECT_EQ(text_road<Labelled>(R"({"text":"a","x":[1]})"), R"({"text":"a"})");
  EXPECT_EQ(text_road<Labelled>(R"( ["a"])"), "invalid type: sequence, expected struct variant Doc::Object at line 1 column 1");
  EXPECT_EQ(value_road<Labelled>(R"(["a"])"), "invalid type: sequence, expected struct variant Doc::Object");
  EXPECT_EQ(value_road<Labelled>(R"({"text":"a"})"), R"({"text":"a"})");
  // Inside an untagged union the array no longer matches the object variant.
  EXPECT_EQ(text_road<Doc>(R"({"text":"a"})"), R"({"text":"a"})");
  EXPECT_EQ(text_road<Doc>(R"(["a"])"), "data did not match any variant of untagged enum Doc");
  EXPECT_EQ(value_road<Doc>(R"(["a"])"), "data did not match any variant of untagged enum Doc");
}

}  // namespace
}  // namespace drova::json
