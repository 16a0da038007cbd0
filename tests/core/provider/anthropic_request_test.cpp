// OpenAI chat bodies and messages in Messages API form.
#include <gtest/gtest.h>

#include <memory>

#include "core/log/log.h"
#include "core/provider/anthropic.h"
#include "tests/core/provider/anthropic_test_support.h"

namespace drova::provider {
namespace {

using testing::J;

struct Case {
  const char* name;
  const char* in;
  const char* out;
};

json::Value translated(std::string_view in) {
  json::Value body = J(in);
  Result<void> r = anthropic_transform_request(body);
  EXPECT_TRUE(r) << in;
  return body;
}

TEST(AnthropicRequest, RefusesBodiesWithoutMessages) {
  for (std::string_view in : {R"({"messages":[]})", R"({"model":"m","input":"x"})", R"({"messages":{}})", "[]"}) {
    json::Value body = J(in);
    Result<void> r = anthropic_transform_request(body);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(llm_error_to_string(r.error()), "bad request: messages array must not be empty");
  }
}

TEST(AnthropicRequest, Translations) {
  const Case cases[] = {
      {"system texts lifted in order, empty ones dropped, cache marker carried",
       R"({"messages":[{"role":"system","content":"A","name":"n"},{"role":"user","content":"u"},
          {"role":"developer","content":"B","cache_control":null},{"role":"system","content":""},
          {"role":"system","content":[{"type":"text","text":"C"}]},{"role":"system","content":3}]})",
       R"({"max_tokens":4096,"messages":[{"role":"user","content":[{"type":"text","text":"u"}]}],
          "system":[{"type":"text","text":"A"},{"cache_control":null,"text":"B","type":"text"},
          {"type":"text","text":"C"}]})"},
      {"only system messages leave an empty list",
       R"({"messages":[{"role":"system","content":"S"}],"system":"old"})",
       R"({"max_tokens":4096,"messages":[],"system":[{"type":"text","text":"S"}]})"},
      {"no system block keeps an earlier system value",
       R"({"messages":[{"role":"system","content":""},{"role":"user","content":"u"}],"system":"old"})",
       R"({"max_tokens":4096,"messages":[{"role":"user","content":[{"type":"text","text":"u"}]}],"system":"old"})"},
      {"tool results and a user message share one turn; assistants merge",
       R"({"messages":[{"role":"user","content":"q"},{"role":"assistant","content":"a1"},
          {"role":"assistant","content":"a2"},{"role":"tool","tool_call_id":"t1","content":"r1"},
          {"role":"tool","tool_call_id":"t2","content":"r2"},{"role":"user","content":"more"}]})",
       R"({"max_tokens":4096,"messages":[{"role":"user","content":[{"type":"text","text":"q"}]},
          {"role":"assistant","content":[{"type":"text","text":"a1"},{"type":"text","text":"a2"}]},
          {"role":"user","content":[
            {"type":"tool_result","tool_use_id":"t1","content":[{"type":"text","text":"r1"}]},
            {"type":"tool_result","tool_use_id":"t2","content":[{"type":"text","text":"r2"}]},
            {"type":"text","text":"more"}]}]})"},
      {"unknown roles pass through and merge with their own kind",
       R"({"messages":[{"role":"critic","content":"x"},{"role":"critic","content":{"k":1}},
          {"role":"critic"}]})",
       R"({"max_tokens":4096,"messages":[{"role":"critic","content":[{"type":"text","text":"x"},
          {"type":"text","text":"{\"k\":1}"}]}]})"},
      {"entries that are not objects stay apart",
       R"({"messages":[1,2]})", R"({"max_tokens":4096,"messages":[1,2]})"},
      {"output length, stop sequence and tool choice",
       R"({"messages":[{"role":"user","content":"u"}],"max_completion_tokens":77,"stop":"END",
          "tool_choice":"required","tools":[]})",
       R"({"max_tokens":77,"messages":[{"role":"user","content":[{"type":"text","text":"u"}]}],
          "stop_sequences":["END"],"tool_choice":{"type":"any"},"tools":[]})"},
      {"max_tokens wins over max_completion_tokens; null stop; auto",
       R"({"messages":[{"role":"user","content":"u"}],"max_tokens":"x","max_completion_tokens":5,"stop":null,
          "tool_choice":"auto"})",
       R"({"max_tokens":"x","messages":[{"role":"user","content":[{"type":"text","text":"u"}]}],
          "stop_sequences":[],"tool_choice":{"type":"auto"}})"},
      {"none drops the tools",
       R"({"messages":[{"role":"user","content":"u"}],"stop":["a","b"],"tool_choice":"none",
          "tools":[{"type":"function","function":{"name":"f"}},{"type":"function","function":{"name":"g"}}]})",
       R"({"max_tokens":4096,"messages":[{"role":"user","content":[{"type":"text","text":"u"}]}],
          "stop_sequences":["a","b"]})"},
      {"a named function; an object without a name; other values",
       R"({"messages":[{"role":"user","content":"u"}],
          "tool_choice":{"type":"function","function":{"name":"lookup"}}})",
       R"({"max_tokens":4096,"messages":[{"role":"user","content":[{"type":"text","text":"u"}]}],
          "tool_choice":{"type":"tool","name":"lookup"}})"},
      {"tool choice object without a name", R"({"messages":[{"role":"user","content":"u"}],"tool_choice":{}})",
       R"({"max_tokens":4096,"messages":[{"role":"user","content":[{"type":"text","text":"u"}]}],
          "tool_choice":{"type":"auto"}})"},
      {"tools: server tools kept, function tools rebuilt",
       R"({"messages":[{"role":"user","content":"u"}],"tools":[
          {"type":"web_search_20250305","name":"web_search","max_uses":2},
          {"type":"function","function":{"name":"f","description":"d","strict":true,
            "parameters":{"type":"object","properties":{"a":{"type":"string"}}}}},
          {"type":"function","function":{"name":"g","cache_control":{"type":"inner"}},"cache_control":{"type":"outer"}},
          {"type":"function","function":{"name":"h","parameters":{"type":"array"},"cache_control":1}},
          {"type":"function","function":{"name":"i","parameters":null}},
          {"type":"function","function":{"name":"j","parameters":{}}},
          {"type":"function"},"junk"]})",
       R"({"max_tokens":4096,"messages":[{"role":"user","content":[{"type":"text","text":"u"}]}],"tools":[
          {"type":"web_search_20250305","name":"web_search","max_uses":2},
          {"name":"f","description":"d","input_schema":{"type":"object","properties":{"a":{"type":"string"}}}},
          {"name":"g","input_schema":{"type":"object","properties":{}},"cache_control":{"type":"outer"}},
          {"name":"h","input_schema":{"type":"object"},"cache_control":1},
          {"name":"i","input_schema":{"type":"object"}},
          {"name":"j","input_schema":{"type":"object"}},
          {"name":"","input_schema":{"type":"object","properties":{}}},
          {"name":"","input_schema":{"type":"object","properties":{}}}]})"},
      {"tools that are not a list are dropped",
       R"({"messages":[{"role":"user","content":"u"}],"tools":{"a":1}})",
       R"({"max_tokens":4096,"messages":[{"role":"user","content":[{"type":"text","text":"u"}]}]})"},
      {"low effort raises a small max_tokens; sampling settings stay; OpenAI-only keys go",
       R"({"messages":[{"role":"user","content":"u"}],"reasoning_effort":"low","max_tokens":1024,"seed":7,
          "temperature":0.5,"top_p":0.9,"n":2,"user":"x","presence_penalty":0,"frequency_penalty":0,
          "logit_bias":{},"stream_options":{},"parallel_tool_calls":true,"service_tier":"auto","stream":false,
          "model":"claude-3"})",
       R"({"max_tokens":1025,"messages":[{"role":"user","content":[{"type":"text","text":"u"}]}],"seed":7,
          "temperature":0.5,"top_p":0.9,"stream":false,"model":"claude-3",
          "thinking":{"type":"enabled","budget_tokens":1024}})"},
      {"a large max_tokens stays; unknown efforts take the medium budget",
       R"({"messages":[{"role":"user","content":"u"}],"reasoning_effort":"extreme","max_tokens":9000})",
       R"({"max_tokens":9000,"messages":[{"role":"user","content":[{"type":"text","text":"u"}]}],
          "thinking":{"type":"enabled","budget_tokens":4096}})"},
      {"effort from extra_body; a fractional max_tokens is replaced",
       R"({"messages":[{"role":"user","content":"u"}],"extra_body":{"reasoning_effort":"high","other":1},
          "max_tokens":20000.0,"thinking":"old"})",
       R"({"max_tokens":16385,"messages":[{"role":"user","content":[{"type":"text","text":"u"}]}],
          "thinking":{"type":"enabled","budget_tokens":16384}})"},
      {"a non-string effort without extra_body gives no thinking",
       R"({"messages":[{"role":"user","content":"u"}],"reasoning_effort":3,"max_tokens":-1})",
       R"({"max_tokens":-1,"messages":[{"role":"user","content":[{"type":"text","text":"u"}]}]})"},
      {"JSON mode goes first in system",
       R"({"messages":[{"role":"system","content":"S"},{"role":"user","content":"u"}],
          "response_format":{"type":"json_object"}})",
       R"({"max_tokens":4096,"messages":[{"role":"user","content":[{"type":"text","text":"u"}]}],"system":[
          {"type":"text","text":"Respond with valid JSON only. Do not include any text outside the JSON object."},
          {"type":"text","text":"S"}]})"},
      {"text format adds nothing; json_schema without its member adds nothing",
       R"({"messages":[{"role":"user","content":"u"}],"response_format":{"type":"json_schema"}})",
       R"({"max_tokens":4096,"messages":[{"role":"user","content":[{"type":"text","text":"u"}]}]})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(translated(c.in), J(c.out)) << c.name << "\n" << json::to_string(translated(c.in));
}

TEST(AnthropicRequest, SchemaInstructionText) {
  json::Value body = translated(R"({"messages":[{"role":"user","content":"u"}],"system":"not a list",
      "response_format":{"type":"json_schema","json_schema":{"schema":{"type":"object"}}}})");
  EXPECT_EQ(body["system"].as_array()->size(), 1u);
  EXPECT_EQ(*body["system"].pointer("/0/text")->as_string(),
            "Respond with valid JSON matching the following schema named 'output':\n"
            "```json\n{\n  \"type\": \"object\"\n}\n```\nDo not include any text outside the JSON object.");
  EXPECT_EQ(body["system"].pointer("/0")->as_object()->size(), 2u);  // type and text only

  body = translated(R"({"messages":[{"role":"user","content":"u"}],"response_format":{"type":"json_schema",
      "json_schema":{"name":"answer","schema":{"z":[1,{"b":"x\"y"},[]],"a":{},"m":null,"f":1.5}}}})");
  EXPECT_EQ(*body["system"].pointer("/0/text")->as_string(),
            "Respond with valid JSON matching the following schema named 'answer':\n"
            "```json\n"
            "{\n"
            "  \"a\": {},\n"
            "  \"f\": 1.5,\n"
            "  \"m\": null,\n"
            "  \"z\": [\n"
            "    1,\n"
            "    {\n"
            "      \"b\": \"x\\\"y\"\n"
            "    },\n"
            "    []\n"
            "  ]\n"
            "}\n"
            "```\n"
            "Do not include any text outside the JSON object.");

  body = translated(R"({"messages":[{"role":"user","content":"u"}],
      "response_format":{"type":"json_schema","json_schema":{"name":5}}})");
  EXPECT_EQ(*body["system"].pointer("/0/text")->as_string(),
            "Respond with valid JSON matching the following schema named 'output':\n```json\n{}\n```\n"
            "Do not include any text outside the JSON object.");
}

TEST(AnthropicMessages, Conversions) {
  const Case cases[] = {
      {"system, strings and role-less objects pass through", R"({"role":"system","content":"s"})",
       R"({"role":"system","content":"s"})"},
      {"a string", R"("hello")", R"("hello")"},
      {"no role", R"({"content":"x"})", R"({"content":"x"})"},
      {"user text, name dropped", R"({"role":"user","content":"","name":"n"})",
       R"({"role":"user","content":[{"type":"text","text":""}]})"},
      {"user number content", R"({"role":"user","content":42})",
       R"({"role":"user","content":[{"type":"text","text":"42"}]})"},
      {"user without content ignores its cache marker", R"({"role":"user","cache_control":{"type":"ephemeral"}})",
       R"({"role":"user","content":[]})"},
      {"user parts, the message marker on the last block only",
       R"({"role":"user","cache_control":{"type":"ephemeral"},"content":[
          {"type":"text","text":"a"},{"type":"text","text":"b","cache_control":{"type":"part"}}]})",
       R"({"role":"user","content":[{"type":"text","text":"a"},
          {"type":"text","text":"b","cache_control":{"type":"ephemeral"}}]})"},
      {"image, document and dropped parts",
       R"({"role":"user","content":[
          {"type":"image_url","image_url":{"url":"data:image/png;base64,QUJD","detail":"high"},"cache_control":1},
          {"type":"image_url","image_url":{"url":"https://x/y.png"}},
          {"type":"image_url","image_url":{"url":"data:;base64,QUJD"}},
          {"type":"image_url","image_url":{"url":"data:nocomma"}},
          {"type":"image_url"},{"type":"document","document":{"data":"UERG"}},
          {"type":"document","document":{"data":"eA==","media_type":"text/plain"}},{"type":"document"},
          {"type":"text"},7,{"text":"no type"}]})",
       R"({"role":"user","content":[
          {"type":"image","source":{"type":"base64","media_type":"image/png","data":"QUJD"},"cache_control":1},
          {"type":"image","source":{"type":"url","url":"https://x/y.png"}},
          {"type":"image","source":{"type":"base64","media_type":"","data":"QUJD"}},
          {"type":"image","source":{"type":"url","url":"data:nocomma"}},
          {"type":"document","source":{"type":"base64","media_type":"application/pdf","data":"UERG"}},
          {"type":"document","source":{"type":"base64","media_type":"text/plain","data":"eA=="}},
          {"type":"text","text":""}]})"},
      {"tool result from text; id sanitised; marker carried",
       R"({"role":"tool","tool_call_id":"call.1","content":"r","cache_control":{"type":"ephemeral"},"is_error":true})",
       R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"call_1","content":[{"type":"text","text":"r"}],
          "cache_control":{"type":"ephemeral"}}]})"},
      {"tool result without content", R"({"role":"tool"})",
       R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"","content":[{"type":"text","text":""}]}]})"},
      {"tool result with an empty list", R"({"role":"tool","tool_call_id":"t","content":[]})",
       R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"t","content":[]}]})"},
      {"tool result parts",
       R"({"role":"tool","tool_call_id":"t","content":[{"type":"text","text":"a","cache_control":1},
          {"type":"document","document":{"data":"x"}},{"type":"image_url"},
          {"type":"image_url","image_url":{"url":"data:image/gif;base64,R0"}},5]})",
       R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"t","content":[{"type":"text","text":"a"},
          {"type":"text","text":""},{"type":"image","source":{"type":"url","url":""}},
          {"type":"image","source":{"type":"base64","media_type":"image/gif","data":"R0"}},
          {"type":"text","text":""}]}]})"},
      {"function result", R"({"role":"function","name":"get weather","content":"sunny","cache_control":1})",
       R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"get_weather",
          "content":[{"type":"text","text":"sunny"}]}]})"},
      {"function result without content", R"({"role":"function","content":[1]})",
       R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"","content":[{"type":"text","text":""}]}]})"},
      {"assistant text and tool calls; ids kept as given",
       R"({"role":"assistant","content":"let me look","cache_control":{"type":"ephemeral"},"refusal":"r",
          "tool_calls":[{"id":"call.1","type":"function",
            "function":{"name":"f","arguments":" {\"b\":1,\"a\":[true,null]} "}},
          {"id":"c2","function":{"name":"g","arguments":""}},{"id":"c3","function":{"name":"h"}},
          {"id":"c4","function":{"name":"i","arguments":"[1,2]"}},{"id":"c5","function":{"arguments":"7"}},
          {"id":"c6","function":{"arguments":"{bad"}},"x"]})",
       R"({"role":"assistant","content":[{"type":"text","text":"let me look","cache_control":{"type":"ephemeral"}},
          {"type":"tool_use","id":"call.1","name":"f","input":{"a":[true,null],"b":1}},
          {"type":"tool_use","id":"c2","name":"g","input":{}},{"type":"tool_use","id":"c3","name":"h","input":{}},
          {"type":"tool_use","id":"c4","name":"i","input":[1,2]},{"type":"tool_use","id":"c5","name":"","input":7},
          {"type":"tool_use","id":"c6","name":"","input":{}},{"type":"tool_use","id":"","name":"","input":{}}]})"},
      {"assistant null content with a tool call",
       R"({"role":"assistant","content":null,"tool_calls":[{"id":"c","function":{"name":"f","arguments":"{}"}}]})",
       R"({"role":"assistant","content":[{"type":"tool_use","id":"c","name":"f","input":{}}]})"},
      {"assistant with nothing", R"({"role":"assistant"})",
       R"({"role":"assistant","content":[{"type":"text","text":""}]})"},
      {"assistant with parts and an empty marker-carrying text",
       R"({"role":"assistant","content":[{"type":"text","text":"x"}],"cache_control":1,"tool_calls":[]})",
       R"({"role":"assistant","content":[{"type":"text","text":""}]})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(anthropic_convert_messages(J(c.in)), J(c.out)) << c.name << "\n"
                                                              << json::to_string(anthropic_convert_messages(J(c.in)));
}

TEST(AnthropicMessages, UnknownPartTypesWarnAndFallBackToText) {
  auto recorder = std::make_shared<log::RecordingSubscriber>();
  log::set_subscriber(recorder);
  json::Value out = anthropic_convert_messages(J(R"({"role":"user","content":[
      {"type":"input_audio","input_audio":{"data":"x","format":"wav"}},{"type":"image_url"},
      {"type":"video","text":"described","cache_control":1}]})"));
  log::set_subscriber(nullptr);
  EXPECT_EQ(out, J(R"({"role":"user","content":[{"type":"text","text":"described"}]})"));
  auto events = recorder->events_for("drova_llm::provider::anthropic");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, log::Level::Warn);
  EXPECT_EQ(events[0].message, "unrecognized user content part type; falling back to text");
  EXPECT_EQ(events[0].field("part_type"), "input_audio");
  EXPECT_EQ(events[1].field("part_type"), "video");
}

TEST(AnthropicMessages, SanitizesToolCallIds) {
  std::string clean(40, 'a');
  clean += "_-Z9";
  const char* before = clean.data();
  std::string same = sanitize_tool_call_id(std::move(clean));
  EXPECT_EQ(same.data(), before);  // handed back, not copied
  EXPECT_EQ(sanitize_tool_call_id(""), "");
  EXPECT_EQ(sanitize_tool_call_id("a\xE2\x82\xAC" "b"), "a_b");    // one three-byte character
  EXPECT_EQ(sanitize_tool_call_id("\xF0\x9F\x98\x80.x y"), "__x_y");  // four bytes, then ASCII
  EXPECT_EQ(sanitize_tool_call_id("\x80\x80"), "__");                  // stray bytes count alone
}

}  // namespace
}  // namespace drova::provider
