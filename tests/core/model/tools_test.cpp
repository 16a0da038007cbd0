/*
 * Checks the decoders and encoders for tools, tool choices and response formats against tables of
 * JSON input and one expected string. That string is the re-encoded record on success or the
 * failure text, whose exact wording and column are part of the check. Records that keep free JSON
 * as text are printed field by field by two local helpers, while the others go through render. The
 * last two tests start from records built in memory, to check encoding and then the full round
 * trip.
 */
#include "core/model/tools.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/core/model/render.h"

namespace drova::model {
namespace {

using testing::Case;
using testing::render;

// FunctionDefinition and JsonSchemaFormat keep free JSON as text; the encoded
// form would turn it back into JSON, so these render the text itself.
std::string definition(std::string_view input) {
  auto r = deserialize_function_definition(input);
  if (!r) return r.error().to_string();
  std::string out = r->name + "|" + r->description.value_or("-") + "|" + r->parameters.value_or("<none>") + "|";
  // strict has three states, and the outer test tells an unset value from an explicit false.
  return out + (r->strict ? (*r->strict ? "true" : "false") : "-");
}
std::string schema_format(std::string_view input) {
  auto r = json::decode_text<JsonSchemaFormat>(input);
  if (!r) return r.error().to_string();
  // schema is a plain string with no absent state, so it needs no fallback: a missing schema
  // leaves nothing between its bars, while a null one prints as the word null.
  return r->name + "|" + r->description.value_or("-") + "|" + r->schema + "|" +
         (r->strict ? (*r->strict ? "true" : "false") : "-");
}

TEST(FunctionDefinition, ParametersAreFreeJsonKeptAsText) {
  // Parameters given as JSON are rewritten compactly with sorted keys, so {"b": 1, "a": [1.50, 2]}
  // becomes {"a":[1.5,2],"b":1}. A string is taken as the text itself and keeps its spacing, and
  // null counts as absent. The array ["f", null] is reported as length 3, not 2, because the
  // missing third element is filled by its default and counted before the fourth is found missing.
  const std::vector<Case> cases = {
      {R"({"name":"f"})", "f|-|<none>|-"},
      {R"({"name":"f","parameters":{"type":"object","properties":{}}})", R"(f|-|{"properties":{},"type":"object"}|-)"},
      {R"({"name":"f","parameters":{"b": 1, "a": [1.50, 2]}})", R"(f|-|{"a":[1.5,2],"b":1}|-)"},
      {R"({"name":"f","parameters":"{\"b\": 1}"})", R"(f|-|{"b": 1}|-)"},
      {R"({"name":"f","parameters":null,"description":"d","strict":false})", "f|d|<none>|false"},
      {R"({"name":"f","parameters":[1,2],"extra":{"x":[]}})", "f|-|[1,2]|-"},
      // The array form needs all four elements: the defaulted third may be
      // left off only when nothing follows.
      {R"(["f", null, {}, true])", "f|-|{}|true"},
      {R"(["f", null])", "invalid length 3, expected struct FunctionDefinition with 4 elements at line 1 column 11"},
      {R"(["f"])", "invalid length 1, expected struct FunctionDefinition with 4 elements at line 1 column 5"},
      {R"({"description":"d"})", "missing field `name` at line 1 column 19"},
      {R"({"name":"f","strict":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 26"},
      {R"({"name":"f","name":"g"})", "duplicate field `name` at line 1 column 18"},
      {R"({"name":"f","parameters":nul})", "expected ident at line 1 column 29"},
  };
  // Streaming the input names the failing row, and EXPECT_EQ lets the remaining rows run.
  for (const auto& c : cases) EXPECT_EQ(definition(c.input), c.expected) << c.input;
}

TEST(ChatCompletionTool, ClassDecoder) {
  // The type may be a plain string or a one-key object holding null, and both encode back to the
  // string. Unknown keys such as x are ignored, but a missing key or a short array is refused.
  const std::vector<Case> cases = {
      {R"({"type":"function","function":{"name":"f","parameters":{"type":"object"}}})",
       R"({"function":{"name":"f","parameters":{"type":"object"}},"type":"function"})"},
      {R"({"function":{"name":"f"},"type":{"function":null},"x":1})", R"({"function":{"name":"f"},"type":"function"})"},
      {R"(["function",["f",null,null,null]])", R"({"function":{"name":"f"},"type":"function"})"},
      {R"({"function":{"name":"f"}})", "missing field `type` at line 1 column 25"},
      {R"({"type":"function"})", "missing field `function` at line 1 column 19"},
      {R"({"type":"tool","function":{"name":"f"}})", "unknown variant `tool`, expected `function` at line 1 column 14"},
      {R"(["function"])", "invalid length 1, expected struct ChatCompletionTool with 2 elements at line 1 column 12"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(deserialize_chat_completion_tool(c.input)), c.expected) << c.input;
  EXPECT_EQ(render(deserialize_specific_function(R"({"name":"f","x":1})")), R"({"name":"f"})");
  // The record has one field, so a second element is refused where it starts, at column 6.
  EXPECT_EQ(render(deserialize_specific_function(R"(["f","g"])")), "trailing characters at line 1 column 6");
  EXPECT_EQ(render(json::decode_text<SpecificToolChoice>(R"({"type":"function"})")),
            "missing field `function` at line 1 column 19");
  // The variant's payload must be null. The map is refused before its brace is consumed, so the
  // position is column 20, the colon in front of it.
  EXPECT_EQ(render(json::decode_text<SpecificToolChoice>(R"({"type":{"function":{}},"function":{"name":"f"}})")),
            "invalid type: map, expected unit at line 1 column 20");
}

TEST(ToolChoice, ModeThenSpecificChoiceElseTheOneUntaggedText) {
  // Once the text is valid JSON, every mismatch gives this one message with no position, hiding
  // the inner reason: {"type":"function"} does not report its missing function key.
  const std::string no_match = "data did not match any variant of untagged enum ToolChoice";
  // Mode names are case-sensitive, and their object form needs a null payload, so {"required":{}}
  // fails. The last row is cut off after its comma and shows that broken JSON is reported as a
  // syntax error with a position instead of as a failed match.
  const std::vector<Case> cases = {
      {R"("auto")", R"("auto")"},
      {R"("required")", R"("required")"},
      {R"({"none":null})", R"("none")"},
      {R"({"auto":null})", R"("auto")"},
      {R"({"type":"function","function":{"name":"f"}})", R"({"function":{"name":"f"},"type":"function"})"},
      {R"({"function":{"name":"f","x":2},"type":{"function":null},"extra":1})",
       R"({"function":{"name":"f"},"type":"function"})"},
      {R"(["function",["f"]])", R"({"function":{"name":"f"},"type":"function"})"},
      {R"("AUTO")", no_match},
      {R"("Auto")", no_match},
      {"{}", no_match},
      {R"({"required":{}})", no_match},
      {R"({"type":"function"})", no_match},
      {R"({"type":{"function":{}},"function":{"name":"f"}})", no_match},
      {R"(["function",["f"],1])", no_match},
      {"null", no_match},
      {R"({"type":"function",)", "EOF while parsing a value at line 1 column 19"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(deserialize_tool_choice(c.input)), c.expected) << c.input;
}

TEST(JsonSchemaFormat, ClassCopyKeepsTheSchemaAsTextAndIgnoresUnknownKeys) {
  // Unlike function parameters, a null schema is kept as the text null and not treated as absent.
  // A missing schema is accepted in key form, but the array ["out",null] still fails because its
  // fourth element is missing.
  const std::vector<Case> cases = {
      {R"({"name":"out"})", "out|-||-"},
      {R"({"name":"out","schema":null})", "out|-|null|-"},
      {R"({"name":"out","schema":{"type":"object"},"strict":true,"other":1})", R"(out|-|{"type":"object"}|true)"},
      {R"({"name":"out","schema":"raw text"})", "out|-|raw text|-"},
      {R"(["out",null,{},null])", "out|-|{}|-"},
      {R"(["out",null])", "invalid length 3, expected struct JsonSchemaFormat with 4 elements at line 1 column 12"},
      {R"({"schema":{}})", "missing field `name` at line 1 column 13"},
  };
  for (const auto& c : cases) EXPECT_EQ(schema_format(c.input), c.expected) << c.input;
}

TEST(ResponseFormat, TaggedOnTypeWithTheSchemaAsAValue) {
  const std::string keys = "one of `name`, `description`, `schema`, `strict`";
  // The type tag is found wherever it stands among the keys and selects the body to decode. The
  // text and json_object forms ignore whatever accompanies the tag. For json_schema, unknown keys
  // beside the tag are ignored, but those inside the schema body are refused, and schema itself is
  // required. Array lengths are counted without the tag, so ["json_schema"] reports length 0.
  const std::vector<Case> cases = {
      {R"({"type":"text"})", R"({"type":"text"})"},
      {R"({"type":"json_object"})", R"({"type":"json_object"})"},
      {R"({"type":"text","json_schema":5})", R"({"type":"text"})"},
      {R"(["text",1,2])", R"({"type":"text"})"},
      {R"(["json_object",{"x":1}])", R"({"type":"json_object"})"},
      {R"({"json_schema":{"name":"out","schema":{}},"type":"json_schema"})",
       R"({"json_schema":{"name":"out","schema":{}},"type":"json_schema"})"},
      {R"({"type":"json_schema","json_schema":{"name":"out","schema":{"b":[1.50],"a":null},"strict":true},"x":1})",
       R"({"json_schema":{"name":"out","schema":{"a":null,"b":[1.5]},"strict":true},"type":"json_schema"})"},
      {R"({"type":"json_schema","json_schema":{"name":"out","schema":null,"description":null}})",
       R"({"json_schema":{"name":"out","schema":null},"type":"json_schema"})"},
      {R"(["json_schema",["out","d",[],false]])",
       R"({"json_schema":{"description":"d","name":"out","schema":[],"strict":false},"type":"json_schema"})"},
      // Body failures: from the buffer, without a position.
      {R"({"type":"json_schema","json_schema":{"name":"out","schema":{},"Name":"x"}})",
       "unknown field `Name`, expected " + keys},
      {R"({"type":"json_schema","json_schema":{"name":"out"}})", "missing field `schema`"},
      {R"({"type":"json_schema","json_schema":{"schema":{}}})", "missing field `name`"},
      {R"({"type":"json_schema"})", "missing field `json_schema`"},
      {R"({"type":"json_schema","json_schema":{"name":"a","schema":1},"json_schema":{"name":"b","schema":2}})",
       "duplicate field `json_schema`"},
      {R"({"type":"json_schema","json_schema":{"name":"a","schema":1,"schema":2}})", "duplicate field `schema`"},
      {R"({"type":"json_schema","json_schema":{"name":"a","schema":1,"strict":"no"}})",
       "invalid type: string \"no\", expected a boolean"},
      {R"(["json_schema"])", "invalid length 0, expected struct variant ResponseFormat::JsonSchema with 1 element"},
      {R"(["json_schema",["a",null,1,null],2])", "invalid length 2, expected 1 element in sequence"},
      // Tag failures: from the text, with its position.
      {R"("json_object")",
       "invalid type: string \"json_object\", expected internally tagged enum ResponseFormat at line 1 column 13"},
      {R"({"json_schema":{}})", "missing field `type` at line 1 column 18"},
      {"[]", "missing field `type` at line 1 column 2"},
      {R"({"type":"json","x":1})",
       "unknown variant `json`, expected one of `text`, `json_object`, `json_schema` at line 1 column 14"},
      {R"({"type":"text","type":"text"})", "duplicate field `type` at line 1 column 21"},
      {R"({"type":2})", "invalid type: integer `2`, expected variant identifier at line 1 column 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(deserialize_response_format(c.input)), c.expected) << c.input;
  // The result is the name's place in the order text, json_object, json_schema, counted from 0; a
  // name in another case gives no match.
  EXPECT_EQ(match_response_format_type("json_schema"), 2u);
  EXPECT_EQ(match_response_format_type("JSON_SCHEMA"), std::nullopt);
}

TEST(ResponseFormat, Encoder) {
  EXPECT_EQ(json::to_string(serialize_response_format(ResponseFormatText{})), R"({"type":"text"})");
  EXPECT_EQ(json::to_string(serialize_response_format(ResponseFormatJsonObject{})), R"({"type":"json_object"})");
  ResponseFormatJsonSchema js;
  js.json_schema.name = "out";
  // Here schema is a parsed JSON value, not text as in JsonSchemaFormat, so it is encoded as a
  // nested object.
  js.json_schema.schema = testing::value_of(R"({"type":"object"})");
  EXPECT_EQ(json::to_string(serialize_response_format(js)),
            R"({"json_schema":{"name":"out","schema":{"type":"object"}},"type":"json_schema"})");
  // The first encoding left out the unset description and strict; setting them on the same record
  // must add both keys in sorted position.
  js.json_schema.strict = true;
  js.json_schema.description = "d";
  EXPECT_EQ(json::to_string(serialize_response_format(js)),
            R"({"json_schema":{"description":"d","name":"out","schema":{"type":"object"},"strict":true},"type":"json_schema"})");
}

TEST(Tools, RoundTrips) {
  // The parameters text is already compact. Decoding rewrites JSON objects compactly with sorted
  // keys, so text with extra spaces or another key order would come back as a different string.
  testing::expect_round_trip(ChatCompletionTool{ToolType::Function, {"f", "d", R"({"type":"object"})", true}});
  testing::expect_round_trip(ChatCompletionTool{ToolType::Function, {"f", std::nullopt, std::nullopt, std::nullopt}});
  // Covers both alternatives of ToolChoice: a bare mode, encoded as a string, and a specific
  // function, encoded as an object.
  testing::expect_round_trip(ToolChoice(ToolChoiceMode::None));
  testing::expect_round_trip(ToolChoice(SpecificToolChoice{ToolType::Function, {"f"}}));
  testing::expect_round_trip(JsonSchemaFormat{"out", "d", R"({"a":[1,2.5]})", false});
  // The schema mixes an array, a string and an empty object, so nested values of several kinds
  // must survive the trip.
  ResponseFormatJsonSchema js{{"out", std::nullopt, testing::value_of(R"({"a":[1,2.5,"x"],"b":{}})"), true}};
  testing::expect_round_trip(ResponseFormat(js));
  testing::expect_round_trip(ResponseFormat(ResponseFormatText{}));
}

}  // namespace
}  // namespace drova::model
