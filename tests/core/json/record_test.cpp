/*
 * Decodes the pilot record types from JSON by three roads (straight from text, from a buffered
 * token tree, from a parsed value) and compares the results as strings. A success is encoded again
 * before the comparison, so most checks cover decoding and encoding together. The roads differ on
 * purpose in strictness, in wording and in whether a failure has a position, and the case tables
 * pin those differences. Later tests cover unions, failure positions, depth limits, JSON kept as
 * text, and encoding of values built by hand.
 */
#include "core/json/record.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/core/json/pilot_records.h"

namespace drova::pilot {
namespace {

using json::Family;

// Each road renders a success as the encoded value's compact text and a
// failure as its text (with the position suffix when it has one).
template <class T>
std::string text(std::string_view input, Family family = Family::Class) {
  // The family changes which fields may be missing: `{}` read as Usage fails in the class family
  // and gives zeros in the core family.
  auto r = json::decode_text<T>(input, family);
  return r ? json::to_string(json::encode(*r)) : r.error().to_string();
}
template <class T>
std::string core(std::string_view input) {
  return text<T>(input, Family::Core);
}
template <class T>
std::string buffered(std::string_view input) {
  json::Reader reader(input);
  json::Buffer buffer;
  // Syntax errors surface here, before any type is involved. The prefix keeps them apart from
  // decode failures, which carry no position on this road.
  if (!buffer.read(reader)) return "malformed: " + reader.error().to_string();
  auto r = json::decode_buffer<T>(buffer);
  return r ? json::to_string(json::encode(*r)) : r.error().to_string();
}
template <class T>
std::string valued(std::string_view input) {
  // Parsing comes first, so a repeated key has already collapsed to its last value when the record
  // is decoded. That is why this road accepts `{"url":"x","url":"y"}` and yields `y`.
  auto v = json::parse(input);
  if (!v) return "malformed: " + v.error().to_string();
  auto r = json::decode_value<T>(*v);
  return r ? json::to_string(json::encode(*r)) : r.error().to_string();
}

// One input with the result expected from each road. The cases are brace-initialised, so the order
// of the members is the order of the strings in the tables.
struct RoadCase {
  std::string input;
  std::string text;      // class family, from text
  std::string buffered;  // core family, from the buffer
  std::string valued;    // core family, from a parsed value
};

// T has to be named by the caller, since the cases don't mention it. The checks are EXPECTs, so
// one road's failure still lets the other roads and the later cases run.
template <class T>
void check_roads(const std::vector<RoadCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(text<T>(c.input), c.text) << "text road: " << c.input;
    EXPECT_EQ(buffered<T>(c.input), c.buffered) << "buffered road: " << c.input;
    EXPECT_EQ(valued<T>(c.input), c.valued) << "value road: " << c.input;
  }
}

// An unknown key separates the roads: text and value ignore `URL` and then miss `url`, while the
// buffered road rejects the key itself. A repeated key fails on text and buffer, even when its
// first value was null.
TEST(JsonRecord, ObjectFormKeysAcrossRoads) {
  // A duplicate is reported at the closing quote of the second key: in `{"url":"x","url":"y"}`
  // that key fills columns 12 to 16, hence column 16.
  check_roads<ImageUrl>({
      {R"({"url":"x","detail":"low"})", R"({"detail":"low","url":"x"})", R"({"detail":"low","url":"x"})",
       R"({"detail":"low","url":"x"})"},
      {R"({"detail":null,"url":"x"})", R"({"url":"x"})", R"({"url":"x"})", R"({"url":"x"})"},
      {"{}", "missing field `url` at line 1 column 2", "missing field `url`", "missing field `url`"},
      {R"({"url":"x","url":"y"})", "duplicate field `url` at line 1 column 16", "duplicate field `url`",
       R"({"url":"y"})"},
      {R"({"url":"a","detail":null,"detail":"low"})", "duplicate field `detail` at line 1 column 33",
       "duplicate field `detail`", R"({"detail":"low","url":"a"})"},
      // A key differing in case is unknown; a key spelled with an escape matches.
      {R"({"URL":"x"})", "missing field `url` at line 1 column 11", "unknown field `URL`, expected `url` or `detail`",
       "missing field `url`"},
      {R"({"u\u0072l":"x"})", R"({"url":"x"})", R"({"url":"x"})", R"({"url":"x"})"},
      {R"({"url":null})", "invalid type: null, expected a string at line 1 column 11",
       "invalid type: null, expected a string", "invalid type: null, expected a string"},
      {R"({"url":"x","detail":"LOW"})", "unknown variant `LOW`, expected one of `low`, `high`, `auto` at line 1 column 25",
       "unknown variant `LOW`, expected one of `low`, `high`, `auto`",
       "unknown variant `LOW`, expected one of `low`, `high`, `auto`"},
      {"\"abc\"", "invalid type: string \"abc\", expected struct ImageUrl at line 1 column 5",
       "invalid type: string \"abc\", expected struct ImageUrl", "invalid type: string \"abc\", expected struct ImageUrl"},
      {"  null", "invalid type: null, expected struct ImageUrl at line 1 column 6",
       "invalid type: null, expected struct ImageUrl", "invalid type: null, expected struct ImageUrl"},
  });
}

// Array elements are matched to fields by position. When there are too few, the class family fails
// on ImageUrl's missing second element, while the core family leaves `detail` unset. When there
// are too many, each road has its own wording, and the text road points at the first surplus
// element.
TEST(JsonRecord, ArrayFormByFamilyAndRoad) {
  check_roads<ImageUrl>({
      {R"(["x.png","high"])", R"({"detail":"high","url":"x.png"})", R"({"detail":"high","url":"x.png"})",
       R"({"detail":"high","url":"x.png"})"},
      {R"(["x.png"])", "invalid length 1, expected struct ImageUrl with 2 elements at line 1 column 9",
       R"({"url":"x.png"})", R"({"url":"x.png"})"},
      {R"(["x", null, 1])", "trailing characters at line 1 column 13",
       "invalid length 3, expected 2 elements in sequence", "invalid length 3, expected fewer elements in array"},
      {R"(["x", null,])", "trailing comma at line 1 column 12", "malformed: trailing comma at line 1 column 12",
       "malformed: trailing comma at line 1 column 12"},
      {"[]", "invalid length 0, expected struct ImageUrl with 2 elements at line 1 column 2",
       "invalid length 0, expected struct ImageUrl with 2 elements",
       "invalid length 0, expected struct ImageUrl with 2 elements"},
  });
  // Both fields are required in either family here, so a short array fails on all three roads,
  // unlike ImageUrl above.
  check_roads<DocumentContent>({
      {R"(["d"])", "invalid length 1, expected struct DocumentContent with 2 elements at line 1 column 5",
       "invalid length 1, expected struct DocumentContent with 2 elements",
       "invalid length 1, expected struct DocumentContent with 2 elements"},
  });
  // With a single field the messages must use the singular `element`.
  check_roads<SpecificFunction>({
      {R"(["f","g"])", "trailing characters at line 1 column 6", "invalid length 2, expected 1 element in sequence",
       "invalid length 2, expected fewer elements in array"},
      {"[]", "invalid length 0, expected struct SpecificFunction with 1 element at line 1 column 2",
       "invalid length 0, expected struct SpecificFunction with 1 element",
       "invalid length 0, expected struct SpecificFunction with 1 element"},
  });
  // A defaulted field may be left off; reading goes on with the next field.
  EXPECT_EQ(text<FunctionDefinition>(R"(["f", null, {}, true])"), R"({"name":"f","parameters":{},"strict":true})");
  // The reported length is the index of the field that could not be filled, not the number of
  // elements given. Two elements are present, `parameters` at index 2 may be left off, and
  // `strict` at index 3 may not, so the message says 3.
  EXPECT_EQ(text<FunctionDefinition>(R"(["f", null])"),
            "invalid length 3, expected struct FunctionDefinition with 4 elements at line 1 column 11");
  // The core family defaults what the class family requires.
  EXPECT_EQ(text<Usage>("[]"), "invalid length 0, expected struct Usage with 4 elements at line 1 column 2");
  // The optional details are left out of the output, while the three counters are written as
  // zeros.
  EXPECT_EQ(core<Usage>("[]"), R"({"completion_tokens":0,"prompt_tokens":0,"total_tokens":0})");
  // Input follows declaration order and output is sorted by key, so the leading 1 is
  // `prompt_tokens` although `completion_tokens` is printed first. The nested `[4]` fills
  // `cached_tokens` and leaves `audio_tokens` at its default.
  EXPECT_EQ(core<Usage>("[1,2,3,[4]]"),
            R"({"completion_tokens":2,"prompt_tokens":1,"prompt_tokens_details":{"audio_tokens":0,"cached_tokens":4},"total_tokens":3})");
}

TEST(JsonRecord, CoreDefaultsAndNulls) {
  EXPECT_EQ(text<Usage>("{}"), "missing field `prompt_tokens` at line 1 column 2");
  EXPECT_EQ(core<Usage>("{}"), R"({"completion_tokens":0,"prompt_tokens":0,"total_tokens":0})");
  // A default replaces an absent key, not a null one: the counter is present here, so null is a
  // type failure, placed at the last letter of `null` in column 21.
  EXPECT_EQ(core<Usage>(R"({"prompt_tokens":null})"), "invalid type: null, expected u64 at line 1 column 21");
  // An empty object makes the optional details present, with zeros inside. Leaving the key out
  // would drop them from the output.
  EXPECT_EQ(valued<Usage>(R"({"prompt_tokens":5,"prompt_tokens_details":{}})"),
            R"({"completion_tokens":0,"prompt_tokens":5,"prompt_tokens_details":{"audio_tokens":0,"cached_tokens":0},"total_tokens":0})");
  // For an optional field null means absent, even in the class family, so nothing is written back
  // for it.
  EXPECT_EQ(text<Usage>(R"({"prompt_tokens":1,"completion_tokens":2,"total_tokens":3,"prompt_tokens_details":null})"),
            R"({"completion_tokens":2,"prompt_tokens":1,"total_tokens":3})");
  // Defaults come from the declaration, not from the member initialisers.
  EXPECT_EQ(text<Holder>("{}"), R"({"counts":{},"level":7,"limits":{},"parts":[]})");
  // Repeated keys in a map are no error, unlike repeated record fields: the later `b` wins. The
  // values are floating point, so 3 comes back as `3.0`.
  EXPECT_EQ(text<Holder>(R"({"limits":{"b":1,"a":2.5,"b":3}})"), R"({"counts":{},"level":7,"limits":{"a":2.5,"b":3.0},"parts":[]})");
}

struct ScalarCase {
  std::string input;
  std::string error;  // the text road's result; the tree roads give a failure without position
};

// Derives the expectation for the two tree roads from the text road's string, so each case states
// its result once. This works because the scalar and container types used here give the same
// answer in both families.
template <class T>
void check_scalars(const std::vector<ScalarCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(text<T>(c.input), c.error) << c.input;
    std::string tree = c.error;
    if (c.error.starts_with("invalid type") || c.error.starts_with("invalid value")) {
      tree = c.error.substr(0, c.error.find(" at line "));
    } else if (c.error.find(" at line ") != std::string::npos) {
      tree = "malformed: " + c.error;
    }
    EXPECT_EQ(buffered<T>(c.input), tree) << c.input;
    EXPECT_EQ(valued<T>(c.input), tree) << c.input;
  }
}

TEST(JsonRecord, IntegerEdges) {
  // An integer that is out of range is an invalid value, but anything written as a floating point
  // number is an invalid type, even `1.0`; `-0` counts as floating point too. Scalars are reported
  // at their last character, so `  null` gives column 6. Lists and objects are reported before
  // their opening bracket, so `  [1, 2]` gives column 2 and `{"a":1}` column 0.
  check_scalars<std::uint32_t>({
      {"4294967295", "4294967295"},
      {"0", "0"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {"-0", "invalid type: floating point `-0.0`, expected u32 at line 1 column 2"},
      {"1.0", "invalid type: floating point `1.0`, expected u32 at line 1 column 3"},
      {"1.5", "invalid type: floating point `1.5`, expected u32 at line 1 column 3"},
      {"1e2", "invalid type: floating point `100.0`, expected u32 at line 1 column 3"},
      {"1e16", "invalid type: floating point `1e16`, expected u32 at line 1 column 4"},
      {"  null", "invalid type: null, expected u32 at line 1 column 6"},
      {"  \"abc\"", "invalid type: string \"abc\", expected u32 at line 1 column 7"},
      {"  1.5e3", "invalid type: floating point `1500.0`, expected u32 at line 1 column 7"},
      {"  [1, 2]", "invalid type: sequence, expected u32 at line 1 column 2"},
      {"{\"a\":1}", "invalid type: map, expected u32 at line 1 column 0"},
      {"true", "invalid type: boolean `true`, expected u32 at line 1 column 4"},
      {"\"e\\u0301\"", "invalid type: string \"e\\u{301}\", expected u32 at line 1 column 9"},
  });
  // 18446744073709551615 is the largest unsigned 64-bit integer. One more no longer fits an
  // integer and is read as floating point, so the failure changes from a wrong value to a wrong
  // type.
  check_scalars<std::uint64_t>({
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20"},
      {"-5", "invalid value: integer `-5`, expected u64 at line 1 column 2"},
  });
  // The two ends fail differently. One above the maximum still fits an unsigned 64-bit integer and
  // is an invalid value; one below the minimum fits no integer and turns into floating point.
  check_scalars<std::int64_t>({
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {"-9223372036854775809", "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 20"},
  });
  // Integers are accepted and come back with a fraction part. A number too small to represent
  // becomes zero without an error.
  check_scalars<double>({
      {"1", "1.0"},
      {"-1", "-1.0"},
      {"1e-400", "0.0"},
      {"\"x\"", "invalid type: string \"x\", expected f64 at line 1 column 3"},
  });
  // Numbers don't convert to booleans. The cut-off `tru` is the case that takes the malformed
  // branch of check_scalars.
  check_scalars<bool>({
      {"false", "false"},
      {"1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
  });
  check_scalars<std::string>({
      {"5", "invalid type: integer `5`, expected a string at line 1 column 1"},
      {"[]", "invalid type: sequence, expected a string at line 1 column 0"},
  });
  // A bad element is reported at its own last character, column 6 for the `-2`, not at the list.
  check_scalars<std::vector<std::uint32_t>>({
      {"[1, 2]", "[1,2]"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {"[1, -2]", "invalid value: integer `-2`, expected u32 at line 1 column 6"},
  });
  // The tree roads must accept the repeated key as well, with the last value winning, or the
  // shared expectation would not hold.
  check_scalars<std::map<std::string, std::uint32_t>>({
      {R"({"b":1,"a":2,"b":3})", R"({"a":2,"b":3})"},
      {"[]", "invalid type: sequence, expected a map at line 1 column 0"},
  });
}

TEST(JsonRecord, UnitEnumsByRoad) {
  // A variant may be a plain string or an object with one key whose value is null. Only the
  // buffered road also takes `{}` in place of that null. With a second key, the text road stops
  // after the first value, at column 11, while the tree roads report that the map doesn't have a
  // single key.
  check_roads<ImageDetail>({
      {"\"low\"", "\"low\"", "\"low\"", "\"low\""},
      {R"({"high":null})", "\"high\"", "\"high\"", "\"high\""},
      {"\"Low\"", "unknown variant `Low`, expected one of `low`, `high`, `auto` at line 1 column 5",
       "unknown variant `Low`, expected one of `low`, `high`, `auto`",
       "unknown variant `Low`, expected one of `low`, `high`, `auto`"},
      {R"({"low":1})", "invalid type: integer `1`, expected unit at line 1 column 8",
       "invalid type: integer `1`, expected unit", "invalid type: integer `1`, expected unit"},
      {R"({"low":{}})", "invalid type: map, expected unit at line 1 column 7", "\"low\"",
       "invalid type: map, expected unit"},
      {R"({"low":null,"x":1})", "expected value at line 1 column 11", "invalid value: map, expected map with a single key",
       "invalid value: map, expected map with a single key"},
      {"{}", "expected value at line 1 column 2", "invalid value: map, expected map with a single key",
       "invalid value: map, expected map with a single key"},
      {"5", "expected value at line 1 column 1", "invalid type: integer `5`, expected string or map",
       "invalid type: integer `5`, expected string or map"},
      {"[\"low\"]", "expected value at line 1 column 1", "invalid type: sequence, expected string or map",
       "invalid type: sequence, expected string or map"},
      {R"({"lox":null})", "unknown variant `lox`, expected one of `low`, `high`, `auto` at line 1 column 6",
       "unknown variant `lox`, expected one of `low`, `high`, `auto`",
       "unknown variant `lox`, expected one of `low`, `high`, `auto`"},
  });
  // A catch-all variant serves the core family only.
  EXPECT_EQ(text<FinishReason>("\"eos\""), "unknown variant `eos`, expected one of `stop`, `length`, `other` at line 1 column 5");
  // The same input succeeds here because the core family maps names it doesn't know to the
  // catch-all variant.
  EXPECT_EQ(core<FinishReason>("\"eos\""), "\"other\"");
  // Known names are matched before the catch-all applies, in the object form too.
  EXPECT_EQ(core<FinishReason>(R"({"length":null})"), "\"length\"");
  // Matching is case-sensitive, so `Stop` is not `stop` but an unknown name.
  EXPECT_EQ(valued<FinishReason>("\"Stop\""), "\"other\"");
  // The catch-all forgives unknown names, not a wrong payload: a known name with 0 instead of null
  // still fails.
  EXPECT_EQ(core<FinishReason>(R"({"length":0})"), "invalid type: integer `0`, expected unit at line 1 column 11");
  EXPECT_EQ(text<AuthType>("\"x-api-key\""),
            "unknown variant `x-api-key`, expected one of `bearer`, `api-key`, `none`, `unknown` at line 1 column 11");
  // An alternative spelling is accepted in the core family and encoded under the main name, so the
  // input text is not preserved.
  EXPECT_EQ(core<AuthType>("\"x-api-key\""), "\"api-key\"");
  // Alternative names work as the key of the object form as well.
  EXPECT_EQ(valued<AuthType>(R"({"header":null})"), "\"api-key\"");
  EXPECT_EQ(valued<AuthType>("\"oauth\""), "\"unknown\"");
  // The class family accepts the catch-all's own name when it is spelled out; it just doesn't map
  // other names to it.
  EXPECT_EQ(text<AuthType>("\"unknown\""), "\"unknown\"");
  // With one variant the message names it directly, without `one of`.
  EXPECT_EQ(text<ToolType>("\"Function\""), "unknown variant `Function`, expected `function` at line 1 column 10");
}

// In an object the tag may stand anywhere, so a body that comes before it has to be held until the
// variant is known. In an array the tag is the first element and is not counted: `["text"]` fails
// with length 0 and `["text","hi","x"]` with length 2.
TEST(JsonRecord, InternallyTaggedUnion) {
  // At the top of the text, failures of the tag carry the reader's position;
  // failures of the buffered body carry none.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"type":"text","text":"hi"})", R"({"text":"hi","type":"text"})"},
      {R"({"text":"hi","type":"text"})", R"({"text":"hi","type":"text"})"},
      {R"({"type":"text","text":"hi","cache_control":{}})", R"({"text":"hi","type":"text"})"},
      {R"(["text","hi"])", R"({"text":"hi","type":"text"})"},
      {R"({"type":"text"})", "missing field `text`"},
      {R"({"type":"text","text":"a","text":"b"})", "duplicate field `text`"},
      {R"({"text":"hi"})", "missing field `type` at line 1 column 13"},
      {R"({"type":"text","type":"text"})", "duplicate field `type` at line 1 column 21"},
      {R"({"type":"texx","text":"hi"})",
       "unknown variant `texx`, expected one of `text`, `image_url`, `document` at line 1 column 14"},
      {R"({"type":0,"text":"hi"})", "invalid type: integer `0`, expected variant identifier at line 1 column 9"},
      {"[]", "missing field `type` at line 1 column 2"},
      {R"(["text"])", "invalid length 0, expected struct variant ContentPart::Text with 1 element"},
      {R"(["text","hi","x"])", "invalid length 2, expected 1 element in sequence"},
      {R"("text")", "invalid type: string \"text\", expected internally tagged enum ContentPart at line 1 column 6"},
      {"null", "invalid type: null, expected internally tagged enum ContentPart at line 1 column 4"},
      {R"({"type":"image_url","image_url":{"url":"u","z":1}})", "unknown field `z`, expected `url` or `detail`"},
      {R"({"type":"image_url","image_url":["u"]})", R"({"image_url":{"url":"u"},"type":"image_url"})"},
      {R"({"type":"image_url","image_url":["u","low",1]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"image_url","image_url":{"url":"u","detail":"LOW"}})",
       "unknown variant `LOW`, expected one of `low`, `high`, `auto`"},
      {R"({"type":"document","document":{"data":"d"}})", "missing field `media_type`"},
      {R"({"type":"image_url","image_url":5})", "invalid type: integer `5`, expected struct ImageUrl"},
      {R"({"type":"text","text":"a)", "EOF while parsing a string at line 1 column 24"},
  };
  // The bodies follow the rules of the buffered road although the input is text: `["u"]` is enough
  // for an image_url body and the unknown key `z` is rejected, whereas ImageUrl read directly from
  // text does the opposite in both cases.
  for (const auto& [input, expected] : cases) EXPECT_EQ(text<ContentPart>(input), expected) << input;

  // Nested in a buffer, a tag may be the variant's position number.
  EXPECT_EQ(buffered<ContentPart>(R"({"type":0,"text":"hi"})"), R"({"text":"hi","type":"text"})");
  // There are three variants, so 0 to 2 are valid positions and 3 is the first one out of range.
  EXPECT_EQ(buffered<ContentPart>(R"({"type":3})"), "invalid value: integer `3`, expected variant index 0 <= i < 3");
  // A negative number is not treated as a position at all, so it is a wrong type and not a wrong
  // value.
  EXPECT_EQ(buffered<ContentPart>(R"({"type":-1})"), "invalid type: integer `-1`, expected variant identifier");
  EXPECT_EQ(buffered<ContentPart>(R"({"type":true})"), "invalid type: boolean `true`, expected variant identifier");
  EXPECT_EQ(buffered<ContentPart>(R"({"type":"text","type":"text"})"), "duplicate field `type`");
  // Position 1 selects image_url; the element after it is the body's one field, itself given in
  // array form.
  EXPECT_EQ(buffered<ContentPart>(R"([1,["u"]])"), R"({"image_url":{"url":"u"},"type":"image_url"})");
  EXPECT_EQ(buffered<ContentPart>(R"([1])"), "invalid length 0, expected struct variant ContentPart::ImageUrl with 1 element");
  // Position numbers belong to the buffered road. From a parsed value the tag has to be a name.
  EXPECT_EQ(valued<ContentPart>(R"({"type":0,"text":"hi"})"), "invalid type: integer `0`, expected variant identifier");
  EXPECT_EQ(valued<ContentPart>(R"({"text":"hi","type":"text"})"), R"({"text":"hi","type":"text"})");
  EXPECT_EQ(valued<ContentPart>(R"(["text","hi"])"), R"({"text":"hi","type":"text"})");
  EXPECT_EQ(valued<ContentPart>(R"({"type":"text"})"), "missing field `text`");
  EXPECT_EQ(valued<ContentPart>("5"), "invalid type: integer `5`, expected internally tagged enum ContentPart");
  // The unknown-key rule of a body applies wherever the body was buffered.
  EXPECT_EQ(valued<ContentPart>(R"({"type":"image_url","image_url":{"url":"u","z":1}})"),
            "unknown field `z`, expected `url` or `detail`");
  // Own decoding of the same record ignores the key.
  EXPECT_EQ(text<ImageUrl>(R"({"url":"u","z":1})"), R"({"url":"u"})");
}

TEST(JsonRecord, DataLessVariantsSkipWhatFollowsTheTag) {
  // The text variant has no body, so `json_schema` is ignored whatever its type; the same value
  // would matter if the tag were `json_schema`.
  EXPECT_EQ(text<ResponseFormat>(R"({"type":"text","json_schema":5})"), R"({"type":"text"})");
  // Surplus elements are ignored too, where a variant with fields reports an invalid length.
  EXPECT_EQ(text<ResponseFormat>(R"(["text",1,2])"), R"({"type":"text"})");
  // The body comes before the tag and still has to reach the right variant.
  EXPECT_EQ(text<ResponseFormat>(R"({"json_schema":{"name":"out","schema":{}},"type":"json_schema"})"),
            R"({"json_schema":{"name":"out","schema":{}},"type":"json_schema"})");
  EXPECT_EQ(text<ResponseFormat>(R"({"type":"json_schema","json_schema":{"name":"out","schema":null,"x":1}})"),
            "unknown field `x`, expected one of `name`, `description`, `schema`, `strict`");
  EXPECT_EQ(text<ResponseFormat>(R"({"type":"json_schema","json_schema":{"name":"out"}})"), "missing field `schema`");
  EXPECT_EQ(text<ResponseFormat>(R"(["json_schema"])"),
            "invalid length 0, expected struct variant ResponseFormat::JsonSchema with 1 element");
  // Even a variant without data can't be written as a bare string, because the tag needs an object
  // or array to stand in. Plain enums differ in this.
  EXPECT_EQ(text<ResponseFormat>("\"json_object\""),
            "invalid type: string \"json_object\", expected internally tagged enum ResponseFormat at line 1 column 13");
  EXPECT_EQ(valued<ResponseFormat>(R"({"type":"json_object","x":[1]})"), R"({"type":"json_object"})");
}

// Here each role selects a whole record as the body. An unknown key beside the role, such as
// `extra`, is ignored. For `tool_calls` an empty list stays present and is written back, while
// null means absent. In `["function","x"]` the role is taken off first, so the body has length 1
// of 2.
TEST(JsonRecord, RoleTaggedMessageWithRecordBodies) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"content":"x","role":"system"})", R"({"content":"x","role":"system"})"},
      {R"(["user","hi"])", R"({"content":"hi","role":"user"})"},
      {R"({"role":"user","content":[{"type":"text","text":"a"}],"extra":[1,2]})",
       R"({"content":[{"text":"a","type":"text"}],"role":"user"})"},
      {R"({"role":"assistant"})", R"({"role":"assistant"})"},
      {R"({"role":"assistant","tool_calls":[]})", R"({"role":"assistant","tool_calls":[]})"},
      {R"({"role":"assistant","tool_calls":null})", R"({"role":"assistant"})"},
      {R"({"role":"assistant","tool_calls":[{"id":"c","type":{"function":{}},"function":["f","{}"]}]})",
       R"({"role":"assistant","tool_calls":[{"function":{"arguments":"{}","name":"f"},"id":"c","type":"function"}]})"},
      {R"({"role":"assistant","tool_calls":[{"id":"c","type":"Function","function":["f","{}"]}]})",
       "unknown variant `Function`, expected `function`"},
      {R"({"role":"assistant","tool_calls":[{"id":"c","type":{"function":1},"function":["f","{}"]}]})",
       "invalid type: integer `1`, expected unit"},
      {R"({"role":"assistant","tool_calls":[["c","function"]]})",
       "invalid length 2, expected struct ToolCall with 3 elements"},
      {R"({"role":"assistant","tool_calls":{}})", "invalid type: map, expected a sequence"},
      {R"({"role":"system"})", "missing field `content`"},
      {R"({"role":"function","content":"x"})", "missing field `name`"},
      {R"(["function","x"])", "invalid length 1, expected struct FunctionMessage with 2 elements"},
      {R"(["system","x",null,1])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"role":"user","content":"hi","role":"user"})", "duplicate field `role` at line 1 column 36"},
      {R"({"content":"hi"})", "missing field `role` at line 1 column 16"},
      {R"({"role":"admin","content":"x"})",
       "unknown variant `admin`, expected one of `system`, `user`, `assistant`, `function` at line 1 column 15"},
      {R"({"role":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"({"role":"user","content":[{"type":"text"}]})", "data did not match any variant of untagged enum UserContent"},
      {"\"user\"", "invalid type: string \"user\", expected internally tagged enum Message at line 1 column 6"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(text<Message>(input), expected) << input;
  // From a parsed value the owned body still takes {} as a unit value.
  EXPECT_EQ(valued<Message>(R"({"role":"assistant","tool_calls":[{"id":"c","type":{"function":{}},"function":["f",""]}]})"),
            R"({"role":"assistant","tool_calls":[{"function":{"arguments":"","name":"f"},"id":"c","type":"function"}]})");
}

// A union without a tag matches whichever variant the value fits. If none does, the reason from
// inside a variant is replaced by one general message without a position, so a list with a broken
// part reads the same as `5`.
TEST(JsonRecord, UntaggedUnions) {
  const std::pair<std::string, std::string> user_content[] = {
      {"\"hello\"", "\"hello\""},
      {"[]", "[]"},
      {R"([{"type":0,"text":"hi"}])", R"([{"text":"hi","type":"text"}])"},
      {"null", "data did not match any variant of untagged enum UserContent"},
      {"5", "data did not match any variant of untagged enum UserContent"},
      {"{}", "data did not match any variant of untagged enum UserContent"},
      {R"([{"type":"text"}])", "data did not match any variant of untagged enum UserContent"},
      {R"([{"type":"image_url","image_url":{"url":"u","z":1}}])",
       "data did not match any variant of untagged enum UserContent"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
  };
  // A syntax error is not hidden behind the general message: `[1,` still reports the end of the
  // text at column 3.
  for (const auto& [input, expected] : user_content) EXPECT_EQ(text<UserContent>(input), expected) << input;

  // Unit values are strict inside this union: `{"required":{}}` matches nothing, although the
  // buffered road accepts `{}` as a unit for ImageDetail.
  const std::pair<std::string, std::string> tool_choice[] = {
      {"\"auto\"", "\"auto\""},
      {R"({"none":null})", "\"none\""},
      {R"({"required":{}})", "data did not match any variant of untagged enum ToolChoice"},
      {R"({"type":"function","function":{"name":"f"},"extra":1})", R"({"function":{"name":"f"},"type":"function"})"},
      {R"(["function",["f"]])", R"({"function":{"name":"f"},"type":"function"})"},
      {R"({"type":{"function":{}},"function":["f"]})", "data did not match any variant of untagged enum ToolChoice"},
      {"\"AUTO\"", "data did not match any variant of untagged enum ToolChoice"},
      {R"({"type":"function"})", "data did not match any variant of untagged enum ToolChoice"},
  };
  // The general failure has no position, so one expected string serves both the text road and the
  // value road.
  for (const auto& [input, expected] : tool_choice) {
    EXPECT_EQ(text<ToolChoice>(input), expected) << input;
    EXPECT_EQ(valued<ToolChoice>(input), expected) << input;
  }
}

TEST(JsonRecord, ExternallyTaggedEnum) {
  // A variant without data is a string or a one-key object holding null, while ApiKey carries a
  // string and needs the object form. A bare `"ApiKey"` therefore fails, and with no position even
  // on the text road, since the mismatch is not tied to a token.
  check_roads<AuthHeaderFormat>({
      {"\"Bearer\"", "\"Bearer\"", "\"Bearer\"", "\"Bearer\""},
      {R"({"ApiKey":"x-key"})", R"({"ApiKey":"x-key"})", R"({"ApiKey":"x-key"})", R"({"ApiKey":"x-key"})"},
      {R"({"None":null})", "\"None\"", "\"None\"", "\"None\""},
      {"\"ApiKey\"", "invalid type: unit variant, expected newtype variant",
       "invalid type: unit variant, expected newtype variant", "invalid type: unit variant, expected newtype variant"},
      {R"({"Bearer":5})", "invalid type: integer `5`, expected unit at line 1 column 11",
       "invalid type: integer `5`, expected unit", "invalid type: integer `5`, expected unit"},
      {R"({"ApiKey":5})", "invalid type: integer `5`, expected a string at line 1 column 11",
       "invalid type: integer `5`, expected a string", "invalid type: integer `5`, expected a string"},
      {"\"Basic\"", "unknown variant `Basic`, expected one of `Bearer`, `ApiKey`, `None` at line 1 column 7",
       "unknown variant `Basic`, expected one of `Bearer`, `ApiKey`, `None`",
       "unknown variant `Basic`, expected one of `Bearer`, `ApiKey`, `None`"},
      {R"({"ApiKey":"a","x":1})", "expected value at line 1 column 13",
       "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
  });
  // Inside a record read from text, the position-less failure takes the
  // position where the record stopped.
  EXPECT_EQ(text<Holder>(R"({"auth":"ApiKey"})"),
            "invalid type: unit variant, expected newtype variant at line 1 column 17");
}

TEST(JsonRecord, BufferedFailuresTakeThePositionOfTheEnclosingTextRecord) {
  // After the union's value the closing step runs first: a closing bracket is
  // consumed, a comma and the blanks after it are consumed too in a list.
  EXPECT_EQ(text<Holder>(R"({"parts":[{"type":"text"}]})"), "missing field `text` at line 1 column 26");
  // The first part ends at column 25, the comma is column 26 and the blank after it column 27,
  // which is the position reported.
  EXPECT_EQ(text<Holder>(R"({"parts":[{"type":"text"}, {"type":"text","text":"x"}]})"),
            "missing field `text` at line 1 column 27");
  // The inner object closes at column 23 and the record's own brace at column 24 is consumed
  // before the position is taken.
  EXPECT_EQ(text<Holder>(R"({"part":{"type":"text"}})"), "missing field `text` at line 1 column 24");
  // Within a record the step goes past the blank at column 24 but leaves the comma at column 25,
  // unlike the step within a list.
  EXPECT_EQ(text<Holder>(R"({"part":{"type":"text"} , "level":1})"), "missing field `text` at line 1 column 24");
  // The blanks before the closing bracket include a line break, so the failure lands on the
  // bracket's line and not on the message's line.
  EXPECT_EQ(text<Holder>("{\"messages\":[\n  {\"role\":\"system\"}\n]}"), "missing field `content` at line 3 column 1");
  // The same rule holds for a list at the top of the text: the element ends at column 16 and the
  // closing bracket is column 17.
  EXPECT_EQ(text<std::vector<ContentPart>>(R"([{"type":"text"}])"), "missing field `text` at line 1 column 17");
  // Tag failures keep their own position.
  EXPECT_EQ(text<Holder>(R"({"part":{"type":"x"}})"),
            "unknown variant `x`, expected one of `text`, `image_url`, `document` at line 1 column 19");
}

TEST(JsonRecord, UnknownKeysRejectedOrSkipped) {
  // This record refuses unknown keys on all three roads. The text road reports the closing quote
  // of the key, column 12, before looking at its value.
  check_roads<Strict>({
      {R"({"a":"x","b":[1,{"c":2}]})", "unknown field `b`, expected `a` at line 1 column 12", "unknown field `b`, expected `a`",
       "unknown field `b`, expected `a`"},
  });
  // Skipped values are checked for syntax but have no depth limit.
  std::string deep = R"({"url":"x","deep":)" + std::string(1000, '[') + std::string(1000, ']') + "}";
  EXPECT_EQ(text<ImageUrl>(deep), R"({"url":"x"})");
  std::string very_deep = R"({"url":"x","deep":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}";
  // Two million brackets under an unknown key must be passed over without running into the limit
  // that applies to decoded JSON.
  EXPECT_EQ(text<ImageUrl>(very_deep), R"({"url":"x"})");
  // A union buffers its whole value before it knows the key is unknown, so
  // there the limit holds.
  EXPECT_EQ(text<ContentPart>(R"({"type":"text","text":"a","deep":[)" + std::string(126, '[') + std::string(127, ']') + "}"),
            "recursion limit exceeded at line 1 column 160");
  // Skipped values are not converted, so a number too large for floating point and a lone
  // surrogate pass here.
  EXPECT_EQ(text<ImageUrl>(R"({"url":"x","n":1e400,"s":"\ud800"})"), R"({"url":"x"})");
  // Syntax still counts in a skipped value: the bracket after the trailing comma, at column 21, is
  // where a value was expected.
  EXPECT_EQ(text<ImageUrl>(R"({"url":"x","bad":[1,]})"), "expected value at line 1 column 21");
}

TEST(JsonRecord, DepthLimitCountsTheRecordAndItsFreeJson) {
  // The record's own object is level 1; 126 more levels of free JSON decode.
  auto with_depth = [](int levels) {
    // The prefix `{"extra":` is nine characters long, so the bracket that opens list number n
    // stands at column 9 + n.
    return R"({"extra":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  // Comparing the first nine characters is enough to tell success from failure, as a failure would
  // begin with its message, and it avoids spelling out 126 nested lists.
  EXPECT_EQ(text<Holder>(with_depth(126)).substr(0, 9), R"({"counts")");
  // The record is level 1, so the 127th list is level 128 and one too many; it opens at column 9 +
  // 127 = 136.
  EXPECT_EQ(text<Holder>(with_depth(127)), "recursion limit exceeded at line 1 column 136");
  // The same depth under a key that the record doesn't know is skipped, not decoded, so the limit
  // does not apply.
  EXPECT_EQ(text<Holder>(R"({"unknown":)" + std::string(127, '[') + std::string(127, ']') + "}").substr(0, 9),
            R"({"counts")");
}

// Free JSON is stored in compact form and not as typed: keys are sorted, `1.50` becomes `1.5` and
// `1e2` becomes `100.0`. A JSON string is stored as its content, so its inner quotes are not
// escaped a second time.
TEST(JsonRecord, FreeJsonKeptAsText) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"name":"f","parameters":{"b": 1, "a": [1.50, 2]}})", R"({"name":"f","parameters":"{\"a\":[1.5,2],\"b\":1}"})"},
      {R"({"name":"f","parameters":"{\"b\":1}"})", R"({"name":"f","parameters":"{\"b\":1}"})"},
      {R"({"name":"f","parameters":null})", R"({"name":"f"})"},
      {R"({"name":"f"})", R"({"name":"f"})"},
      {R"({"name":"f","parameters":1e2})", R"({"name":"f","parameters":"100.0"})"},
      {R"({"name":"f","parameters":nul})", "expected ident at line 1 column 29"},
      {R"({"name":"f","parameters":nu)", "EOF while parsing a value at line 1 column 27"},
  };
  for (const auto& [input, expected] : cases) {
    // The text helper is of no use here, because encoding turns the stored text back into JSON and
    // would hide what the field holds.
    auto r = json::decode_text<FunctionDefinition>(input);
    std::string got;
    if (r) {
      json::Value v;
      v["name"] = r->name;
      // The key is added when the field is present, so a null or missing input shows up as an
      // absent key in the result.
      if (r->parameters) v["parameters"] = *r->parameters;
      got = json::to_string(v);
    } else {
      got = r.error().to_string();
    }
    EXPECT_EQ(got, expected) << input;
  }
  EXPECT_EQ(json::decode_text<JsonSchemaText>(R"({"name":"out"})")->schema, "");
  // For this type null is kept as text, whereas a null `parameters` above counts as absent.
  EXPECT_EQ(json::decode_text<JsonSchemaText>(R"({"name":"out","schema":null})")->schema, "null");
  // The escape is resolved on the way in, so the stored text holds the two UTF-8 bytes of the
  // character, and the keys are sorted.
  EXPECT_EQ(json::decode_text<JsonSchemaText>(R"({"name":"out","schema":{"b":[],"a":"\u00e9"}})")->schema,
            "{\"a\":\"\xC3\xA9\",\"b\":[]}");
  // The value road must store the same compact, sorted form as the text road.
  EXPECT_EQ(json::decode_value<JsonSchemaText>(*json::parse(R"({"name":"out","schema":{"b":1,"a":2}})"))->schema,
            R"({"a":2,"b":1})");
  // Encoding gives the text back as JSON where it parses.
  EXPECT_EQ(text<FunctionDefinition>(R"({"name":"f","parameters":{"type":"object"}})"),
            R"({"name":"f","parameters":{"type":"object"}})");
}

TEST(JsonRecord, WholeTexts) {
  // The record ends at column 11; the blank is passed and the leftover `x` is reported at column
  // 13.
  EXPECT_EQ(text<ImageUrl>(R"({"url":"x"} x)"), "trailing characters at line 1 column 13");
  EXPECT_EQ(text<ImageUrl>("{\"url\":\"x\"} \n\t\r "), R"({"url":"x"})");
  // Column 0 means that nothing has been consumed yet.
  EXPECT_EQ(text<ImageUrl>(""), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(text<ImageUrl>(R"({"url":"x",})"), "trailing comma at line 1 column 12");
  EXPECT_EQ(text<ImageUrl>(R"({"url" "x"})"), "expected `:` at line 1 column 8");
  EXPECT_EQ(text<Usage>("{\n  \"prompt_tokens\": 1,\n  \"completion_tokens\": \"\xC3\xA9\xC3\xA9\xC3\xA9\"\n}"),
            "invalid type: string \"\xC3\xA9\xC3\xA9\xC3\xA9\", expected u64 at line 3 column 31");
}

TEST(JsonRecord, EncodingWritesRequiredAndPresentFields) {
  AssistantMessage m;
  m.content = "hi";
  // emplace() makes the optional list present and returns it, so the call can be added in the same
  // statement.
  m.tool_calls.emplace().push_back(ToolCall{"c1", ToolType::Function, FunctionCall{"f", "{}"}});
  EXPECT_EQ(json::to_string(json::encode(Message(m))),
            R"({"content":"hi","role":"assistant","tool_calls":[{"function":{"arguments":"{}","name":"f"},"id":"c1","type":"function"}]})");
  // A variant without data encodes to an object that holds just the tag.
  EXPECT_EQ(json::to_string(json::encode(ResponseFormat(FormatText{}))), R"({"type":"text"})");
  FormatJsonSchema js;
  js.json_schema.name = "out";
  // The schema is a free JSON value here, not text, so it is written as a nested object. The
  // description is left unset and must not show up in the output.
  js.json_schema.schema = *json::parse(R"({"type":"object"})");
  js.json_schema.strict = true;
  EXPECT_EQ(json::to_string(json::encode(ResponseFormat(js))),
            R"({"json_schema":{"name":"out","schema":{"type":"object"},"strict":true},"type":"json_schema"})");
  EXPECT_EQ(json::to_string(json::encode(AuthHeaderFormat(std::string("x-key")))), R"({"ApiKey":"x-key"})");
  // The payload-free variant is written in the short string form, not as `{"None":null}`, although
  // decoding accepts both.
  EXPECT_EQ(json::to_string(json::encode(AuthHeaderFormat(NoAuth{}))), "\"None\"");
  // An empty list has no element to identify the variant, yet it must be written as a list and not
  // dropped.
  EXPECT_EQ(json::to_string(json::encode(UserContent(std::vector<ContentPart>{}))), "[]");
  // The limits must be written without loss of digits, which a detour through floating point would
  // cause for the 64-bit values. The smallest signed value is built by subtraction because
  // 9223372036854775808 does not fit a signed 64-bit literal, and the minus sign would apply only
  // afterwards.
  Numbers n{4294967295u, 18446744073709551615ull, -9223372036854775807 - 1, 1e16, true};
  EXPECT_EQ(json::to_string(json::encode(n)),
            R"({"f64":1e16,"flag":true,"i64":-9223372036854775808,"u32":4294967295,"u64":18446744073709551615})");
}

}  // namespace
}  // namespace drova::pilot
