/*
 * Pins how response requests and response objects move between two forms: class records, which
 * hold free-form JSON as text, and core records, which hold it as parsed values. Requests are
 * decoded as class records, turned into core records and then written as the body to send.
 * Responses go the other way: a parsed value becomes a core record, and class_record renders it
 * with its free-form parts as text. Decoders taking a Reader give the class form and report
 * positions; those taking a Value report none. Many expected texts differ only because of this
 * split.
 */
#include "core/model/responses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/core/model/service_roads.h"

namespace drova::model {
namespace {

using testing::check_roads;
using testing::class_road;
using testing::core_road;

// What the creation call sends for a class request decoded from `text`, or
// the failure text of decoding or writing it.
std::string sent_body(std::string_view text) {
  // After this step input, metadata and each tool's config are still text, so a config that cannot
  // be sent is not noticed yet.
  auto request = json::decode_text<ClassCreateResponseRequest>(text);
  if (!request) return request.error().to_string();
  // core_record parses the text into values, and the serializer then merges each config into its
  // tool. The serializer can therefore still fail after a successful decode, and its message is
  // returned in place of a body.
  auto body = serialize_create_response_request(core_record(*request));
  return body ? json::to_string(*body) : body.error().to_string();
}

TEST(CreateResponseRequest, InputAndMetadataTextBecomeValuesWhenSent) {
  struct Case {
    std::string request;
    std::string body;
  };
  // Text that is not JSON ends up as null, but the effect depends on the member: input is still
  // sent as null, metadata disappears from the body, and a config adds no members. A config
  // holding the text s is dropped this way, while one holding "s" with its quotes parses to a
  // string and fails, since only an object can be merged. If the config has a type of its own, the
  // tool's type wins: {"type":"other","k":1} under type t is sent as {"k":1,"type":"t"}.
  for (const auto& c : std::vector<Case>{
           // An absent input is the empty text, sent as null; absent optionals are left out.
           {R"({"model":"m"})", R"({"input":null,"model":"m"})"},
           {R"({"model":"","input":null})", R"({"input":null,"model":""})"},
           // A JSON string's content is taken as JSON text.
           {R"({"model":"m","input":"hello"})", R"({"input":null,"model":"m"})"},
           {R"({"model":"m","input":" [1, {\"b\":2,\"a\":1}] "})", R"({"input":[1,{"a":1,"b":2}],"model":"m"})"},
           {R"({"model":"m","input":[{"role":"user","content":"hi"}]})",
            R"({"input":[{"content":"hi","role":"user"}],"model":"m"})"},
           {R"({"model":"m","metadata":"not json"})", R"({"input":null,"model":"m"})"},
           {R"({"model":"m","metadata":{"k":"v"},"instructions":"be brief","temperature":0.5,"max_output_tokens":64})",
            R"({"input":null,"instructions":"be brief","max_output_tokens":64,"metadata":{"k":"v"},"model":"m","temperature":0.5})"},
           // Tools: "type" beside the members of the configuration.
           {R"({"model":"m","tools":[]})", R"({"input":null,"model":"m","tools":[]})"},
           {R"({"model":"m","tools":[{"type":"web_search","config":{"name":"x"}},{"type":"code"},{"type":"t","config":null}]})",
            R"({"input":null,"model":"m","tools":[{"name":"x","type":"web_search"},{"type":"code"},{"type":"t"}]})"},
           {R"({"model":"m","tools":[{"type":"t","config":{"type":"other","k":1}}]})",
            R"({"input":null,"model":"m","tools":[{"k":1,"type":"t"}]})"},
           {R"({"model":"m","tools":[{"type":"t","config":[1]}]})", "can only flatten structs and maps (got a sequence)"},
           {R"({"model":"m","tools":[{"type":"t","config":"\"s\""}]})", "can only flatten structs and maps (got a string)"},
           // Text that does not parse becomes null and adds nothing.
           {R"({"model":"m","tools":[{"type":"t","config":"s"}]})", R"({"input":null,"model":"m","tools":[{"type":"t"}]})"},
           // Settings written beside "type" in the class form do not reach the config.
           {R"({"model":"m","tools":[{"type":"t","name":"x"}]})", R"({"input":null,"model":"m","tools":[{"type":"t"}]})"},
       }) {
    EXPECT_EQ(sent_body(c.request), c.body) << c.request;
  }
}

TEST(CreateResponseRequest, ClassDecoding) {
  const auto decode = [](json::Reader& r) { return deserialize_create_response_request(r); };
  // The length in the message is the position of the first slot that could not be filled, not the
  // number of items given. One item arrived, the second slot, input, falls back to empty text, and
  // the third has no fallback, hence 2.
  EXPECT_EQ(class_road(R"(["m"])", decode),
            "invalid length 2, expected struct CreateResponseRequest with 7 elements at line 1 column 5");
  // Six items are enough for seven fields because the last slot may be missing; the nulls before
  // it keep the other positions filled.
  EXPECT_EQ(class_road(R"(["m",null,null,null,null,null])", decode), R"({"input":null,"model":"m"})");
  EXPECT_EQ(class_road(R"({"input":"x"})", decode), "missing field `model` at line 1 column 13");
  // Column 35 is the brace that closes the tool, so a field missing from a nested record is
  // reported where that record ends, not at the end of the request.
  EXPECT_EQ(class_road(R"({"model":"m","tools":[{"config":{}}]})", decode), "missing field `type` at line 1 column 35");
  // A whole number written with a fraction is still refused for an integer field.
  EXPECT_EQ(class_road(R"({"model":"m","max_output_tokens":1.0})", decode),
            "invalid type: floating point `1.0`, expected u64 at line 1 column 36");
  // The second model is refused as soon as its key has been read, at column 20, before its value
  // is looked at. A parsed value behaves differently, because parsing keeps the last of two equal
  // members.
  EXPECT_EQ(class_road(R"({"model":"m","model":"n"})", decode), "duplicate field `model` at line 1 column 20");

  json::Reader r(R"({"model":"m","input":{"b":1,"a":2},"metadata":null})");
  auto request = deserialize_create_response_request(r);
  ASSERT_TRUE(request);
  // The object is stored as compact text with its members sorted, so the order in the input is
  // lost.
  EXPECT_EQ(request->input, R"({"a":2,"b":1})");
  // A null metadata counts as absent and is not kept as the text null.
  EXPECT_FALSE(request->metadata);
  json::Reader absent(R"({"model":"m"})");
  EXPECT_EQ(deserialize_create_response_request(absent)->input, "");
}

TEST(ResponseTool, FlattenFailuresNameTheKind) {
  struct Case {
    json::Value config;
    std::string result;
  };
  // Both signs of integer share one name in the message. A null config adds nothing, but a null
  // inside an object config is an ordinary member and is kept, as a shows. The empty array is
  // refused too: the kind decides, not whether there is anything to merge.
  for (const auto& c : std::vector<Case>{
           {json::Value(true), "can only flatten structs and maps (got a boolean)"},
           {json::Value(5), "can only flatten structs and maps (got an integer)"},
           {json::Value::from_i64(-5), "can only flatten structs and maps (got an integer)"},
           {json::Value(1.5), "can only flatten structs and maps (got a float)"},
           {json::Value("s"), "can only flatten structs and maps (got a string)"},
           {json::Value(json::Array{}), "can only flatten structs and maps (got a sequence)"},
           {json::Value(), R"({"type":"t"})"},
           {json::Value(json::Object{{"b", 1}, {"a", json::Value()}}), R"({"a":null,"b":1,"type":"t"})"},
       }) {
    // The core tool holds its config as a value, so the kinds can be tested directly without going
    // through text.
    auto v = serialize_response_tool(ResponseTool{"t", c.config});
    EXPECT_EQ(v ? json::to_string(*v) : v.error().to_string(), c.result) << json::to_string(c.config);
  }
  // The class form keeps "type" and "config" apart.
  const auto decode = [](json::Reader& r) { return deserialize_response_tool(r); };
  EXPECT_EQ(class_road(R"({"type":"t","config":{"b":[1.50]}})", decode), R"({"config":{"b":[1.5]},"type":"t"})");
  // config may be missing from the array form and becomes empty text. type has no such fallback,
  // so the empty array on the next line fails at length 0.
  EXPECT_EQ(class_road(R"(["t"])", decode), R"({"config":"","type":"t"})");
  EXPECT_EQ(class_road("[]", decode), "invalid length 0, expected struct ResponseTool with 2 elements at line 1 column 2");
}

// JSON has no notation for NaN. The member is written as null and not left out, because the
// optional is set; an unset temperature does not appear at all.
TEST(CreateResponseRequest, NonFiniteTemperatureIsWrittenAsNull) {
  CreateResponseRequest request;
  request.model = "m";
  request.temperature = std::numeric_limits<double>::quiet_NaN();
  auto body = serialize_create_response_request(request);
  ASSERT_TRUE(body);
  EXPECT_EQ(json::to_string(*body), R"({"input":null,"model":"m","temperature":null})");
}

// The decoder is overloaded on its argument, so each lambda fixes one overload: the Reader for the
// class form and the Value for the core form.
const auto kClassResponse = [](json::Reader& r) { return deserialize_response_object(r); };
const auto kCoreResponse = [](const json::Value& v) { return deserialize_response_object(v); };

TEST(ResponseObject, OutputItemsDifferByFamily) {
  // This prefix is 88 characters long, so columns in the failures below count on from there:
  // column 98 is the tenth character of the output value. The status text is arbitrary because it
  // is passed through unchecked.
  const std::string head = R"({"id":"r","object":"response","created_at":3,"model":"gpt","status":"anything","output":)";
  const std::string out_head = R"({"created_at":3,"id":"r","model":"gpt","object":"response","output":)";
  // The class form keeps type and content only, so id is dropped and a missing content becomes
  // empty text. The core form keeps what the item had and adds nothing. It also needs named
  // members, so an item written as an array is read by the class form alone. A string or number of
  // the wrong type is reported at its last character, but a wrong object at the character before
  // its brace, which is why {} gives column 88.
  check_roads(
      {
          // One item, two readings: the core form gathers every member but "type".
          {head + R"([{"type":"message","id":"m1","content":[1]}]})",
           out_head + R"([{"content":[1],"type":"message"}],"status":"anything"})",
           out_head + R"([{"content":[1],"id":"m1","type":"message"}],"status":"anything"})"},
          {head + R"([{"type":"reasoning"}],"usage":null,"error":null})",
           out_head + R"([{"content":"","type":"reasoning"}],"status":"anything"})",
           out_head + R"([{"type":"reasoning"}],"status":"anything"})"},
          {head + R"(["message"]})",
           R"(invalid type: string "message", expected struct ResponseOutputItem at line 1 column 98)",
           R"(invalid type: string "message", expected struct ResponseOutputItem)"},
          {head + R"([["message",{"text":"hi"}]]})", out_head + R"([{"content":{"text":"hi"},"type":"message"}],"status":"anything"})",
           "invalid type: sequence, expected struct ResponseOutputItem"},
          {head + R"([{"id":"m1"}]})", "missing field `type` at line 1 column 100", "missing field `type`"},
          {head + R"([{"type":7}]})", "invalid type: integer `7`, expected a string at line 1 column 98",
           "invalid type: integer `7`, expected a string"},
          {head + R"({}})", "invalid type: map, expected a sequence at line 1 column 88", "invalid type: map, expected a sequence"},
          {R"({"id":"r","object":"response","created_at":3,"model":"gpt","status":"s"})",
           "missing field `output` at line 1 column 72", "missing field `output`"},
      },
      kClassResponse, kCoreResponse);
}

TEST(ResponseObject, UsageErrorAndArrayForm) {
  // The closing brace is left off so that rows can append usage and error before ending the
  // object.
  const std::string head = R"({"id":"r","object":"response","created_at":3,"model":"gpt","status":"done","output":[])";
  const std::string out_head = R"({"created_at":3,"id":"r","model":"gpt","object":"response","output":[],"status":"done")";
  const std::string full =
      R"({"created_at":3,"error":{"code":"x"},"id":"r","model":"gpt","object":"response","output":[],"status":"done","usage":{"input_tokens":1,"output_tokens":2,"total_tokens":3}})";
  // The array form has eight slots. The class form lets only the last one, error, be missing, so
  // six items fail and seven pass; the core form also does without usage and accepts six. With too
  // many items the class form stops at the first extra one, while the core form reports the whole
  // length, 9 for the response and 4 for usage.
  check_roads(
      {
          {head + R"(,"usage":{"input_tokens":1,"output_tokens":2,"total_tokens":3},"error":{"code":"x"}})",
           full, full},
          {head + R"(,"usage":{"input_tokens":1,"output_tokens":2}})", "missing field `total_tokens` at line 1 column 131",
           "missing field `total_tokens`"},
          {head + R"(,"usage":[1,2]})", "invalid length 2, expected struct ResponseUsage with 3 elements at line 1 column 100",
           "invalid length 2, expected struct ResponseUsage with 3 elements"},
          {head + R"(,"usage":[1,2,3,4]})", "trailing characters at line 1 column 103",
           "invalid length 4, expected fewer elements in array"},
          {head + R"(,"usage":{"input_tokens":-1,"output_tokens":2,"total_tokens":3}})",
           "invalid value: integer `-1`, expected u64 at line 1 column 113", "invalid value: integer `-1`, expected u64"},
          {R"(["r","response",3,"gpt","done",[]])",
           "invalid length 6, expected struct ResponseObject with 8 elements at line 1 column 34", out_head + "}"},
          {R"(["r","response",3,"gpt","done",[],null])", out_head + "}", out_head + "}"},
          {R"(["r","response",3,"gpt","done",[],null,null,0])", "trailing characters at line 1 column 45",
           "invalid length 9, expected fewer elements in array"},
          {"true", "invalid type: boolean `true`, expected struct ResponseObject at line 1 column 4",
           "invalid type: boolean `true`, expected struct ResponseObject"},
      },
      kClassResponse, kCoreResponse);

  // error: the bare content of a string through from_json, the quoted text
  // through the client.
  const std::string text = head + R"(,"error":"boom"})";
  json::Reader r(text);
  EXPECT_EQ(deserialize_response_object(r)->error, "boom");
  auto core = deserialize_response_object(*json::parse(text));
  ASSERT_TRUE(core);
  // The quotes appear because class_record writes the error value out as JSON text, where the
  // class decoder above takes the string's content.
  EXPECT_EQ(class_record(*core).error, R"("boom")");
}

TEST(ResponseObject, ReturnedToPythonAsText) {
  // usage is given as an array here, and the core decoder reads it by position: input, output,
  // total.
  auto core = deserialize_response_object(*json::parse(
      R"({"id":"r","object":"response","created_at":3,"model":"gpt","status":"done","output":[{"type":"message","id":"m1","content":[1]},{"type":"r"}],"usage":[1,2,3]})"));
  ASSERT_TRUE(core);
  ClassResponseObject shown = class_record(*core);
  ASSERT_EQ(shown.output.size(), 2u);
  EXPECT_EQ(shown.output[0].item_type, "message");
  // After conversion, content holds the text of every member but type, so the item's own content
  // sits one level down. Decoding the same item directly as a class record would give just [1].
  EXPECT_EQ(shown.output[0].content, R"({"content":[1],"id":"m1"})");
  // An item with nothing beside type gives an empty object, not the empty text a direct class
  // decode gives.
  EXPECT_EQ(shown.output[1].content, "{}");
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(shown.usage, (ResponseUsage{1, 2, 3}));
  EXPECT_FALSE(shown.error);
}

TEST(ResponseCoreDecoders, UsageAndOutputList) {
  struct Case {
    std::string input;
    std::string usage;
    std::string output;
  };
  // Two layers come back: the outer one tells failure from success, and the inner one is empty
  // when the value was null. That is why a present usage is reached with two dereferences.
  const auto usage = [](const json::Value& v) -> std::string {
    auto u = deserialize_response_usage(v);
    if (!u) return u.error().to_string();
    return *u ? json::to_string(json::encode(**u)) : "empty";
  };
  const auto output = [](const json::Value& v) -> std::string {
    auto o = deserialize_response_output_list(v);
    return o ? json::to_string(json::encode(*o)) : o.error().to_string();
  };
  // Each input goes through both decoders, so a row fitting one shape usually shows the other's
  // type failure. The list stops at its first bad item: in the row with 5, the later item without
  // a type is never reported. With a repeated type, the decoder sees only b, since parsing has
  // already discarded a. Digits in a string are not converted, so "1.5" fails as a string.
  for (const auto& c : std::vector<Case>{
           {"null", "empty", "invalid type: null, expected a sequence"},
           {"[]", "invalid length 0, expected struct ResponseUsage with 3 elements", "[]"},
           {R"({"input_tokens":1,"output_tokens":2,"total_tokens":3,"extra":1})",
            R"({"input_tokens":1,"output_tokens":2,"total_tokens":3})", "invalid type: map, expected a sequence"},
           {R"({"output_tokens":2,"total_tokens":3})", "missing field `input_tokens`",
            "invalid type: map, expected a sequence"},
           {R"([{"type":"a","z":{"y":1,"x":2}},5,{"id":1}])", "invalid type: map, expected u64",
            "invalid type: integer `5`, expected struct ResponseOutputItem"},
           {R"([{"type":"a","type":"b","k":1}])", "invalid type: map, expected u64", R"([{"k":1,"type":"b"}])"},
           {R"([{"k":1}])", "invalid type: map, expected u64", "missing field `type`"},
           {R"(["1.5",2,3])", R"(invalid type: string "1.5", expected u64)", R"(invalid type: string "1.5", expected struct ResponseOutputItem)"},
       }) {
    auto v = json::parse(c.input);
    ASSERT_TRUE(v) << c.input;
    EXPECT_EQ(usage(*v), c.usage) << c.input;
    EXPECT_EQ(output(*v), c.output) << c.input;
  }
  EXPECT_EQ(class_road("[1,2]", [](json::Reader& r) { return deserialize_response_usage(r); }),
            "invalid length 2, expected struct ResponseUsage with 3 elements at line 1 column 5");
  // The class decoder does not treat null as an empty usage, unlike the core one. A null usage
  // inside a whole response is still accepted, as the output item table shows.
  EXPECT_EQ(class_road("null", [](json::Reader& r) { return deserialize_response_usage(r); }),
            "invalid type: null, expected struct ResponseUsage at line 1 column 4");
}

TEST(ResponseOutputItem, ClassForm) {
  const auto decode = [](json::Reader& r) { return deserialize_response_output_item(r); };
  // An explicit null content survives the trip and stays distinct from a missing one, which is
  // written as empty text on the next line.
  EXPECT_EQ(class_road(R"({"type":"m","content":null,"id":"dropped"})", decode), R"({"content":null,"type":"m"})");
  EXPECT_EQ(class_road(R"(["m"])", decode), R"({"content":"","type":"m"})");
  EXPECT_EQ(class_road("[]", decode), "invalid length 0, expected struct ResponseOutputItem with 2 elements at line 1 column 2");
  json::Reader r(R"({"type":"m","content":null})");
  // The distinction rests on the stored text: null is kept as the four letters, not as an empty
  // string.
  EXPECT_EQ(deserialize_response_output_item(r)->content, "null");
}

TEST(ResponseRecords, RoundTrips) {
  using testing::expect_class_round_trip;
  using testing::expect_core_round_trip;
  // One text serves both families and mixes the cases where they differ: an item with an extra id,
  // nested content, string content, usage as an array and an error object.
  const char* response =
      R"({"id":"r","object":"response","created_at":3,"model":"gpt","status":"done","output":[{"type":"message","id":"m1","content":[{"type":"output_text","text":"hi"}]},{"type":"r","content":"plain"}],"usage":[1,2,3],"error":{"code":1}})";
  expect_class_round_trip<ClassResponseObject>(response);
  expect_core_round_trip<ResponseObject>(response);
  // Six items are enough only for the core form, so this text has no class round trip. The item's
  // content is a bare number, which must stay a number.
  expect_core_round_trip<ResponseObject>(R"(["r","response",3,"gpt","done",[{"type":"x","content":7}]])");
  // 0.1 has no exact binary value, so it must be written with enough digits to read back as the
  // same double. The metadata x is not JSON and has to survive as plain text.
  expect_class_round_trip<ClassCreateResponseRequest>(
      R"({"model":"m","input":[1,"two"],"instructions":"i","tools":[{"type":"t","config":{"a":1}},{"type":"u"}],"temperature":0.1,"max_output_tokens":5,"metadata":"x"})");
  expect_class_round_trip<ClassResponseTool>(R"(["t",{"k":[true]}])");
  expect_class_round_trip<ClassResponseOutputItem>(R"({"type":"m","content":"text"})");
  // The last number is the largest u64. Passing through a signed integer or a double would change
  // it.
  expect_class_round_trip<ResponseUsage>("[0,1,18446744073709551615]");
}

}  // namespace
}  // namespace drova::model
