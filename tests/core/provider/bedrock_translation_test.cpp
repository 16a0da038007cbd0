// The Converse body translations: chat request in, Converse answer out, and
// the events of a converse stream, as tables of JSON texts.
#include <gtest/gtest.h>

#include "core/log/log.h"
#include "core/provider/bedrock.h"

namespace drova::provider {
namespace {

// Pins down the Bedrock Converse translations by comparing text with text. JSON literals are
// parsed, run through the request or response rewrite, which changes the value in place, and
// printed again for an exact string comparison. Stream events take another path: event type and
// payload go to the chunk converter, and its result is flattened into one line, so that an absent
// member and an empty one look different. Printed objects have their keys in alphabetical order,
// so expected texts must be written that way and without spaces. The logging test swaps the
// process-wide log subscriber and has to put it back.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  if (!v) throw std::runtime_error("bad test JSON: " + std::string(text));
  return std::move(*v);
}

// Works on a parsed copy because the rewrite edits its argument. The whole result is printed, so a
// row also fails when the translation leaves an extra member behind, such as "model" or "stream".
std::string request_of(std::string_view body) {
  json::Value v = parsed(body);
  bedrock_transform_request(v);
  return json::to_string(v);
}

// Each row gives a chat request and the complete Converse body expected for it. An output always
// has "messages", even when the input has none or is not an object, because the translation builds
// a fresh body instead of editing the old one member by member.
TEST(BedrockRequest, Translation) {
  // Both members point at string literals, which live as long as the program, so the table owns
  // nothing.
  struct Case {
    const char* in;
    const char* out;
  };
  // Some rows fix a precedence or a fallback. With max_tokens 10 and max_completion_tokens 20,
  // maxTokens is 10; the second is used only when the first is absent, and a null max_tokens still
  // counts as present. A single "stop" text is wrapped into an array, an array passes as it is,
  // and the number 5 gives an empty one. Tool call arguments are text that must parse as one whole
  // JSON value: "[1]" becomes [1], while "[1] x" and "not json" become {}. Effort "low" gives a
  // budget of 1024, "extreme" the 4096 of "medium", and the number 3 no thinking at all.
  const Case cases[] = {
      // Bodies without messages, or not objects at all.
      {R"({"model":"m","input":"x"})", R"({"messages":[]})"},
      {R"([1,2])", R"({"messages":[]})"},
      {R"("text")", R"({"messages":[]})"},
      {R"({"model":"m","stream":true,"messages":[{"role":"user","content":"hi","name":"n"}]})",
       R"({"messages":[{"content":[{"text":"hi"}],"role":"user"}]})"},
      // System and developer text wherever it stands; JSON mode last.
      {R"({"messages":[{"role":"user","content":"a"},{"role":"system","content":"s1"},
           {"role":"developer","content":[{"type":"text","text":"d1"},{"text":"d2"},"x",{"type":"text"}]},
           {"role":"function","content":"f","name":"fn"},{"role":"user"}],
          "response_format":{"type":"json_object"}})",
       R"({"messages":[{"content":[{"text":"a"}],"role":"user"},{"content":[{"text":""}],"role":"user"}],)"
       R"("system":[{"text":"s1"},{"text":"d1"},{"text":"d2"},)"
       R"({"text":"You MUST respond with valid JSON only. No other text."}]})"},
      // Content parts.
      {R"({"messages":[{"role":"user","content":[{"type":"input_audio","input_audio":{}}]}]})",
       R"({"messages":[{"content":[],"role":"user"}]})"},
      {R"({"messages":[{"role":"user","content":[
           {"type":"image_url","image_url":{"url":"data:image/png;base64,UEFZ"}},
           {"type":"image_url","image_url":{"url":"data:image/jpg;base64,Qg=="}},
           {"type":"image_url","image_url":{"url":"data:image/svg+xml"}},
           {"type":"image_url","image_url":{"url":"data:;base64,QQ"}},
           {"type":"image_url","image_url":{"url":"data:image/png;utf8,x"}},
           {"type":"image_url","image_url":{"url":"https://x/y.png","detail":"high"}},
           {"type":"image_url","image_url":{}},
           {"type":"text","text":"t"},{"type":"video"},7]}]})",
       R"({"messages":[{"content":[)"
       R"({"image":{"format":"png","source":{"bytes":"UEFZ"}}},)"
       R"({"image":{"format":"jpg","source":{"bytes":"Qg=="}}},)"
       R"({"image":{"format":"svg+xml","source":{"bytes":""}}},)"
       R"({"image":{"format":"jpeg","source":{"bytes":"QQ"}}},)"
       R"({"image":{"format":"png","source":{"bytes":""}}},)"
       R"({"text":"https://x/y.png"},{"text":""},{"text":"t"}],"role":"user"}]})"},
      {R"({"messages":[{"role":"user","content":[{"type":"document","document":{"data":"JVBE"}},
           {"type":"document","document":{"data":"aGk=","media_type":"text/plain"}}]}]})",
       R"({"messages":[{"content":[{"document":{"format":"pdf","name":"doc","source":{"bytes":"JVBE"}}},)"
       R"({"document":{"format":"plain","name":"doc","source":{"bytes":"aGk="}}}],"role":"user"}]})"},
      // Assistant turns and tool calls.
      {R"({"messages":[{"role":"assistant"},{"role":"assistant","content":""},
           {"role":"assistant","content":"x","tool_calls":[
             {"id":"c1","type":"function","function":{"name":"f","arguments":"{\"b\":1,\"a\":[2]}"}},
             {"id":"c2","function":{"name":"g","arguments":"not json"}},
             {"function":{"name":"h","arguments":"{}"}},
             {"id":"c4","function":{"name":"k"}},
             {"id":"c5","function":{"name":"l","arguments":"[1] x"}},
             {"id":"c6","function":{"name":"m","arguments":"[1]"}}]}]})",
       R"({"messages":[{"content":[{"text":""}],"role":"assistant"},{"content":[{"text":""}],"role":"assistant"},)"
       R"({"content":[{"text":"x"},)"
       R"({"toolUse":{"input":{"a":[2],"b":1},"name":"f","toolUseId":"c1"}},)"
       R"({"toolUse":{"input":{},"name":"g","toolUseId":"c2"}},)"
       R"({"toolUse":{"input":{},"name":"h","toolUseId":null}},)"
       R"({"toolUse":{"input":{},"name":"k","toolUseId":"c4"}},)"
       R"({"toolUse":{"input":{},"name":"l","toolUseId":"c5"}},)"
       R"({"toolUse":{"input":[1],"name":"m","toolUseId":"c6"}}],"role":"assistant"}]})"},
      {R"({"messages":[{"role":"tool","tool_call_id":"c1","content":"r1"},
           {"role":"tool","tool_call_id":"c2","content":[{"type":"text","text":"x"}],"is_error":true},
           {"role":"tool","is_error":"true"},{"role":"user","content":"next"}]})",
       R"({"messages":[)"
       R"({"content":[{"toolResult":{"content":[{"text":"r1"}],"status":"success","toolUseId":"c1"}}],"role":"user"},)"
       R"({"content":[{"toolResult":{"content":[{"text":""}],"status":"error","toolUseId":"c2"}}],"role":"user"},)"
       R"({"content":[{"toolResult":{"content":[{"text":""}],"status":"success","toolUseId":""}}],"role":"user"},)"
       R"({"content":[{"text":"next"}],"role":"user"}]})"},
      // Inference settings.
      {R"({"max_tokens":10,"max_completion_tokens":20,"temperature":0.5,"top_p":1,"stop":"END"})",
       R"({"inferenceConfig":{"maxTokens":10,"stopSequences":["END"],"temperature":0.5,"topP":1},"messages":[]})"},
      {R"({"max_completion_tokens":20,"stop":["a",1]})",
       R"({"inferenceConfig":{"maxTokens":20,"stopSequences":["a",1]},"messages":[]})"},
      {R"({"max_tokens":null,"stop":5})", R"({"inferenceConfig":{"maxTokens":null,"stopSequences":[]},"messages":[]})"},
      // Tools; tool choice never reaches the body.
      {R"({"tools":[],"tool_choice":"required","parallel_tool_calls":false})",
       R"({"messages":[],"toolConfig":{"tools":[]}})"},
      {R"({"tools":[{"type":"function","function":{"name":"f"}},
                   {"function":{"name":"g","description":"d","parameters":{"type":"object","required":["x"]},"strict":true}}],
          "tool_choice":{"type":"function","function":{"name":"g"}}})",
       R"({"messages":[],"toolConfig":{"tools":[)"
       R"({"toolSpec":{"description":null,"inputSchema":{"json":{"type":"object"}},"name":"f"}},)"
       R"({"toolSpec":{"description":"d","inputSchema":{"json":{"required":["x"],"type":"object"}},"name":"g"}}]}})"},
      // Thinking, guardrails and what is dropped.
      {R"({"reasoning_effort":"low","max_tokens":100})",
       R"({"additionalModelRequestFields":{"thinking":{"budget_tokens":1024,"type":"enabled"}},)"
       R"("inferenceConfig":{"maxTokens":100},"messages":[]})"},
      {R"({"reasoning_effort":"high"})",
       R"({"additionalModelRequestFields":{"thinking":{"budget_tokens":16384,"type":"enabled"}},"messages":[]})"},
      {R"({"reasoning_effort":"medium"})",
       R"({"additionalModelRequestFields":{"thinking":{"budget_tokens":4096,"type":"enabled"}},"messages":[]})"},
      {R"({"reasoning_effort":"extreme"})",
       R"({"additionalModelRequestFields":{"thinking":{"budget_tokens":4096,"type":"enabled"}},"messages":[]})"},
      {R"({"reasoning_effort":3,"extra_body":{"reasoning_effort":"low","guardrailConfig":{"guardrailIdentifier":"g"},"x":1},
          "seed":1,"user":"u","n":2,"logit_bias":{},"stream_options":{}})",
       R"({"guardrailConfig":{"guardrailIdentifier":"g"},"messages":[]})"},
      {R"({"response_format":{"type":"json_schema","json_schema":{"name":"n"}}})",
       R"({"messages":[],"system":[{"text":"You MUST respond with valid JSON only. No other text."}]})"},
      {R"({"response_format":{"type":"text"}})", R"({"messages":[]})"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run shows every failing row; the input
  // is printed because the rows have no names.
  for (const Case& c : cases) EXPECT_EQ(request_of(c.in), c.out) << c.in;
}

// The schema goes to the model as text inside the system prompt, so its exact layout is part of
// what is sent. These cases fix the wording around it, the two-space indent and the order of keys.
TEST(BedrockRequest, SchemaInstructionIsIndentedJson) {
  // Splices the schema text into a request by hand. The closing "}}}" ends json_schema,
  // response_format and the body, in that order, so the argument must be one complete JSON value
  // or parsed() throws.
  auto system_text = [](std::string_view schema) {
    json::Value v = parsed(std::string(R"({"response_format":{"type":"json_schema","json_schema":{"name":"n","schema":)") +
                           std::string(schema) + "}}}");
    bedrock_transform_request(v);
    // The path is a JSON pointer to the first system block. The requests built here hold no system
    // messages, so the instruction is that first block. The result is dereferenced directly and
    // relies on the translation having written it.
    return *v.pointer("/system/0/text")->as_string();
  };
  const std::string head = "You MUST respond with valid JSON only that conforms to this schema:\n```json\n";
  const std::string tail = "\n```\nNo other text outside the JSON.";
  // Guards the two constants against an accidental edit: the head is 76 characters and the tail
  // 36, which makes 112. Whoever changes the wording must change this sum as well.
  EXPECT_EQ(head.size() + tail.size(), 112u);
  // The smallest schema with a member: one key already takes three lines, with the braces on lines
  // of their own.
  EXPECT_EQ(system_text(R"({"type":"object"})"), head + "{\n  \"type\": \"object\"\n}" + tail);
  // The input order type, properties, required, n comes out as n, properties, required, type. An
  // empty object or array stays closed on one line, as "e": {} and [] show, while filled ones put
  // each element on its own line.
  EXPECT_EQ(system_text(R"({"type":"object","properties":{"a":{"type":"string"},"e":{}},"required":["a",[]],"n":1.5})"),
            head +
                "{\n  \"n\": 1.5,\n  \"properties\": {\n    \"a\": {\n      \"type\": \"string\"\n    },\n"
                "    \"e\": {}\n  },\n  \"required\": [\n    \"a\",\n    []\n  ],\n  \"type\": \"object\"\n}" +
                tail);
  // A schema that is present but null still gets the long instruction with "null" between the
  // fences. Only a missing schema falls back to the short JSON sentence, as the json_schema row of
  // the request table shows.
  EXPECT_EQ(system_text("null"), head + "null" + tail);
}

// A response with its clock-dependent "created" checked and removed.
std::string response_of(std::string_view body) {
  // Parsed afresh for each call, since the response rewrite also replaces the value it is given.
  json::Value v = parsed(body);
  bedrock_transform_response(v);
  const json::Value* created = v.find("created");
  // The time differs on each run, so only its type and a lower bound can be checked; that is
  // enough to catch a missing, zero or non-integer stamp. The null test comes first so that a
  // missing member fails the check without being read.
  EXPECT_TRUE(created && created->is_u64() && *created->as_u64() > 1700000000u);
  // Must come after the check and before printing, or no fixed text could match. as_object() can
  // be dereferenced because even an input such as [1] is turned into an object by the rewrite.
  v.as_object()->erase("created");
  return json::to_string(v);
}

// Covers whole answers first, then the stop reason mapping on its own.
TEST(BedrockResponse, Translation) {
  // The "out" text leaves out "created", because response_of removes it before printing.
  struct Case {
    const char* in;
    const char* out;
  };
  // Text blocks are joined, so "a" and "b" with other blocks between them give "ab"; with no text
  // block the content is null rather than empty. The id is requestId if present, then
  // conversationId, then a fixed text. A requestId of null counts as present and stays null. Tool
  // input becomes a JSON text with sorted keys, so unit, city turns into city, unit, and missing
  // input becomes "{}". Counts of -1 and 2.5 are not non-negative integers and become 0.
  const Case cases[] = {
      {R"({"output":{"message":{"role":"assistant","content":[{"text":"Hi"}]}},"stopReason":"end_turn",
          "usage":{"inputTokens":10,"outputTokens":5,"totalTokens":15}})",
       R"({"choices":[{"finish_reason":"stop","index":0,"message":{"content":"Hi","role":"assistant"}}],)"
       R"("id":"bedrock-resp","model":"","object":"chat.completion",)"
       R"("usage":{"completion_tokens":5,"prompt_tokens":10,"total_tokens":15}})"},
      {R"({"output":{"message":{"content":[{"text":"a"},"s",3,{"image":{}},{"text":"b"},
          {"toolUse":{"toolUseId":"t1","name":"get_weather","input":{"unit":"c","city":"Oslo"}}},
          {"toolUse":{"toolUseId":"t2","name":"n","input":{}}},{"toolUse":{"toolUseId":"t3","name":"m"}},
          {"toolUse":"odd"}]}},
          "stopReason":"tool_use","requestId":"r1","conversationId":"c1","usage":{"inputTokens":-1,"outputTokens":2.5}})",
       R"({"choices":[{"finish_reason":"tool_calls","index":0,"message":{"content":"ab","role":"assistant","tool_calls":[)"
       R"({"function":{"arguments":"{\"city\":\"Oslo\",\"unit\":\"c\"}","name":"get_weather"},"id":"t1","type":"function"},)"
       R"({"function":{"arguments":"{}","name":"n"},"id":"t2","type":"function"},)"
       R"({"function":{"arguments":"{}","name":"m"},"id":"t3","type":"function"},)"
       R"({"function":{"arguments":"{}","name":null},"id":null,"type":"function"}]}}],)"
       R"("id":"r1","model":"","object":"chat.completion",)"
       R"("usage":{"completion_tokens":0,"prompt_tokens":0,"total_tokens":0}})"},
      {R"({"output":{"message":{"content":[{"toolUse":{"toolUseId":"t","name":"f","input":{}}}]}},"conversationId":"c1",
          "stopReason":"max_tokens"})",
       R"({"choices":[{"finish_reason":"length","index":0,"message":{"content":null,"role":"assistant","tool_calls":[)"
       R"({"function":{"arguments":"{}","name":"f"},"id":"t","type":"function"}]}}],)"
       R"("id":"c1","model":"","object":"chat.completion",)"
       R"("usage":{"completion_tokens":0,"prompt_tokens":0,"total_tokens":0}})"},
      // An embeddings answer, or anything else, comes out in the same form.
      {R"({"embedding":[0.5],"requestId":null})",
       R"({"choices":[{"finish_reason":"stop","index":0,"message":{"content":null,"role":"assistant"}}],)"
       R"("id":null,"model":"","object":"chat.completion",)"
       R"("usage":{"completion_tokens":0,"prompt_tokens":0,"total_tokens":0}})"},
      {R"([1])",
       R"({"choices":[{"finish_reason":"stop","index":0,"message":{"content":null,"role":"assistant"}}],)"
       R"("id":"bedrock-resp","model":"","object":"chat.completion",)"
       R"("usage":{"completion_tokens":0,"prompt_tokens":0,"total_tokens":0}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(response_of(c.in), c.out) << c.in;

  // One pair per stop reason, for calling the mapping directly without building an answer around
  // it.
  struct Stop {
    const char* reason;
    const char* finish;
  };
  // The match is exact and case-sensitive: "Tool_use" is not "tool_use" and falls through to
  // "stop", as does the empty text. Two different reasons share "content_filter", so the mapping
  // cannot be reversed.
  for (const Stop& s : {Stop{"tool_use", "tool_calls"}, Stop{"max_tokens", "length"},
                        Stop{"content_filtered", "content_filter"}, Stop{"guardrail_intervened", "content_filter"},
                        Stop{"end_turn", "stop"}, Stop{"stop_sequence", "stop"}, Stop{"Tool_use", "stop"},
                        Stop{"", "stop"}})
    EXPECT_EQ(bedrock_finish_reason(s.reason), s.finish) << s.reason;
}

// Gives failures a readable name instead of a number. The switch has no default label, so a
// compiler that warns about unhandled enumerators can point here when one is added.
std::string finish_name(model::FinishReason f) {
  switch (f) {
    case model::FinishReason::Stop: return "stop";
    case model::FinishReason::Length: return "length";
    case model::FinishReason::ToolCalls: return "tool_calls";
    case model::FinishReason::ContentFilter: return "content_filter";
    case model::FinishReason::FunctionCall: return "function_call";
    case model::FinishReason::Other: return "other";
  }
  // Reached only by a value outside the cases above; it also gives the function a return on every
  // path.
  return "?";
}

// One event as a line: "none", the chunk as JSON, or the error's text.
std::string event_of(std::string_view type, std::string_view payload) {
  // The result has two layers: the outer one tells an error from success, the inner one tells a
  // chunk from an event that yields nothing. They must be unwrapped in this order.
  auto r = bedrock_stream_event_to_chunk(type, payload);
  if (!r) return llm_error_to_string(r.error());
  if (!*r) return "none";
  const model::ChatCompletionChunk& c = **r;
  // The four fixed fields come first, each closed by a bar. For Bedrock that gives
  // "bedrock-stream|chat.completion.chunk|0||", where the last two bars enclose an empty model.
  std::string out = c.id + "|" + c.object + "|" + std::to_string(c.created) + "|" + c.model + "|";
  for (const auto& choice : c.choices) {
    out += std::to_string(choice.index) + ":";
    // Optional members are printed only when set. That is how "content=;" for an empty text
    // differs from a delta that has no content.
    if (choice.delta.role) out += "role=" + *choice.delta.role + ";";
    if (choice.delta.content) out += "content=" + *choice.delta.content + ";";
    if (choice.delta.tool_calls)
      for (const auto& t : *choice.delta.tool_calls) {
        out += "tool[" + std::to_string(t.index) + "]";
        if (t.id) out += " id=" + *t.id;
        // Shows only that a type is present, not which one it is.
        if (t.call_type) out += " type";
        if (t.function && t.function->name) out += " name=" + *t.function->name;
        if (t.function && t.function->arguments) out += " args=" + *t.function->arguments;
        out += ";";
      }
    // Carries no closing semicolon, so expected lines end right after the reason, as in
    // "0:finish=length".
    if (choice.finish_reason) out += "finish=" + finish_name(*choice.finish_reason);
  }
  // Usage stands outside the choices. A metadata event yields a chunk without choices, so its line
  // reads "usage=12,7,19" with no "0:" before it.
  if (c.usage)
    out += "usage=" + std::to_string(c.usage->prompt_tokens) + "," + std::to_string(c.usage->completion_tokens) + "," +
           std::to_string(c.usage->total_tokens);
  return out;
}

// Each event is converted alone: no row depends on an earlier one, so the converter needs no
// memory of the blocks already opened.
TEST(BedrockStream, Events) {
  // "out" is the part after the common head, or the word "none" for an event that gives no chunk.
  struct Case {
    const char* type;
    const char* payload;
    const char* out;
  };
  const std::string head = "bedrock-stream|chat.completion.chunk|0||";
  // The block index becomes the index of the tool call, while the choice index stays 0. Indexes of
  // 1.5 and -1 become 0. When a delta has both text and toolUse, the text wins; when neither holds
  // a string, there is no chunk. A start event sends empty arguments and the deltas then append to
  // them. Metadata yields usage whatever its payload: 12 and 7 add up to 19, and the string "12"
  // counts as 0.
  const Case cases[] = {
      {"messageStart", R"({"role":"assistant"})", "0:role=assistant;"},
      {"messageStart", R"({"role":5})", "0:role=assistant;"},
      {"messageStart", R"([1])", "0:role=assistant;"},
      {"contentBlockStart", R"({"contentBlockIndex":1,"start":{"toolUse":{"toolUseId":"t1","name":"get_weather"}}})",
       "0:tool[1] id=t1 type name=get_weather args=;"},
      {"contentBlockStart", R"({"contentBlockIndex":1.5,"start":{"toolUse":{}}})", "0:tool[0] id= type name= args=;"},
      {"contentBlockStart", R"({"contentBlockIndex":0,"start":{"text":""}})", "none"},
      {"contentBlockStart", R"(7)", "none"},
      {"contentBlockDelta", R"({"contentBlockIndex":1,"delta":{"toolUse":{"input":"{\"ci"}}})", "0:tool[1] args={\"ci;"},
      {"contentBlockDelta", R"({"contentBlockIndex":-1,"delta":{"toolUse":{"input":"x"}}})", "0:tool[0] args=x;"},
      {"contentBlockDelta", R"({"contentBlockIndex":0,"delta":{"text":""}})", "0:content=;"},
      {"contentBlockDelta", R"({"delta":{"text":"Hi","toolUse":{"input":"x"}}})", "0:content=Hi;"},
      {"contentBlockDelta", R"({"delta":{"text":1,"toolUse":{"input":2}}})", "none"},
      {"contentBlockStop", R"({"contentBlockIndex":0})", "none"},
      {"messageStop", R"({"stopReason":"tool_use"})", "0:finish=tool_calls"},
      {"messageStop", R"({"stopReason":"max_tokens"})", "0:finish=length"},
      {"messageStop", R"({"stopReason":"guardrail_intervened"})", "0:finish=content_filter"},
      {"messageStop", R"({})", "0:finish=stop"},
      {"messageStop", R"("x")", "0:finish=stop"},
      {"metadata", R"({"usage":{"inputTokens":12,"outputTokens":7},"metrics":{}})", "usage=12,7,19"},
      {"metadata", R"({"usage":{"inputTokens":"12"}})", "usage=0,0,0"},
      {"metadata", R"(null)", "usage=0,0,0"},
      {"", R"({})", "none"},
      {"MessageStart", R"({})", "none"},
  };
  for (const Case& c : cases) {
    // Converted to std::string because comparing two char pointers would compare addresses. The
    // head is left off for "none", since event_of returns that word alone.
    std::string want = std::string(c.out) == "none" ? "none" : head + c.out;
    EXPECT_EQ(event_of(c.type, c.payload), want) << c.type << " " << c.payload;
  }
}

// There are two kinds of failure, told apart by their prefix: a payload that is not JSON, and a
// payload whose values do not fit into a chunk.
TEST(BedrockStream, Errors) {
  // The payload is parsed before the type is looked at. An empty or unknown type therefore fails
  // on truncated JSON too, although with valid JSON it would simply yield nothing.
  for (const char* type : {"messageStart", "metadata", "", "other"}) {
    std::string got = event_of(type, "{\"role\":");
    EXPECT_TRUE(got.starts_with("streaming error: Bedrock stream event parse error: ")) << type << ": " << got;
  }
  // A complete value followed by more text is an error as well; the parser must use up the whole
  // payload.
  EXPECT_TRUE(event_of("messageStop", "{} x").starts_with("streaming error: Bedrock stream event parse error: "));
  // 4294967296 is 2^32, one more than a 32-bit index can hold. It is reported, unlike -1 or 1.5,
  // which quietly become 0.
  std::string big = event_of("contentBlockStart", R"({"contentBlockIndex":4294967296,"start":{"toolUse":{}}})");
  EXPECT_TRUE(big.starts_with("streaming error: Bedrock chunk deserialization error: ")) << big;
  // The largest index that fits, 2^32 - 1, comes through unchanged, which places the limit exactly
  // between the two values.
  EXPECT_EQ(event_of("contentBlockDelta", R"({"contentBlockIndex":4294967295,"delta":{"toolUse":{"input":""}}})"),
            "bedrock-stream|chat.completion.chunk|0||0:tool[4294967295] args=;");
}

TEST(BedrockStream, UnrecognisedDeltaIsLoggedAtDebug) {
  // The recorder must accept Debug, the level under test. The test keeps its own shared pointer,
  // so the events can still be read after the subscriber has been taken out.
  auto recorder = std::make_shared<log::RecordingSubscriber>(log::Level::Debug);
  log::set_subscriber(recorder);
  // Uses EXPECT rather than ASSERT, so that a failure here does not skip the reset on the next
  // line.
  EXPECT_EQ(event_of("contentBlockDelta", R"({"contentBlockIndex":3,"delta":{"reasoningContent":{}}})"), "none");
  // The subscriber is shared by the whole process. It is reset before the first ASSERT, which
  // could leave the test early and let later tests log into this recorder.
  log::set_subscriber(nullptr);
  auto events = recorder->events();
  // Exactly one event is allowed, and the check must stop the test, because the lines below index
  // the first element.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, kBedrockLogTarget);
  EXPECT_EQ(events[0].message, "Bedrock contentBlockDelta with unrecognized delta shape; skipping");
}

}  // namespace
}  // namespace drova::provider
