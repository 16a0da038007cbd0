/*
 * Pins down how a chat completion request is read from JSON text and written back, including the
 * exact error texts and columns. Most tests send a text through decoded, which gives either the
 * compact encoding with sorted keys or the error message, so one string comparison covers both
 * outcomes. The request helper builds the common texts around a fixed start, which makes the
 * expected columns countable. Later tests turn to the encoder that prepares a request for sending,
 * which takes the model and stream values as arguments, and end with a round trip of a request
 * that has every field set.
 */
#include "core/model/chat_request.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/core/model/render.h"

namespace drova::model {
namespace {

using testing::Case;
using testing::render;

// A request with the given members after "model" and "messages".
std::string request(std::string_view members) {
  // This start is 26 characters long, so after the comma in column 27 the members begin in column
  // 28. For "n":2.0, seven characters, the value ends in column 34, as the expected error says.
  // Changing the start shifts every column expected below.
  std::string out = R"({"model":"m","messages":[])";
  // Without members there must be no comma, or the result would not be valid JSON.
  if (!members.empty()) out += ",";
  out += members;
  return out + "}";
}
std::string decoded(std::string_view text) { return render(deserialize_chat_completion_request(text)); }

// A missing field is noticed only at the closing brace, so its column is that of the brace: 2 for
// {}. Keys are matched with case, which makes "Model" an unknown key that is skipped.
TEST(ChatCompletionRequest, RequiredFieldsAndUnknownKeys) {
  EXPECT_EQ(decoded(R"({"model":"m","messages":[]})"), R"({"messages":[],"model":"m"})");
  EXPECT_EQ(decoded(R"({"model":"","messages":[],"x":{"deep":[1,2]}})"), R"({"messages":[],"model":""})");
  EXPECT_EQ(decoded("{}"), "missing field `model` at line 1 column 2");
  EXPECT_EQ(decoded(R"({"messages":[]})"), "missing field `model` at line 1 column 15");
  EXPECT_EQ(decoded(R"({"Model":"m","messages":[]})"), "missing field `model` at line 1 column 27");
  EXPECT_EQ(decoded(R"({"model":"m"})"), "missing field `messages` at line 1 column 13");
  EXPECT_EQ(decoded(R"({"model":null,"messages":[]})"), "invalid type: null, expected a string at line 1 column 13");
  EXPECT_EQ(decoded(R"({"model":"m","messages":null})"), "invalid type: null, expected a sequence at line 1 column 28");
  // The duplicate is refused as soon as its key has been read, in column 20, before the second
  // value is looked at.
  EXPECT_EQ(decoded(R"({"model":"m","model":"n","messages":[]})"), "duplicate field `model` at line 1 column 20");
  EXPECT_EQ(decoded(R"("m")"), "invalid type: string \"m\", expected struct ChatCompletionRequest at line 1 column 3");
  EXPECT_EQ(decoded(request("") + " x"), "trailing characters at line 1 column 29");
}

// Number fields differ in range and kind: n is a u32, max_tokens a u64, seed an i64. A float field
// takes the integer 1 and writes 1.0, but an integer field refuses 2.0 even though it is whole. A
// wrong kind of value is an invalid type; a right kind out of range, such as 4294967296 for n, is
// an invalid value.
TEST(ChatCompletionRequest, FieldValuesByType) {
  // Scalar errors point at the end of the value, those for a wrongly placed array or object at the
  // character before its bracket: "logit_bias":[] starts in column 28 and fails in 40, the colon.
  // StopSequence and ToolChoice fail one column past the value, since no variant matched it as a
  // whole. In logit_bias a repeated key is no error and the last one wins, so 50256 ends as 2.0,
  // whereas a repeated record field such as include_usage is refused.
  const std::vector<Case> cases = {
      {request(R"("temperature":1,"top_p":0.5,"presence_penalty":-2,"frequency_penalty":1e-1)"),
       R"({"frequency_penalty":0.1,"messages":[],"model":"m","presence_penalty":-2.0,"temperature":1.0,"top_p":0.5})"},
      {request(R"("n":4294967295,"max_tokens":18446744073709551615,"seed":-9223372036854775808)"),
       R"({"max_tokens":18446744073709551615,"messages":[],"model":"m","n":4294967295,"seed":-9223372036854775808})"},
      {request(R"("n":2.0)"), "invalid type: floating point `2.0`, expected u32 at line 1 column 34"},
      {request(R"("n":-1)"), "invalid value: integer `-1`, expected u32 at line 1 column 33"},
      {request(R"("n":4294967296)"), "invalid value: integer `4294967296`, expected u32 at line 1 column 41"},
      {request(R"("seed":-5)"), R"({"messages":[],"model":"m","seed":-5})"},
      {request(R"("seed":9223372036854775808)"),
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 53"},
      {request(R"("max_tokens":-1)"), "invalid value: integer `-1`, expected u64 at line 1 column 42"},
      {request(R"("stream":true,"parallel_tool_calls":false,"user":"u")"),
       R"({"messages":[],"model":"m","parallel_tool_calls":false,"stream":true,"user":"u"})"},
      {request(R"("stream":1)"), "invalid type: integer `1`, expected a boolean at line 1 column 37"},
      // Null leaves any optional field empty.
      {request(R"("temperature":null,"stop":null,"tools":null,"tool_choice":null,"extra_body":null,"seed":null)"),
       R"({"messages":[],"model":"m"})"},
      {request(R"("stop":"END")"), R"({"messages":[],"model":"m","stop":"END"})"},
      {request(R"("stop":[])"), R"({"messages":[],"model":"m","stop":[]})"},
      {request(R"("stop":["a","b"])"), R"({"messages":[],"model":"m","stop":["a","b"]})"},
      {request(R"("stop":5)"), "data did not match any variant of untagged enum StopSequence at line 1 column 36"},
      {request(R"("stop":["a",1])"), "data did not match any variant of untagged enum StopSequence at line 1 column 42"},
      {request(R"("logit_bias":{"50256":-100,"11":1.5,"50256":2})"),
       R"({"logit_bias":{"11":1.5,"50256":2.0},"messages":[],"model":"m"})"},
      {request(R"("logit_bias":{"1":"x"})"), "invalid type: string \"x\", expected f64 at line 1 column 48"},
      {request(R"("logit_bias":[])"), "invalid type: sequence, expected a map at line 1 column 40"},
      {request(R"("reasoning_effort":"medium")"), R"({"messages":[],"model":"m","reasoning_effort":"medium"})"},
      {request(R"("reasoning_effort":{"high":null})"), R"({"messages":[],"model":"m","reasoning_effort":"high"})"},
      {request(R"("reasoning_effort":"HIGH")"),
       "unknown variant `HIGH`, expected one of `low`, `medium`, `high` at line 1 column 52"},
      {request(R"("reasoning_effort":3)"), "expected value at line 1 column 47"},
      {request(R"("stream_options":{})"), R"({"messages":[],"model":"m","stream_options":{}})"},
      {request(R"("stream_options":{"include_usage":true,"x":1})"),
       R"({"messages":[],"model":"m","stream_options":{"include_usage":true}})"},
      {request(R"("stream_options":[null])"), R"({"messages":[],"model":"m","stream_options":{}})"},
      {request(R"("stream_options":[])"),
       "invalid length 0, expected struct StreamOptions with 1 element at line 1 column 46"},
      {request(R"("stream_options":[true,false])"), "trailing characters at line 1 column 51"},
      {request(R"("stream_options":{"include_usage":true,"include_usage":null})"),
       "duplicate field `include_usage` at line 1 column 81"},
      {request(R"("tool_choice":"none","response_format":{"type":"json_object"})"),
       R"({"messages":[],"model":"m","response_format":{"type":"json_object"},"tool_choice":"none"})"},
      {request(R"("tool_choice":"any")"),
       "data did not match any variant of untagged enum ToolChoice at line 1 column 47"},
      {request(R"("tools":[{"type":"function","function":{"name":"f","parameters":{"b":1,"a":2}}}])"),
       R"({"messages":[],"model":"m","tools":[{"function":{"name":"f","parameters":{"a":2,"b":1}},"type":"function"}]})"},
      {request(R"("tools":[{"type":"function"}])"), "missing field `function` at line 1 column 55"},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded(c.input), c.expected) << c.input;
}

// A value that is not a string is parsed and written out again, so spaces go, keys are sorted and
// 1.50 becomes 1.5. A JSON string is taken as the text itself and keeps its spacing, as {"b": 1}
// shows.
TEST(ChatCompletionRequest, ExtraBodyIsFreeJsonKeptAsText) {
  auto extra = [](std::string_view value) {
    auto r = deserialize_chat_completion_request(request(std::string(R"("extra_body":)") + std::string(value)));
    if (!r) return r.error().to_string();
    // The marker tells an absent extra_body from one that holds empty text.
    return r->extra_body ? *r->extra_body : std::string("<none>");
  };
  EXPECT_EQ(extra(R"({"b":1,"a":2})"), R"({"a":2,"b":1})");
  EXPECT_EQ(extra(R"({"b": 1, "a": [1.50, 2]})"), R"({"a":[1.5,2],"b":1})");
  EXPECT_EQ(extra(R"("{\"b\": 1}")"), R"({"b": 1})");
  EXPECT_EQ(extra("null"), "<none>");
  EXPECT_EQ(extra("1e2"), "100.0");
  // The value starts in column 41, and the x that breaks the word null is in 44.
  EXPECT_EQ(extra("nulx"), "expected ident at line 1 column 44");
}

// In the object form an optional field can be left out; in the array form its place must be
// filled, with null if nothing else.
TEST(ChatCompletionRequest, ArrayFormNeedsAllTwentyValues) {
  // Left without its closing bracket so that each check can add its own ending. "m", [] and 17
  // nulls make 19 values in 92 characters, which puts the bracket of the first check in column 93.
  std::string nineteen = R"(["m",[])";
  for (int i = 0; i < 17; ++i) nineteen += ",null";
  EXPECT_EQ(decoded(nineteen + "]"),
            "invalid length 19, expected struct ChatCompletionRequest with 20 elements at line 1 column " +
                std::to_string(nineteen.size() + 1));
  EXPECT_EQ(decoded(nineteen + ",null]"), R"({"messages":[],"model":"m"})");
  // extra_body is the last of the twenty, so the value added here lands in it.
  EXPECT_EQ(decoded(nineteen + R"(,{"k":1}])"), R"({"extra_body":{"k":1},"messages":[],"model":"m"})");
  // Compares only the first 19 characters, the length of the phrase, and so leaves the position
  // out.
  EXPECT_EQ(decoded(nineteen + ",null,1]").substr(0, 19), "trailing characters");
  EXPECT_EQ(decoded("[]"), "invalid length 0, expected struct ChatCompletionRequest with 20 elements at line 1 column 2");
}

TEST(ChatCompletionRequest, MessageFailuresTakeThePositionAfterTheMessage) {
  EXPECT_EQ(decoded(R"({"model":"m","messages":[{"role":"system"}]})"),
            "missing field `content` at line 1 column 43");
  // The length counts what follows the role name, so ["tool","x"] is reported as 1.
  EXPECT_EQ(decoded("{\"model\":\"m\",\"messages\":[\n  {\"role\":\"user\",\"content\":\"a\"},\n  [\"tool\",\"x\"]\n]}"),
            "invalid length 1, expected struct ToolMessage with 3 elements at line 4 column 1");
  // A failure of the role itself keeps its own position.
  EXPECT_EQ(decoded(R"({"model":"m","messages":[{"role":"bot"}]})"),
            "unknown variant `bot`, expected one of `system`, `user`, `assistant`, `tool`, `developer`, `function` "
            "at line 1 column 38");
  // The missing text of the part is not named: the content can be one of several forms, and the
  // error says only that none of them matched.
  EXPECT_EQ(decoded(R"({"model":"m","messages":[{"role":"user","content":[{"type":"text"}]}]})"),
            "data did not match any variant of untagged enum UserContent at line 1 column 69");
}

// Read on its own, a stop sequence that fits no variant has no position in its error; inside a
// request the same failure gets one from the surrounding decoder.
TEST(ChatCompletionRequest, SmallTypesFromTheirOwnText) {
  EXPECT_EQ(render(deserialize_stop_sequence(R"(["a"])")), R"(["a"])");
  EXPECT_EQ(render(deserialize_stop_sequence("{}")), "data did not match any variant of untagged enum StopSequence");
  EXPECT_EQ(render(deserialize_stream_options("5")), "invalid type: integer `5`, expected struct StreamOptions at line 1 column 1");
  EXPECT_EQ(render(deserialize_stream_options(R"({"include_usage":false})")), R"({"include_usage":false})");
  EXPECT_EQ(render(deserialize_reasoning_effort(R"("low")")), R"("low")");
  // The object form of an effort holds exactly one key with null, so decoding fails right after
  // the first pair, which ends in column 11.
  EXPECT_EQ(render(deserialize_reasoning_effort(R"({"low":null,"high":null})")), "expected value at line 1 column 11");
}

// The model and stream arguments replace what the record holds: it says openai/gpt-4o and true,
// yet the first output has gpt-4o and false.
TEST(ChatCompletionRequest, WireEncoderSetsModelAndStream) {
  auto r = deserialize_chat_completion_request(
      R"({"model":"openai/gpt-4o","messages":[{"role":"user","content":"hi"}],"stream":true,"temperature":0.5})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(json::to_string(serialize_chat_completion_request(*r, "gpt-4o", false)),
            R"({"messages":[{"content":"hi","role":"user"}],"model":"gpt-4o","stream":false,"temperature":0.5})");
  EXPECT_EQ(json::to_string(serialize_chat_completion_request(*r, "gpt-4o", true)),
            R"({"messages":[{"content":"hi","role":"user"}],"model":"gpt-4o","stream":true,"temperature":0.5})");
}

// parameters and extra_body are held as text in the record. The encoder parses that text and sends
// the value; if it does not parse, the key is left out and the rest of the request is still sent.
TEST(ChatCompletionRequest, WireEncoderSendsFreeJsonAsValuesAndDropsTextThatDoesNotParse) {
  ChatCompletionRequest req;
  req.model = "m";
  req.messages.push_back(SystemMessage{"s", std::nullopt});
  req.tools.emplace();
  req.tools->push_back({ToolType::Function, {"a", std::nullopt, std::string("{}"), std::nullopt}});
  // Empty text is not JSON, so tool b loses its parameters key but stays in the list, unlike tool
  // a, whose {} is sent as an empty object.
  req.tools->push_back({ToolType::Function, {"b", std::nullopt, std::string(""), std::nullopt}});
  req.tools->push_back({ToolType::Function, {"c", "d", std::string("not json"), true}});
  req.tools->push_back({ToolType::Function, {"e", std::nullopt, std::nullopt, std::nullopt}});
  req.logit_bias = std::map<std::string, double>{{"50256", -100.0}, {"11", 1.0}};
  // The text null does parse, so the key is sent with a null value, which differs from an
  // extra_body that is not set.
  req.extra_body = "null";
  EXPECT_EQ(json::to_string(serialize_chat_completion_request(req, "m", false)),
            R"({"extra_body":null,"logit_bias":{"11":1.0,"50256":-100.0},"messages":[{"content":"s","role":"system"}],)"
            R"("model":"m","stream":false,"tools":[{"function":{"name":"a","parameters":{}},"type":"function"},)"
            R"({"function":{"name":"b"},"type":"function"},{"function":{"description":"d","name":"c","strict":true},)"
            R"("type":"function"},{"function":{"name":"e"},"type":"function"}]})");
  req.extra_body = R"({"reasoning_effort":"low","unclosed":)";
  EXPECT_EQ(serialize_chat_completion_request(req, "m", false).find("extra_body"), nullptr);
  req.extra_body = R"({"b":[1,{"c":2}]})";
  // find is called on a temporary, so its result is turned into text within the same expression.
  EXPECT_EQ(json::to_string(*serialize_chat_completion_request(req, "m", false).find("extra_body")),
            R"({"b":[1,{"c":2}]})");
}

TEST(ChatCompletionRequest, RoundTrip) {
  // Sets all twenty fields and uses all six roles, so a field lost in encoding or decoding shows
  // up.
  const char* full = R"({"model":"m","messages":[
      {"role":"system","content":"s","name":"n"},
      {"role":"user","content":[{"type":"text","text":"t"},{"type":"image_url","image_url":{"url":"u","detail":"low"}},
                                {"type":"document","document":{"data":"d","media_type":"application/pdf"}},
                                {"type":"input_audio","input_audio":{"data":"a","format":"wav"}}]},
      {"role":"assistant","tool_calls":[{"id":"c","type":"function","function":{"name":"f","arguments":"{}"}}]},
      {"role":"tool","content":"r","tool_call_id":"c"},
      {"role":"developer","content":"d"},
      {"role":"function","content":"x","name":"f"}],
    "temperature":0.7,"top_p":1,"n":2,"stream":false,"stop":["a"],"max_tokens":100,"presence_penalty":0,
    "frequency_penalty":0.25,"logit_bias":{"1":2},"user":"u",
    "tools":[{"type":"function","function":{"name":"f","description":"d","parameters":{"type":"object"},"strict":true}}],
    "tool_choice":{"type":"function","function":{"name":"f"}},"parallel_tool_calls":true,
    "response_format":{"type":"json_schema","json_schema":{"name":"o","schema":{"type":"object"},"strict":true}},
    "stream_options":{"include_usage":true},"seed":-1,"reasoning_effort":"high","extra_body":{"k":[1,2]}})";
  auto r = deserialize_chat_completion_request(full);
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  // A message dropped by the first decode would go unnoticed by the round trip, which starts from
  // the decoded record.
  EXPECT_EQ(r->messages.size(), 6u);
  testing::expect_round_trip(*r);
}

}  // namespace
}  // namespace drova::model
