// The Gemini wire format: chat and embeddings requests, answers, and stream
// events.
#include "core/provider/gemini.h"

#include <gtest/gtest.h>

#include <string>

namespace drova::provider {
namespace {

// A bad literal marks the test as failed through EXPECT rather than ASSERT, because ASSERT can
// only be used in functions that return void. The caller then goes on with a default value, so one
// typo in a table shows up under its text without hiding the other rows.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

// The transform rewrites its argument in place and returns only success or an error, so after the
// call v holds the Gemini body and not the OpenAI one.
json::Value request(std::string_view body) {
  json::Value v = parse(body);
  EXPECT_TRUE(gemini_transform_request(v).has_value());
  return v;
}

// Works in place like request(). Each functionCall part in the body also draws a number from the
// process-wide id counter, so calls to this helper move the numbers that the tool call test looks
// at.
json::Value response(std::string_view body) {
  json::Value v = parse(body);
  EXPECT_TRUE(gemini_transform_response(v).has_value());
  return v;
}

// --- Requests ------------------------------------------------------------------

TEST(GeminiRequest, TableOfTranslations) {
  // One row per rule. Both JSON texts are parsed before they are compared, so spacing and line
  // breaks inside the raw strings do not matter.
  struct Case {
    const char* name;
    const char* body;
    // The complete expected body, not a subset: a member that is missing here must have been
    // dropped. In the first row model, stream, n, seed and user all vanish and just an empty
    // contents list is left.
    const char* sent;
  };
  // The rows lean on contrasts. With max_tokens 5 and max_completion_tokens 9 the limit sent is 9,
  // and with max_tokens alone it is 5. A search member in extra_body counts by its presence, so
  // null still adds the tool, while grounding_config and google_search_retrieval together add it
  // once, after the function declarations. Tool arguments that do not parse, such as "{nope",
  // become an empty args object instead of failing the request.
  const Case cases[] = {
      {"empty chat drops everything else", R"({"model":"m","messages":[],"stream":true,"n":2,"seed":1,"user":"u"})",
       R"({"contents":[]})"},
      {"not an object", R"("x")", R"({"contents":[]})"},
      {"system and developer texts in order, empty one kept",
       R"({"messages":[{"role":"system","content":"a"},{"role":"developer","content":""},
          {"role":"system","content":"c"},{"role":"system","content":["ignored"]}]})",
       R"({"contents":[],"systemInstruction":{"parts":[{"text":"a"},{"text":""},{"text":"c"}]}})"},
      {"user content forms",
       R"({"messages":[{"role":"user","content":"hi"},{"role":"user","content":""},{"role":"user"},
          {"role":"user","content":[]},{"role":"user","content":[{"type":"input_audio","input_audio":{}}]},
          {"role":"user","content":7}]})",
       R"({"contents":[{"role":"user","parts":[{"text":"hi"}]},{"role":"user","parts":[{"text":""}]},
          {"role":"user","parts":[{"text":""}]},{"role":"user","parts":[]},{"role":"user","parts":[]},
          {"role":"user","parts":[{"text":""}]}]})"},
      {"messages that give nothing",
       R"({"messages":[1,{},{"role":3},{"role":"robot","content":"x"},{"content":"x"}]})", R"({"contents":[]})"},
      {"assistant text, tool calls, bad arguments, missing name",
       R"({"messages":[{"role":"assistant","content":null},
          {"role":"assistant","content":"","tool_calls":[{"id":"c1","type":"function",
            "function":{"name":"f","arguments":" {\"a\":1} "}}]},
          {"role":"assistant","content":"t","tool_calls":[{"function":{"arguments":"{nope"}},
            {"function":{"name":"g"}}]}]})",
       R"({"contents":[{"role":"model","parts":[{"text":""}]},
          {"role":"model","parts":[{"functionCall":{"name":"f","args":{"a":1}}}]},
          {"role":"model","parts":[{"text":"t"},{"functionCall":{"name":null,"args":{}}},
            {"functionCall":{"name":"g","args":{}}}]}]})"},
      {"tool results are never merged, content not parsed",
       R"({"messages":[{"role":"tool","tool_call_id":"c1","content":"{\"x\":1}","name":"f"},
          {"role":"tool","tool_call_id":"c2"}]})",
       R"({"contents":[{"role":"user","parts":[{"functionResponse":{"name":"f","response":{"result":"{\"x\":1}"}}}]},
          {"role":"user","parts":[{"functionResponse":{"name":"tool","response":{"result":null}}}]}]})"},
      {"a legacy function result is a function response",
       R"({"messages":[{"role":"function","name":"f","content":"r"}]})",
       R"({"contents":[{"role":"user","parts":[{"functionResponse":{"name":"f","response":{"result":"r"}}}]}]})"},
      {"generation settings",
       R"({"messages":[],"max_tokens":5,"max_completion_tokens":9,"temperature":0.5,"top_p":1,"stop":"END"})",
       R"({"contents":[],"generationConfig":{"maxOutputTokens":9,"temperature":0.5,"topP":1,"stopSequences":["END"]}})"},
      {"max_tokens alone, stop list", R"({"max_tokens":5,"stop":["a","b"]})",
       R"({"contents":[],"generationConfig":{"maxOutputTokens":5,"stopSequences":["a","b"]}})"},
      {"odd stop", R"({"stop":3})", R"({"contents":[],"generationConfig":{"stopSequences":[]}})"},
      {"json_object", R"({"response_format":{"type":"json_object"}})",
       R"({"contents":[],"generationConfig":{"responseMimeType":"application/json"}})"},
      {"json_schema keeps the schema as it is",
       R"({"response_format":{"type":"json_schema","json_schema":{"name":"n","strict":true,
          "schema":{"type":"object","additionalProperties":false}}}})",
       R"({"contents":[],"generationConfig":{"responseMimeType":"application/json",
          "responseSchema":{"type":"object","additionalProperties":false}}})"},
      {"json_schema without schema", R"({"response_format":{"type":"json_schema","json_schema":{"name":"n"}}})",
       R"({"contents":[],"generationConfig":{"responseMimeType":"application/json"}})"},
      {"text format sets nothing", R"({"response_format":{"type":"text"}})", R"({"contents":[]})"},
      {"tools and defaults",
       R"({"tools":[{"type":"function","function":{"name":"f","description":"d","parameters":{"type":"object",
          "properties":{}}}},{"type":"other"}],"tool_choice":"required"})",
       R"({"contents":[],"tools":[{"functionDeclarations":[
          {"name":"f","description":"d","parameters":{"type":"object","properties":{}}},
          {"name":"unknown","description":"","parameters":{"type":"object"}}]}],
          "toolConfig":{"functionCallingConfig":{"mode":"ANY"}}})"},
      {"empty tools list", R"({"tools":[],"tool_choice":"none"})",
       R"({"contents":[],"tools":[{"functionDeclarations":[]}],"toolConfig":{"functionCallingConfig":{"mode":"NONE"}}})"},
      {"tools not a list, auto", R"({"tools":{},"tool_choice":"auto"})",
       R"({"contents":[],"toolConfig":{"functionCallingConfig":{"mode":"AUTO"}}})"},
      {"specific function", R"({"tool_choice":{"type":"function","function":{"name":"f"}}})",
       R"({"contents":[],"toolConfig":{"functionCallingConfig":{"mode":"ANY","allowedFunctionNames":["f"]}}})"},
      {"unknown choice", R"({"tool_choice":"sometimes"})", R"({"contents":[]})"},
      {"extra body passthroughs, search tool once",
       R"({"tools":[],"safety_settings":"top-level ignored","extra_body":{"grounding_config":false,
          "google_search_retrieval":{},"safety_settings":[{"category":"c"}],"cached_content":"cc","other":1}})",
       R"({"contents":[],"tools":[{"functionDeclarations":[]},{"google_search_retrieval":{}}],
          "safetySettings":[{"category":"c"}],"cachedContent":"cc"})"},
      {"search tool alone", R"({"extra_body":{"google_search_retrieval":null}})",
       R"({"contents":[],"tools":[{"google_search_retrieval":{}}]})"},
      {"extra body not an object", R"({"extra_body":[1]})", R"({"contents":[]})"},
      {"embeddings from the first text", R"({"model":"m","input":["a","b"]})",
       R"({"content":{"parts":[{"text":"a"}]}})"},
      {"embeddings of numbers", R"({"input":[[1,2]]})", R"({"content":{"parts":[{"text":""}]}})"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the row name tells which rule
  // broke.
  for (const Case& c : cases) EXPECT_EQ(request(c.body), parse(c.sent)) << c.name;
}

// Tests the converter for a single content element directly. A skipped element gives no part at
// all, which is why the input_audio message in the table above ends with an empty parts list.
TEST(GeminiRequest, ContentParts) {
  struct Case {
    const char* element;
    const char* part;  // nullptr: skipped
  };
  // A data URL is cut at its first comma: "data:,abc,def" gives an empty type and the data
  // "abc,def". A ";base64" at the end of the type is removed, but other parameters such as charset
  // stay. Without a comma, as in "data:image/png", the URL is passed on as a file URI with the
  // type image/jpeg. An element of unknown type survives if it has a non-empty text.
  const Case cases[] = {
      {R"({"type":"text","text":"t"})", R"({"text":"t"})"},
      {R"({"type":"text"})", R"({"text":""})"},
      {R"({"type":"image_url","image_url":{"url":"data:image/png;base64,iVBOR=="}})",
       R"({"inlineData":{"mimeType":"image/png","data":"iVBOR=="}})"},
      {R"({"type":"image_url","image_url":{"url":"data:,abc,def"}})", R"({"inlineData":{"mimeType":"","data":"abc,def"}})"},
      {R"({"type":"image_url","image_url":{"url":"data:text/plain;charset=utf-8;base64,QQ"}})",
       R"({"inlineData":{"mimeType":"text/plain;charset=utf-8","data":"QQ"}})"},
      {R"({"type":"image_url","image_url":{"url":"data:image/png"}})",
       R"({"fileData":{"mimeType":"image/jpeg","fileUri":"data:image/png"}})"},
      {R"({"type":"image_url","image_url":{"url":"gs://b/x.png"}})",
       R"({"fileData":{"mimeType":"image/jpeg","fileUri":"gs://b/x.png"}})"},
      {R"({"type":"image_url","image_url":{}})", nullptr},
      {R"({"type":"document","document":{"data":"JVBE","media_type":"text/csv"}})",
       R"({"inlineData":{"mimeType":"text/csv","data":"JVBE"}})"},
      {R"({"type":"document","document":{"data":"JVBE"}})", R"({"inlineData":{"mimeType":"application/pdf","data":"JVBE"}})"},
      {R"({"type":"document","document":{"data":1}})", nullptr},
      {R"({"type":"input_audio","input_audio":{"data":"x"}})", nullptr},
      {R"({"type":"custom","text":"kept"})", R"({"text":"kept"})"},
      {R"({"type":"custom","text":""})", nullptr},
      {R"({"text":"no type"})", nullptr},
      {R"("text")", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<json::Value> part = gemini_convert_content_part(parse(c.element));
    // This must be tested before parse(c.part) is reached, since building a string_view from a
    // null pointer is undefined.
    if (c.part == nullptr) {
      EXPECT_FALSE(part.has_value()) << c.element;
    } else {
      // ASSERT, because the next line dereferences the optional. A failure here ends the whole
      // test, so later rows are not run.
      ASSERT_TRUE(part.has_value()) << c.element;
      EXPECT_EQ(*part, parse(c.part)) << c.element;
    }
  }
}

// --- Answers -------------------------------------------------------------------

// The number at the end of a generated id ("call_f_12" gives 12).
std::uint64_t counter_of(const json::Value& id) { return std::stoull(id.as_string()->substr(id.as_string()->rfind('_') + 1)); }

// One answer exercises the joining and choosing rules: the texts "Hel" and "lo" are joined even
// though the second is marked as a thought, the inlineData part adds nothing, and the second
// candidate with "no" is ignored.
TEST(GeminiResponse, ChatCompletionFromTheFirstCandidate) {
  json::Value v = response(R"({"responseId":"r1","modelVersion":"gemini-x",
      "candidates":[{"content":{"role":"model","parts":[{"text":"Hel"},{"thought":true,"text":"lo"},{"inlineData":{}}]},
        "finishReason":"MAX_TOKENS","groundingMetadata":{"webSearchQueries":["q"]}},{"content":{"parts":[{"text":"no"}]}}],
      "usageMetadata":{"promptTokenCount":12,"candidatesTokenCount":5,"totalTokenCount":99}})");
  EXPECT_EQ(*v.find("id"), json::Value("r1"));
  EXPECT_EQ(*v.find("object"), json::Value("chat.completion"));
  // The modelVersion "gemini-x" is not copied, so the model name stays empty after the
  // translation.
  EXPECT_EQ(*v.find("model"), json::Value(""));
  // The value changes from run to run, so just a lower bound is checked. Reading it as u64 also
  // requires it to be an unsigned integer.
  EXPECT_GT(*v.find("created")->as_u64(), 1700000000u);
  // Comparing the whole list proves that there is one choice and that the message has no
  // tool_calls member when no function was called. MAX_TOKENS has become "length".
  EXPECT_EQ(*v.pointer("/choices"), parse(R"([{"index":0,"message":{"role":"assistant","content":"Hello"},
                                                "finish_reason":"length"}])"));
  // The total is computed as 12 + 5 = 17; the totalTokenCount of 99 in the answer is not used.
  EXPECT_EQ(*v.find("usage"), parse(R"({"prompt_tokens":12,"completion_tokens":5,"total_tokens":17})"));
  // Grounding data has no place in the chat format, so it travels unchanged under a member name
  // with a leading underscore.
  EXPECT_EQ(*v.find("_grounding_metadata"), parse(R"({"webSearchQueries":["q"]})"));

  // The result decodes as a chat response.
  auto decoded = model::deserialize_chat_completion_response(json::Value(v));
  // Needed before decoded is dereferenced below. It also shows that the extra underscore member
  // does not upset the decoder.
  ASSERT_TRUE(decoded.has_value()) << decoded.error().to_string();
  EXPECT_EQ(decoded->choices.at(0).message.content, std::optional<std::string>("Hello"));
}

// The ids end in a counter that outlives a single conversion, so the test cannot expect fixed
// numbers. It reads the first one and checks the others relative to it, which holds as long as no
// other tool call is converted in between.
TEST(GeminiResponse, ToolCallsTakeProcessWideNumbers) {
  json::Value v = response(R"({"candidates":[{"content":{"parts":[
      {"functionCall":{"name":"lookup","args":{"b":1,"a":2}}},{"text":""},
      {"functionCall":{"name":"g"}},{"functionCall":{"args":[1]}}]},"finishReason":"STOP"}]})");
  const json::Value& message = *v.pointer("/choices/0/message");
  // The only text part is empty, and joined text that is empty is reported as null and not as "".
  EXPECT_TRUE(message.find("content")->is_null());
  EXPECT_EQ(*v.pointer("/choices/0/finish_reason"), json::Value("stop"));  // tool calls keep the reason
  const json::Array& calls = *message.find("tool_calls")->as_array();
  // Guards the indexing of calls[0] to calls[2] below.
  ASSERT_EQ(calls.size(), 3u);
  // If the first id were "call_lookup_7", n would be 7, the next two ids would end in 8 and 9, and
  // the later conversion would get 10.
  std::uint64_t n = counter_of(*calls[0].find("id"));
  // The arguments are a string holding JSON, written with sorted members: the args {"b":1,"a":2}
  // come out as {"a":2,"b":1}.
  EXPECT_EQ(calls[0], parse(R"({"id":"call_lookup_)" + std::to_string(n) +
                            R"(","type":"function","function":{"name":"lookup","arguments":"{\"a\":2,\"b\":1}"}})"));
  EXPECT_EQ(*calls[1].find("id"), json::Value("call_g_" + std::to_string(n + 1)));
  // A call without args still gets a string that parses, the empty object.
  EXPECT_EQ(*calls[1].pointer("/function/arguments"), json::Value("{}"));
  // A missing name becomes "unknown" inside the id, while the name member itself stays null.
  EXPECT_EQ(*calls[2].find("id"), json::Value("call_unknown_" + std::to_string(n + 2)));
  EXPECT_TRUE(calls[2].pointer("/function/name")->is_null());
  // Args that are not an object are written out as they are, without being replaced by {}.
  EXPECT_EQ(*calls[2].pointer("/function/arguments"), json::Value("[1]"));

  // The next conversion goes on counting.
  json::Value again = response(R"({"candidates":[{"content":{"parts":[{"functionCall":{"name":"h"}}]}}]})");
  // The three calls above used up n, n + 1 and n + 2.
  EXPECT_EQ(counter_of(*again.pointer("/choices/0/message/tool_calls/0/id")), n + 3);
}

// Covers the small mappings of an answer in turn: the finish reason, the token counts, and the id
// with its default.
TEST(GeminiResponse, FinishReasonsCountsAndIds) {
  struct Case {
    const char* reason;  // the JSON of "finishReason", or nullptr
    const char* mapped;
  };
  // The match is exact and case sensitive, so "max_tokens" falls through to "stop". An unlisted
  // reason, a number and a missing member end there too.
  const Case cases[] = {{R"("MAX_TOKENS")", "length"},        {R"("FUNCTION_CALL")", "tool_calls"},
                        {R"("TOOL_CODE")", "tool_calls"},     {R"("SAFETY")", "content_filter"},
                        {R"("SPII")", "content_filter"},      {R"("IMAGE_SAFETY")", "content_filter"},
                        {R"("RECITATION")", "content_filter"}, {R"("max_tokens")", "stop"},
                        {R"("OTHER")", "stop"},               {R"(3)", "stop"},
                        {nullptr, "stop"}};
  for (const Case& c : cases) {
    // Left open on purpose: the text stops inside the candidate, so that a finishReason can be
    // appended before "}]}" closes the candidate, the list and the body.
    std::string body = R"({"candidates":[{"content":{"parts":[]})";
    // A nullptr leaves the member out altogether, which is a different case from a reason of the
    // wrong type.
    if (c.reason) body.append(R"(,"finishReason":)").append(c.reason);
    body.append("}]}");
    json::Value v = response(body);
    EXPECT_EQ(*v.pointer("/choices/0/finish_reason"), json::Value(c.mapped)) << body;
    // An empty parts list also gives null content, just as an empty text does.
    EXPECT_TRUE(v.pointer("/choices/0/message/content")->is_null());
  }
  struct Counts {
    // A piece of JSON with its own leading comma, or "" to leave usageMetadata out.
    const char* usage;
    const char* expected;
  };
  // A count that is not an unsigned integer, such as -1 or 2.5, is taken as 0, and so is a missing
  // one. The total is added up afterwards: 0 + 4 = 4.
  const Counts counts[] = {
      {R"(,"usageMetadata":{"promptTokenCount":-1,"candidatesTokenCount":2.5})",
       R"({"prompt_tokens":0,"completion_tokens":0,"total_tokens":0})"},
      {"", R"({"prompt_tokens":0,"completion_tokens":0,"total_tokens":0})"},
      {R"(,"usageMetadata":{"candidatesTokenCount":4})", R"({"prompt_tokens":0,"completion_tokens":4,"total_tokens":4})"},
  };
  for (const Counts& c : counts) {
    // The first piece has to be a std::string, since two plain character pointers cannot be joined
    // with +.
    json::Value v = response(std::string(R"({"candidates":[{}])") + c.usage + "}");
    EXPECT_EQ(*v.find("usage"), parse(c.expected)) << c.usage;
  }
  EXPECT_EQ(*response(R"({"candidates":[{}]})").find("id"), json::Value("gemini-resp"));
  // Any JSON value is copied as the id here. The stream parser differs: its chunk id is a string,
  // so a number gives the default id there.
  EXPECT_EQ(*response(R"({"candidates":[{}],"responseId":7})").find("id"), json::Value(7));
}

// An answer without a usable candidate is still turned into a complete chat completion, with null
// content and the reason content_filter, so callers get the usual shape instead of an error.
TEST(GeminiResponse, BlockedPrompt) {
  json::Value blocked = response(R"({"promptFeedback":{"blockReason":"SAFETY"},"usageMetadata":{"promptTokenCount":3},
                                     "responseId":"ignored"})");
  // The creation time differs on every run; without it the rest can be compared as one value.
  blocked.as_object()->erase("created");
  // The prompt count is kept, giving a total of 3 + 0 = 3, but on this path the responseId is not
  // used and the default id appears.
  EXPECT_EQ(blocked, parse(R"({"id":"gemini-resp","object":"chat.completion","model":"",
      "choices":[{"index":0,"message":{"role":"assistant","content":null},"finish_reason":"content_filter"}],
      "usage":{"prompt_tokens":3,"completion_tokens":0,"total_tokens":3},"system_fingerprint":null,
      "_block_reason":"SAFETY"})"));
  // Each body lacks a first candidate in another way: no member, an empty list, the wrong type, or
  // no object at all. A blockReason that is not a string counts as unknown.
  for (const char* body : {"{}", R"({"candidates":[]})", R"({"candidates":{}})", "[]", "null",
                           R"({"promptFeedback":{"blockReason":1}})"}) {
    json::Value v = response(body);
    EXPECT_EQ(*v.find("_block_reason"), json::Value("UNKNOWN")) << body;
    EXPECT_EQ(*v.pointer("/choices/0/finish_reason"), json::Value("content_filter")) << body;
    EXPECT_EQ(*v.find("usage"), parse(R"({"prompt_tokens":0,"completion_tokens":0,"total_tokens":0})")) << body;
  }
}

// The members present decide how a body is read. A predictions list is looked at before
// candidates, as the first row shows by carrying both.
TEST(GeminiResponse, EmbeddingsAndModelLists) {
  const char* empty_usage = R"("usage":{"prompt_tokens":0,"completion_tokens":0,"total_tokens":0})";
  struct Case {
    const char* body;
    // A std::string and not a pointer, because most rows are put together at run time from the
    // shared usage text.
    std::string converted;
  };
  // An entry without values keeps its place with an empty vector, so index 1 still refers to the
  // second prediction. For models just the "models/" prefix is cut: "models/m1" becomes "m1" but
  // "tunedModels/t" stays whole. An entry without a usable name is listed with an empty id.
  const Case cases[] = {
      {R"({"predictions":[{"embeddings":{"values":[0.5,1]}},{"x":1}],"candidates":[{}]})",
       std::string(R"({"object":"list","model":"",)") + empty_usage +
           R"(,"data":[{"object":"embedding","embedding":[0.5,1],"index":0},{"object":"embedding","embedding":[],"index":1}]})"},
      {R"({"predictions":[]})", std::string(R"({"object":"list","model":"","data":[],)") + empty_usage + "}"},
      {R"({"embedding":{"values":[1,2]}})",
       std::string(R"({"object":"list","model":"",)") + empty_usage +
           R"(,"data":[{"object":"embedding","embedding":[1,2],"index":0}]})"},
      {R"({"embedding":null})", std::string(R"({"object":"list","model":"",)") + empty_usage +
                                    R"(,"data":[{"object":"embedding","embedding":[],"index":0}]})"},
      {R"({"models":[{"name":"models/m1"},{"name":"tunedModels/t"},{"name":3},"x"],"nextPageToken":"p"})",
       R"({"object":"list","data":[{"id":"m1","object":"model","created":0,"owned_by":"google"},
          {"id":"tunedModels/t","object":"model","created":0,"owned_by":"google"},
          {"id":"","object":"model","created":0,"owned_by":"google"},
          {"id":"","object":"model","created":0,"owned_by":"google"}]})"},
      // A "predictions" that is not a list does not stop the later rules.
      {R"({"predictions":{},"models":[]})", R"({"object":"list","data":[]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(response(c.body), parse(c.converted)) << c.body;
}

// --- Stream events ----------------------------------------------------------------

model::ChatCompletionChunk chunk_of(std::string_view data) {
  // The result has two layers: the outer one tells whether the data could be parsed, the inner
  // optional whether the event carried a chunk. Both must hold before the value is taken out
  // below.
  auto r = gemini_parse_stream_event(data);
  EXPECT_TRUE(r.has_value()) << data;
  EXPECT_TRUE(r && r->has_value()) << data;
  return r && *r ? std::move(**r) : model::ChatCompletionChunk{};
}

// Events go through the same rules as whole answers, and the checks here concentrate on what
// differs in a chunk: its object name, the delta and the optional fields.
TEST(GeminiStream, EventsBecomeChunks) {
  model::ChatCompletionChunk hi = chunk_of(
      R"({"responseId":"r1","candidates":[{"content":{"parts":[{"text":"Hi"}]}}],"usageMetadata":{"promptTokenCount":4}})");
  EXPECT_EQ(hi.id, "r1");
  EXPECT_EQ(hi.object, "chat.completion.chunk");
  EXPECT_EQ(hi.model, "");
  EXPECT_GT(hi.created, 1700000000u);
  // The event did carry a promptTokenCount, but it is not passed on in the chunk.
  EXPECT_FALSE(hi.usage.has_value());
  ASSERT_EQ(hi.choices.size(), 1u);
  EXPECT_EQ(hi.choices[0].index, 0u);
  EXPECT_EQ(hi.choices[0].delta.role, std::optional<std::string>("assistant"));
  EXPECT_EQ(hi.choices[0].delta.content, std::optional<std::string>("Hi"));
  // The event has no finishReason, and as in a whole answer a missing reason maps to Stop.
  EXPECT_EQ(hi.choices[0].finish_reason, model::FinishReason::Stop);
  EXPECT_FALSE(hi.choices[0].delta.tool_calls.has_value());

  // Empty text leaves the content unset instead of giving an empty string, while the role is still
  // filled in.
  model::ChatCompletionChunk empty_text = chunk_of(R"({"candidates":[{"content":{"parts":[{"text":""}]}}]})");
  EXPECT_EQ(empty_text.id, "gemini-resp");
  EXPECT_FALSE(empty_text.choices[0].delta.content.has_value());
  EXPECT_EQ(empty_text.choices[0].delta.role, std::optional<std::string>("assistant"));
  EXPECT_EQ(empty_text.choices[0].finish_reason, model::FinishReason::Stop);

  EXPECT_EQ(chunk_of(R"({"candidates":[{"finishReason":"MAX_TOKENS"}]})").choices[0].finish_reason,
            model::FinishReason::Length);
  EXPECT_EQ(chunk_of(R"({"candidates":[{"finishReason":"SAFETY"}]})").choices[0].finish_reason,
            model::FinishReason::ContentFilter);

  // An event without candidates is treated like a blocked prompt, hence the ContentFilter reason.
  model::ChatCompletionChunk bare = chunk_of("{}");
  EXPECT_EQ(bare.id, "gemini-resp");
  EXPECT_FALSE(bare.choices[0].delta.content.has_value());
  EXPECT_EQ(bare.choices[0].finish_reason, model::FinishReason::ContentFilter);
  // A numeric responseId is not an id string.
  EXPECT_EQ(chunk_of(R"({"responseId":5,"candidates":[{}]})").id, "gemini-resp");
}

// Each functionCall arrives complete, so one chunk holds the full id, name and arguments of each
// call and nothing has to be pieced together from later chunks.
TEST(GeminiStream, ToolCallsArriveWholeInOneChunk) {
  model::ChatCompletionChunk c = chunk_of(R"({"candidates":[{"content":{"parts":[
      {"functionCall":{"name":"a","args":{"x":1}}},{"functionCall":{"name":"b"}}]},"finishReason":"STOP"}]})");
  const auto& calls = c.choices[0].delta.tool_calls;
  ASSERT_TRUE(calls.has_value());
  ASSERT_EQ(calls->size(), 2u);
  // The index is the position of the call within the chunk, here 0 and 1.
  for (std::uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ((*calls)[i].index, i);
    EXPECT_EQ((*calls)[i].call_type, model::ToolType::Function);
    ASSERT_TRUE((*calls)[i].id.has_value());
  }
  // Just the start of the id is fixed, since the number after it depends on how many calls were
  // converted earlier in the process.
  EXPECT_TRUE((*calls)[0].id->starts_with("call_a_"));
  // The extra parentheses are needed: the preprocessor would otherwise split the macro arguments
  // at the comma inside the braces.
  EXPECT_EQ((*calls)[0].function, (model::StreamFunctionCall{"a", R"({"x":1})"}));
  EXPECT_EQ((*calls)[1].function, (model::StreamFunctionCall{"b", "{}"}));
  EXPECT_FALSE(c.choices[0].delta.content.has_value());
  EXPECT_EQ(c.choices[0].finish_reason, model::FinishReason::Stop);
}

// Separates two outcomes: blank data is a success without a chunk, and data that cannot be parsed
// is an error.
TEST(GeminiStream, BlankAndBrokenData) {
  // The last two entries are whitespace outside ASCII, written as UTF-8 bytes, so a check for
  // ASCII blanks alone would not pass.
  for (const char* blank : {"", "  \t\r\n", "\xC2\xA0", "\xE3\x80\x80 "}) {
    auto r = gemini_parse_stream_event(blank);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->has_value());
  }
  // Text after a complete value, a byte that cannot occur in UTF-8 and a value cut short are all
  // refused, not just plain nonsense.
  for (const char* broken : {"not json", "{\"a\":1} x", "\xFF", "{\"candidates\":["}) {
    auto r = gemini_parse_stream_event(broken);
    ASSERT_FALSE(r.has_value()) << broken;
    EXPECT_EQ(r.error().kind(), ErrorKind::Streaming);
    // Compares the fixed start of the message alone, because what follows is the detail for the
    // particular input.
    EXPECT_TRUE(llm_error_to_string(r.error()).starts_with("streaming error: failed to parse Gemini SSE data: "))
        << llm_error_to_string(r.error());
  }
}

}  // namespace
}  // namespace drova::provider
