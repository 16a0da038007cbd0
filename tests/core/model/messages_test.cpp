/*
 * Tests for chat messages, whose `role` field selects the body record to decode. From text, the
 * role is read first-hand and its errors carry a position; the other fields are buffered and
 * handed to the body decoder, whose errors carry none. The body, tool call and function call
 * decoders are also tested directly, on text and on parsed values, since the three routes differ
 * in how they treat short arrays and the type of a tool call. Expected strings are either encoded
 * JSON, with sorted keys, or error text. The later tests cover encoding, name matching and round
 * trips.
 */
#include "core/model/messages.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/core/model/render.h"

namespace drova::model {
namespace {

using testing::Case;
using testing::render;
using testing::value_of;

TEST(Message, RoleTaggedUnionFromText) {
  // The role names in the order the decoder lists them; match_message_role returns indexes into
  // this same order.
  const std::string roles = "one of `system`, `user`, `assistant`, `tool`, `developer`, `function`";
  // The role may stand anywhere in an object, but comes first in an array and is taken off before
  // the body is counted: ["tool","42"] leaves one element, hence "invalid length 1". User content
  // is either a string or a list of parts, and when neither fits, one general error replaces the
  // inner cause, such as a missing `text`. A second role is caught at column 36, the closing quote
  // of the repeated key. An empty tool_calls list is kept, while null counts as absent.
  const std::vector<Case> cases = {
      {R"({"role":"system","content":"x"})", R"({"content":"x","role":"system"})"},
      {R"({"content":"x","role":"system"})", R"({"content":"x","role":"system"})"},
      {R"({"role":"user","content":"hi","extra":[1,2],"name":"ann"})", R"({"content":"hi","name":"ann","role":"user"})"},
      {R"({"role":"user","content":[{"type":"text","text":"a"}]})",
       R"({"content":[{"text":"a","type":"text"}],"role":"user"})"},
      {R"({"role":"developer","content":"d"})", R"({"content":"d","role":"developer"})"},
      {R"({"role":"assistant"})", R"({"role":"assistant"})"},
      {R"({"role":"assistant","content":null,"tool_calls":null})", R"({"role":"assistant"})"},
      {R"({"role":"assistant","tool_calls":[]})", R"({"role":"assistant","tool_calls":[]})"},
      {R"({"role":"assistant","refusal":"no","function_call":["f","{}"]})",
       R"({"function_call":{"arguments":"{}","name":"f"},"refusal":"no","role":"assistant"})"},
      // Tool call types inside a message: the buffered forms, {} standing for null.
      {R"({"role":"assistant","tool_calls":[{"id":"c","type":"function","function":{"name":"f","arguments":"{}"}}]})",
       R"({"role":"assistant","tool_calls":[{"function":{"arguments":"{}","name":"f"},"id":"c","type":"function"}]})"},
      {R"({"role":"assistant","tool_calls":[["c",{"function":null},["f","1"]],["d",{"function":{}},["g","2"]]]})",
       R"({"role":"assistant","tool_calls":[{"function":{"arguments":"1","name":"f"},"id":"c","type":"function"},{"function":{"arguments":"2","name":"g"},"id":"d","type":"function"}]})"},
      {R"({"role":"assistant","tool_calls":[["c","Function",["f","1"]]]})",
       "unknown variant `Function`, expected `function`"},
      {R"({"role":"assistant","tool_calls":[["c",{"function":[]},["f","1"]]]})", "invalid type: sequence, expected unit"},
      {R"({"role":"assistant","tool_calls":[["c",{"function":null,"x":null},["f","1"]]]})",
       "invalid value: map, expected map with a single key"},
      {R"({"role":"assistant","tool_calls":[["c",1,["f","1"]]]})", "invalid type: integer `1`, expected string or map"},
      {R"({"role":"assistant","tool_calls":[["c","function"]]})",
       "invalid length 2, expected struct ToolCall with 3 elements"},
      {R"({"role":"assistant","tool_calls":["c"]})", "invalid type: string \"c\", expected struct ToolCall"},
      {R"({"role":"assistant","tool_calls":{}})", "invalid type: map, expected a sequence"},
      {R"({"role":"assistant","function_call":"f"})", "invalid type: string \"f\", expected struct FunctionCall"},
      {R"({"role":"assistant","function_call":{"name":"f","arguments":{}}})",
       "invalid type: map, expected a string"},
      // Array forms: the role first, optional fields may be left off the end.
      {R"(["user","hi"])", R"({"content":"hi","role":"user"})"},
      {R"(["tool","42","abc"])", R"({"content":"42","role":"tool","tool_call_id":"abc"})"},
      {R"(["assistant"])", R"({"role":"assistant"})"},
      {R"(["tool","42"])", "invalid length 1, expected struct ToolMessage with 3 elements"},
      {R"(["function","x"])", "invalid length 1, expected struct FunctionMessage with 2 elements"},
      {R"(["system"])", "invalid length 0, expected struct SystemMessage with 2 elements"},
      {R"(["system","x",null,1])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["assistant",null,null,null,null,null,null])", "invalid length 6, expected 5 elements in sequence"},
      // Body failures name the body record, without a position.
      {R"({"role":"system"})", "missing field `content`"},
      {R"({"role":"function","content":"x"})", "missing field `name`"},
      {R"({"role":"tool","content":"x"})", "missing field `tool_call_id`"},
      {R"({"role":"system","content":5})", "invalid type: integer `5`, expected a string"},
      {R"({"role":"system","content":"a","content":"b"})", "duplicate field `content`"},
      {R"({"role":"user","content":{}})", "data did not match any variant of untagged enum UserContent"},
      {R"({"role":"user","content":[{"type":"text"}]})", "data did not match any variant of untagged enum UserContent"},
      // Role failures are read from the text.
      {R"({"role":"user","content":"hi","role":"user"})", "duplicate field `role` at line 1 column 36"},
      {R"({"content":"hi"})", "missing field `role` at line 1 column 16"},
      {"[]", "missing field `role` at line 1 column 2"},
      {R"({"role":"admin","content":"x"})", "unknown variant `admin`, expected " + roles + " at line 1 column 15"},
      {R"({"role":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"("user")", "invalid type: string \"user\", expected internally tagged enum Message at line 1 column 6"},
      {"null", "invalid type: null, expected internally tagged enum Message at line 1 column 4"},
  };
  // The input is streamed after each check so that a failure names its row.
  for (const auto& c : cases) EXPECT_EQ(render(deserialize_message(c.input)), c.expected) << c.input;
}

TEST(Message, ClassDecodersOfTheBodiesNeedEveryArrayElement) {
  using json::decode_text;
  // Read straight from text, a body must have all its array elements, though ["user","hi"] passes
  // as a message. Here the error also has a position, column 6 being the closing bracket.
  EXPECT_EQ(render(decode_text<UserMessage>(R"(["hi"])")),
            "invalid length 1, expected struct UserMessage with 2 elements at line 1 column 6");
  EXPECT_EQ(render(decode_text<UserMessage>(R"(["hi",null])")), R"({"content":"hi"})");
  // For a body decoder `role` is just an unknown key, so it is skipped and does not come back in
  // the output.
  EXPECT_EQ(render(decode_text<SystemMessage>(R"({"content":"x","role":"system"})")), R"({"content":"x"})");
  EXPECT_EQ(render(decode_text<ToolMessage>(R"({"content":"x"})")), "missing field `tool_call_id` at line 1 column 15");
  // All five fields are optional, yet four nulls are still one element short for the text decoder.
  EXPECT_EQ(render(deserialize_assistant_message("[null,null,null,null]")),
            "invalid length 4, expected struct AssistantMessage with 5 elements at line 1 column 21");
  // The third element is tool_calls; the empty list there stays in the output, unlike the nulls
  // around it.
  EXPECT_EQ(render(deserialize_assistant_message(R"(["hi",null,[],null,null])")), R"({"content":"hi","tool_calls":[]})");
  EXPECT_EQ(render(deserialize_assistant_message("{}")), "{}");
  // A repeated key fails at column 24, where the second key ends, before its null is looked at. A
  // null therefore can't be used to reset a field.
  EXPECT_EQ(render(deserialize_assistant_message(R"({"content":"a","content":null})")),
            "duplicate field `content` at line 1 column 24");
  EXPECT_EQ(render(deserialize_assistant_message("null")),
            "invalid type: null, expected struct AssistantMessage at line 1 column 4");
}

TEST(ToolCall, ClassDecodersReadTheTypeFromText) {
  // The type is "function" or {"function":null}. Read from text, {"function":{}} is refused at
  // column 29, the colon before the inner brace, although the same form passes inside a message. A
  // type that is neither a string nor a usable object gives only "expected value": at column 18
  // for 5 and null, and at column 19 for {}, where a key should have begun. All three fields are
  // required, in object and array form alike.
  const std::vector<Case> cases = {
      {R"({"id":"c","type":"function","function":{"name":"f","arguments":"{\"a\":1}"}})",
       R"({"function":{"arguments":"{\"a\":1}","name":"f"},"id":"c","type":"function"})"},
      {R"({"id":"c","type":{"function":null},"function":["f","{}"]})",
       R"({"function":{"arguments":"{}","name":"f"},"id":"c","type":"function"})"},
      {R"({"id":"c","type":{"function":{}},"function":["f","{}"]})",
       "invalid type: map, expected unit at line 1 column 29"},
      {R"({"id":"c","type":"Function","function":["f","{}"]})",
       "unknown variant `Function`, expected `function` at line 1 column 27"},
      {R"({"id":"c","type":5,"function":["f","{}"]})", "expected value at line 1 column 18"},
      {R"({"id":"c","type":{},"function":["f","{}"]})", "expected value at line 1 column 19"},
      {R"({"id":"c","type":null,"function":["f","{}"]})", "expected value at line 1 column 18"},
      {R"({"type":"function","function":["f","{}"]})", "missing field `id` at line 1 column 41"},
      {R"({"id":"c","function":["f","{}"]})", "missing field `type` at line 1 column 32"},
      {R"(["c","function"])", "invalid length 2, expected struct ToolCall with 3 elements at line 1 column 16"},
      {R"(["c","function",["f","{}"],1])", "trailing characters at line 1 column 28"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(deserialize_tool_call(c.input)), c.expected) << c.input;
  // arguments is a string that contains JSON, not a JSON object. Column 24 is the colon, as the
  // map is refused before its brace is consumed.
  EXPECT_EQ(render(deserialize_function_call(R"({"name":"f","arguments":{"a":1}})")),
            "invalid type: map, expected a string at line 1 column 24");
  EXPECT_EQ(render(deserialize_function_call(R"({"arguments":"x"})")), "missing field `name` at line 1 column 17");
  EXPECT_EQ(render(deserialize_function_call(R"(["f"])")),
            "invalid length 1, expected struct FunctionCall with 2 elements at line 1 column 5");
  // The one-key object is accepted at the top level too, and encodes as the plain string.
  EXPECT_EQ(render(deserialize_tool_type(R"({"function":null})")), R"("function")");
  EXPECT_EQ(render(deserialize_tool_type(R"("tool")")), "unknown variant `tool`, expected `function` at line 1 column 6");
}

TEST(AssistantMessage, CoreDecodersFromAParsedValue) {
  // From a parsed value, optional elements may drop off the end, so [] is an empty message and
  // ["hi"] sets content alone. The five-element row shows the array order: content, name,
  // tool_calls, refusal, function_call. That differs from the sorted order of the output, so
  // reordering the fields would change what an array means. The bad type forms fail here with
  // other words than from text: {} asks for a map with a single key, and true for a string or map.
  const std::vector<Case> message = {
      {R"({"content":"hi","role":"assistant","tool_calls":[{"id":"c","type":"function","function":{"name":"f","arguments":"{}"}}]})",
       R"({"content":"hi","tool_calls":[{"function":{"arguments":"{}","name":"f"},"id":"c","type":"function"}]})"},
      {R"({"content":null,"refusal":"no","unknown":{"deep":[1]}})", R"({"refusal":"no"})"},
      {"[]", "{}"},
      {R"(["hi"])", R"({"content":"hi"})"},
      {R"(["hi","n",[],"r",["f","a"]])",
       R"({"content":"hi","function_call":{"arguments":"a","name":"f"},"name":"n","refusal":"r","tool_calls":[]})"},
      {"[null,null,null,null,null,null]", "invalid length 6, expected fewer elements in array"},
      {R"({"content":5})", "invalid type: integer `5`, expected a string"},
      {"null", "invalid type: null, expected struct AssistantMessage"},
      {R"("hi")", "invalid type: string \"hi\", expected struct AssistantMessage"},
      // Tool call types from a parsed value: null only under the key.
      {R"({"tool_calls":[{"id":"c","type":{"function":null},"function":["f",""]}]})",
       R"({"tool_calls":[{"function":{"arguments":"","name":"f"},"id":"c","type":"function"}]})"},
      {R"({"tool_calls":[{"id":"c","type":{"function":{}},"function":["f",""]}]})", "invalid type: map, expected unit"},
      {R"({"tool_calls":[{"id":"c","type":{},"function":["f",""]}]})",
       "invalid value: map, expected map with a single key"},
      {R"({"tool_calls":[{"id":"c","type":true,"function":["f",""]}]})",
       "invalid type: boolean `true`, expected string or map"},
      {R"({"tool_calls":[{"id":"c","type":"tool","function":["f",""]}]})", "unknown variant `tool`, expected `function`"},
  };
  for (const auto& c : message) {
    // value_of turns the text into a parsed value first, which selects the value overload and
    // explains why these errors have no column.
    EXPECT_EQ(render(deserialize_assistant_message(value_of(c.input))), c.expected) << c.input;
  }

  // The value overload of deserialize_tool_call takes an array and returns a list of calls,
  // whereas the text overload used above decodes a single call. The lambda encodes the whole list,
  // or returns the error text.
  auto tool_calls = [](std::string_view text) {
    auto r = deserialize_tool_call(value_of(text));
    return r ? json::to_string(json::encode(*r)) : r.error().to_string();
  };
  EXPECT_EQ(tool_calls("[]"), "[]");
  // Array and object forms may be mixed in one list, and the unknown `index` key of the second
  // call is dropped.
  EXPECT_EQ(tool_calls(R"([["c","function",["f","{}"]],{"function":{"arguments":"x","name":"g"},"id":"d","type":"function","index":0}])"),
            R"([{"function":{"arguments":"{}","name":"f"},"id":"c","type":"function"},{"function":{"arguments":"x","name":"g"},"id":"d","type":"function"}])");
  // Even an incomplete single call is reported as a wrong type, since the array check comes before
  // any field is examined.
  EXPECT_EQ(tool_calls(R"({"id":"c"})"), "invalid type: map, expected a sequence");
  EXPECT_EQ(tool_calls("null"), "invalid type: null, expected a sequence");
  EXPECT_EQ(tool_calls("[5]"), "invalid type: integer `5`, expected struct ToolCall");
  // None of the three fields is optional, so the value road can't shorten this array either.
  EXPECT_EQ(tool_calls(R"([["c","function"]])"), "invalid length 2, expected struct ToolCall with 3 elements");
  EXPECT_EQ(tool_calls(R"([["c","function",["f",""],1]])"), "invalid length 4, expected fewer elements in array");
  // Both id and type are absent here, and id is the one reported. The two checks below take away
  // one field at a time.
  EXPECT_EQ(tool_calls(R"([{"function":["f",""]}])"), "missing field `id`");
  EXPECT_EQ(tool_calls(R"([{"id":"c","function":["f",""]}])"), "missing field `type`");
  EXPECT_EQ(tool_calls(R"([{"id":"c","type":"function"}])"), "missing field `function`");
  // The first failing element ends the decoding.
  EXPECT_EQ(tool_calls(R"([["c","function",["f",""]],{"id":1},5])"), "invalid type: integer `1`, expected a string");

  // The arguments text is kept character for character, including the blank after the colon, and
  // is never parsed and written anew. The unknown `x` is dropped.
  EXPECT_EQ(render(deserialize_function_call(value_of(R"({"name":"f","arguments":"{\"b\": 1}","x":1})"))),
            R"({"arguments":"{\"b\": 1}","name":"f"})");
  EXPECT_EQ(render(deserialize_function_call(value_of(R"({"name":"f"})"))), "missing field `arguments`");
  EXPECT_EQ(render(deserialize_function_call(value_of(R"({"name":"f","arguments":{}})"))),
            "invalid type: map, expected a string");
  // Both fields are required, so one element is too few and, two checks further down, three are
  // too many. The two cases have different error texts.
  EXPECT_EQ(render(deserialize_function_call(value_of(R"(["f"])"))),
            "invalid length 1, expected struct FunctionCall with 2 elements");
  EXPECT_EQ(render(deserialize_function_call(value_of(R"(["f","a","b"])"))),
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(render(deserialize_function_call(value_of("7"))), "invalid type: integer `7`, expected struct FunctionCall");
}

TEST(Message, Encoder) {
  // The body struct has no role member; the message encoder adds the role from the alternative
  // held. The unset name is left out.
  EXPECT_EQ(json::to_string(serialize_message(ToolMessage{"42", "c1", std::nullopt})),
            R"({"content":"42","role":"tool","tool_call_id":"c1"})");
  // These aggregates are filled by position, content first and then name, so swapping two string
  // members would still compile but fail here.
  EXPECT_EQ(json::to_string(serialize_message(FunctionMessage{"r", "f"})), R"({"content":"r","name":"f","role":"function"})");
  EXPECT_EQ(json::to_string(serialize_message(UserMessage{UserContent(std::string("Hi")), "ann"})),
            R"({"content":"Hi","name":"ann","role":"user"})");
  // The same content field is written as an array when it holds parts, and as a bare string when
  // it holds text.
  EXPECT_EQ(json::to_string(serialize_message(UserMessage{UserContent(std::vector<ContentPart>{TextPart{"a"}}), {}})),
            R"({"content":[{"text":"a","type":"text"}],"role":"user"})");
  EXPECT_EQ(json::to_string(serialize_message(DeveloperMessage{"d", std::nullopt})), R"({"content":"d","role":"developer"})");
  EXPECT_EQ(json::to_string(serialize_message(AssistantMessage{})), R"({"role":"assistant"})");
  AssistantMessage a;
  // emplace() sets the optional to an empty list, which is written as []. Without it the key would
  // be missing, as in the check above, and the push_back below would act on an unset optional.
  a.tool_calls.emplace();
  EXPECT_EQ(json::to_string(serialize_message(a)), R"({"role":"assistant","tool_calls":[]})");
  a.tool_calls->push_back(ToolCall{"c1", ToolType::Function, FunctionCall{"f", "{}"}});
  a.function_call = FunctionCall{"g", ""};
  // An empty refusal is still a set one and must appear as "" in the output.
  a.refusal = "";
  EXPECT_EQ(json::to_string(serialize_message(a)),
            R"({"function_call":{"arguments":"","name":"g"},"refusal":"","role":"assistant","tool_calls":[{"function":{"arguments":"{}","name":"f"},"id":"c1","type":"function"}]})");
  // Quotes inside arguments are escaped, because the JSON stays a string within the outer JSON.
  EXPECT_EQ(json::to_string(serialize_function_call(FunctionCall{"f", "{\"a\":1}"})),
            R"({"arguments":"{\"a\":1}","name":"f"})");

  // The object starts with another `type` value to show that the entry is overwritten with
  // "function", while `x` is left alone.
  json::Object o{{"type", json::Value("mode")}, {"x", json::Value(1)}};
  serialize_tool_type_entry(o);
  EXPECT_EQ(json::to_string(json::Value(std::move(o))), R"({"type":"function","x":1})");
}

TEST(Message, Matchers) {
  // The result is the position in the role list, from 0 for system to 5 for function. Reordering
  // the roles shifts these numbers.
  EXPECT_EQ(match_message_role("system"), 0u);
  EXPECT_EQ(match_message_role("function"), 5u);
  // Names must match in full and in case: "System" and, below, "functions" give nullopt, not an
  // error.
  EXPECT_EQ(match_message_role("System"), std::nullopt);
  EXPECT_EQ(match_tool_type("function"), ToolType::Function);
  EXPECT_EQ(match_tool_type("functions"), std::nullopt);
}

TEST(Message, RoundTrips) {
  // Every field is set, with JSON inside the arguments string, so that a dropped or wrongly
  // escaped field breaks the comparison.
  AssistantMessage a{"c", "n", std::vector<ToolCall>{{"id", ToolType::Function, {"f", "{\"x\":[1]}"}}}, "r",
                     FunctionCall{"g", "{}"}};
  // Covers all six roles, with the assistant both full and empty, since an empty one must come
  // back with no field set. The user message carries a text part and an image part to exercise the
  // list form of content.
  const Message messages[] = {
      SystemMessage{"s", "sys"},
      UserMessage{UserContent(std::vector<ContentPart>{TextPart{"t"}, ImageUrlPart{{"u", ImageDetail::Auto}}}), {}},
      a,
      AssistantMessage{},
      ToolMessage{"out", "id", "tool"},
      DeveloperMessage{"d", std::nullopt},
      FunctionMessage{"c", "f"},
  };
  for (const auto& m : messages) testing::expect_round_trip(m);
  // The assistant body is also checked by itself, where no role is involved.
  testing::expect_round_trip(a);
  // Feeds the encoded value straight to the value decoder, with no text in between, so this route
  // is checked separately from the text one.
  auto core = deserialize_assistant_message(json::encode(a));
  // ASSERT ends the test on failure; going on would dereference a result that holds an error.
  ASSERT_TRUE(core.has_value());
  EXPECT_EQ(*core, a);
}

}  // namespace
}  // namespace drova::model
