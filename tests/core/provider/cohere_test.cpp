// The Cohere kind: model claims, addressing, the request and answer rewrites,
// and the translation of stream events into chunks.
#include "core/provider/cohere.h"

#include <gtest/gtest.h>

#include <string>

namespace drova::provider {
namespace {

// Tests the Cohere provider's functions directly, without a network. Tables drive the model names,
// the in-place rewrites of request and answer, and the conversion of single stream events into
// chunks. Both the answer rewrite and the event conversion stamp the current time, so those tests
// read the clock before and after the call, check that the stamp lies between, and take it out
// before comparing the rest exactly. The small builders in the middle make expected chunks in
// which an unset member differs from an empty one.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

// Two separate questions are asked of each name: whether this provider claims it, and which name
// is sent on. A "command-" name is claimed but keeps its prefix, because that is part of the
// model's name.
TEST(CohereModels, ClaimsCommandAndCohereSlashOnlyAndStripsOnlyTheRoutingPrefix) {
  CohereProvider p;
  struct Case {
    const char* model;
    bool claimed;
    const char* sent;
  };
  // Matching is by prefix and case-sensitive, so "command-" alone is enough but "command" and
  // "Command-r" are not. The routing prefix is removed once: "cohere/cohere/x" becomes "cohere/x".
  // In "x/cohere/command-r" it is not at the start, so nothing is removed.
  const Case cases[] = {
      {"command-r-plus", true, "command-r-plus"},
      {"command-", true, "command-"},
      {"cohere/command-a-03-2025", true, "command-a-03-2025"},
      {"cohere/", true, ""},
      {"cohere/cohere/x", true, "cohere/x"},
      {"cohere", false, "cohere"},
      {"cohere-command", false, "cohere-command"},
      {"Command-r", false, "Command-r"},
      {"Cohere/command-r", false, "Cohere/command-r"},
      {"command", false, "command"},
      {"x/cohere/command-r", false, "x/cohere/command-r"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(p.matches_model(c.model), c.claimed) << c.model;
    EXPECT_EQ(p.strip_model_prefix(c.model), c.sent) << c.model;
  }
}

TEST(CohereAddressing, ChatGoesToTheV2RootWithABearerKeyAndNoOtherHeaders) {
  // The cast relies on the shared provider really being a CohereProvider; it is not checked at run
  // time.
  const CohereProvider& p = static_cast<const CohereProvider&>(*cohere_provider());
  EXPECT_EQ(p.name(), "cohere");
  EXPECT_TRUE(p.base_url().starts_with("https://"));
  EXPECT_TRUE(p.base_url().ends_with("/v2"));
  EXPECT_EQ(p.chat_path(), "/chat");
  EXPECT_EQ(p.embeddings_path(), "/embeddings");
  EXPECT_EQ(*p.build_url("/chat", "command-r"), std::string(p.base_url()) + "/chat");
  // The streaming address is the same as the plain one. The model argument has no effect on it;
  // the "stream" member of the body makes the difference.
  EXPECT_EQ(*p.build_stream_url("/chat", "ignored"), std::string(p.base_url()) + "/chat");
  EXPECT_EQ(p.auth_header("co-key"), (std::optional<Header>(Header{"Authorization", "Bearer co-key"})));
  // An empty key still yields a header, with nothing after the space, so it is the service that
  // refuses the request.
  EXPECT_EQ(p.auth_header(""), (std::optional<Header>(Header{"Authorization", "Bearer "})));
  EXPECT_FALSE(p.api_key_env_var());
  EXPECT_TRUE(p.validate().has_value());
  EXPECT_TRUE(p.static_headers().empty());
  EXPECT_TRUE(p.request_headers(parse(R"({"model":"command-r"})")).empty());
  EXPECT_TRUE(p.sign_request("POST", "https://x/chat", "{}").empty());
  EXPECT_FALSE(p.uses_event_stream());
  // Repeated calls return the same pointer, so callers share one provider.
  EXPECT_EQ(cohere_provider(), cohere_provider());
  // A base URL given to the constructor replaces the default one, which is how the client tests
  // reach their fake service.
  EXPECT_EQ(CohereProvider("http://127.0.0.1:9/v2").build_url("/chat", "").value(), "http://127.0.0.1:9/v2/chat");
}

TEST(CohereRequest, OnlyStreamOptionsIsRemoved) {
  // The body expected after the rewrite. Its keys are already in printed order, so it can be
  // compared as text and also be used as an input below.
  const char* kept =
      R"({"messages":[{"content":"hi","role":"user"}],"model":"command-r","seed":7,"stream":true,)"
      R"("tool_choice":"auto","tools":[{"function":{"name":"f"},"type":"function"}]})";
  json::Value body = parse(
      R"({"messages":[{"content":"hi","role":"user"}],"model":"command-r","seed":7,"stream":true,)"
      R"("stream_options":{"include_usage":true},"tool_choice":"auto","tools":[{"function":{"name":"f"},"type":"function"}]})");
  ASSERT_TRUE(CohereProvider().transform_request(body).has_value());
  EXPECT_EQ(json::to_string(body), kept);

  // Bodies without the member must come out unchanged, including those that are not objects. The
  // string "stream_options" is a value and not a key, so it stays; the first entry shows that a
  // second run changes nothing.
  for (const char* other : {kept, "null", "[1,2]", R"("stream_options")"}) {
    json::Value v = parse(other);
    ASSERT_TRUE(CohereProvider().transform_request(v).has_value());
    EXPECT_EQ(json::to_string(v), other);
  }
}

// Everything but three exact texts becomes Other. Lower case does not match, and neither does
// "stop", the name used on the OpenAI side.
TEST(CohereFinishReason, OnlyTheThreeExactTextsAreKnown) {
  struct Case {
    const char* text;
    model::FinishReason reason;
  };
  const Case cases[] = {
      {"COMPLETE", model::FinishReason::Stop},       {"MAX_TOKENS", model::FinishReason::Length},
      {"TOOL_CALL", model::FinishReason::ToolCalls}, {"complete", model::FinishReason::Other},
      {"ERROR", model::FinishReason::Other},         {"stop", model::FinishReason::Other},
      {"", model::FinishReason::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(cohere_finish_reason(c.text), c.reason) << c.text;
}

TEST(CohereResponse, RenamesReasonsDerivesUsageAndStampsWhatIsMissing) {
  struct Case {
    const char* in;
    const char* out;  // "created" is left out when the answer had none: it is checked as the current time
  };
  // In the first row 12 input and 5 output tokens give a total of 17, and "MAX_TOKENS" becomes
  // "length". Unknown reasons keep their text here, unlike in a stream, where they become Other.
  // The sum stops at the largest 64-bit value: 18446744073709551615 plus 1 stays
  // 18446744073709551615 instead of wrapping to 0.
  const Case cases[] = {
      // The worked answer: Cohere's reason and counts, nothing stamped yet; "tokens" stays.
      {R"({"choices":[{"finish_reason":"MAX_TOKENS","index":0}],"id":"a","tokens":{"input_tokens":12,"output_tokens":5}})",
       R"({"choices":[{"finish_reason":"length","index":0}],"id":"a","object":"chat.completion",)"
       R"("tokens":{"input_tokens":12,"output_tokens":5},"usage":{"completion_tokens":5,"prompt_tokens":12,"total_tokens":17}})"},
      // Each choice on its own; unknown texts, non-strings and non-objects pass through.
      {R"({"choices":[{"finish_reason":"COMPLETE"},{"finish_reason":"TOOL_CALL"},{"finish_reason":"ERROR"},)"
       R"({"finish_reason":"stop"},{"finish_reason":null},{"finish_reason":3},{},7],"created":5,"object":"x"})",
       R"({"choices":[{"finish_reason":"stop"},{"finish_reason":"tool_calls"},{"finish_reason":"ERROR"},)"
       R"({"finish_reason":"stop"},{"finish_reason":null},{"finish_reason":3},{},7],"created":5,"object":"x"})"},
      // "choices" that is not an array is left alone.
      {R"({"choices":{"finish_reason":"COMPLETE"},"created":1,"object":"o"})",
       R"({"choices":{"finish_reason":"COMPLETE"},"created":1,"object":"o"})"},
      // A present "usage" wins, null included; a "created" of 0 is kept.
      {R"({"created":0,"tokens":{"input_tokens":1,"output_tokens":2},"usage":null})",
       R"({"created":0,"object":"chat.completion","tokens":{"input_tokens":1,"output_tokens":2},"usage":null})"},
      {R"({"created":0,"tokens":{"input_tokens":1},"usage":{"prompt_tokens":9}})",
       R"({"created":0,"object":"chat.completion","tokens":{"input_tokens":1},"usage":{"prompt_tokens":9}})"},
      // Counts that are not non-negative integers are 0; so is everything when "tokens" is no object.
      {R"({"created":1,"tokens":{"input_tokens":-3,"output_tokens":2.5}})",
       R"({"created":1,"object":"chat.completion","tokens":{"input_tokens":-3,"output_tokens":2.5},)"
       R"("usage":{"completion_tokens":0,"prompt_tokens":0,"total_tokens":0}})"},
      {R"({"created":1,"tokens":{"input_tokens":"4","output_tokens":4}})",
       R"({"created":1,"object":"chat.completion","tokens":{"input_tokens":"4","output_tokens":4},)"
       R"("usage":{"completion_tokens":4,"prompt_tokens":0,"total_tokens":4}})"},
      {R"({"created":1,"tokens":[12,5]})",
       R"({"created":1,"object":"chat.completion","tokens":[12,5],"usage":{"completion_tokens":0,"prompt_tokens":0,"total_tokens":0}})"},
      {R"({"created":1,"tokens":null})",
       R"({"created":1,"object":"chat.completion","tokens":null,"usage":{"completion_tokens":0,"prompt_tokens":0,"total_tokens":0}})"},
      // Huge counts do not wrap around in the sum.
      {R"({"created":1,"tokens":{"input_tokens":18446744073709551615,"output_tokens":1}})",
       R"({"created":1,"object":"chat.completion","tokens":{"input_tokens":18446744073709551615,"output_tokens":1},)"
       R"("usage":{"completion_tokens":1,"prompt_tokens":18446744073709551615,"total_tokens":18446744073709551615}})"},
      // No "tokens": no usage. A null body becomes an object; other non-objects stay.
      {R"({"created":2,"id":"x"})", R"({"created":2,"id":"x","object":"chat.completion"})"},
      {"null", R"({"object":"chat.completion"})"},
      {"[1]", "[1]"},
      {R"("text")", R"("text")"},
      {"42", "42"},
  };
  for (const Case& c : cases) {
    json::Value body = parse(c.in);
    // Must be read before the rewrite, which adds the member. Afterwards a stamped value could not
    // be told from one that came with the answer.
    bool had_created = body.find("created") != nullptr;
    // The two clock readings enclose the rewrite. With whole seconds the stamp may equal either of
    // them, hence GE and LE below.
    std::uint64_t before = cohere::unix_time_secs();
    ASSERT_TRUE(CohereProvider().transform_response(body).has_value()) << c.in;
    std::uint64_t after = cohere::unix_time_secs();
    // The type is tested after the rewrite, so the null body that has become an object is checked
    // too, while arrays, strings and numbers are passed over.
    if (body.is_object() && !had_created) {
      json::Object& object = *body.as_object();
      auto created = object.find("created");
      // Has to stop the test, because the lines below dereference the iterator.
      ASSERT_NE(created, object.end()) << c.in;
      ASSERT_TRUE(created->second.is_u64()) << c.in;
      EXPECT_GE(*created->second.as_u64(), before) << c.in;
      EXPECT_LE(*created->second.as_u64(), after) << c.in;
      // Removed only when the rewrite added it. A "created" that came with the input stays and is
      // compared as part of the text, which proves it was kept, even when it is 0.
      object.erase(created);
    }
    EXPECT_EQ(json::to_string(body), c.out) << c.in;
  }
}

// The table above compares text; this test makes sure the rewritten text is also what the chat
// completion decoder accepts.
TEST(CohereResponse, TheRewrittenAnswerDecodesAsAChatCompletion) {
  json::Value body = parse(
      R"({"id":"r1","model":"command-r","choices":[{"index":0,"finish_reason":"TOOL_CALL","message":{"role":"assistant",)"
      R"("content":null,"tool_calls":[{"id":"c1","type":"function","function":{"name":"f","arguments":"{}"}}]}}],)"
      R"("tokens":{"input_tokens":3,"output_tokens":4}})");
  ASSERT_TRUE(CohereProvider().transform_response(body).has_value());
  // The body is moved into the decoder and must not be used afterwards.
  auto decoded = model::deserialize_chat_completion_response(std::move(body));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().to_string();
  EXPECT_EQ(decoded->object, "chat.completion");
  EXPECT_GT(decoded->created, 0u);
  ASSERT_EQ(decoded->choices.size(), 1u);
  EXPECT_EQ(decoded->choices[0].finish_reason, model::FinishReason::ToolCalls);
  // 3 prompt and 4 completion tokens add up to 7; the last member stays unset because Cohere's
  // counts have nothing for it.
  EXPECT_EQ(decoded->usage, (model::Usage{3, 4, 7, std::nullopt}));

  // Nothing invents the members the decoder needs.
  json::Value bare = parse(R"({"choices":[],"model":"m"})");
  ASSERT_TRUE(CohereProvider().transform_response(bare).has_value());
  // "object" and "created" have been stamped by now, so the first member found missing is the id.
  auto missing = model::deserialize_chat_completion_response(std::move(bare));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "missing field `id`");
}

// A chunk the way the table builds it, "created" aside.
model::ChatCompletionChunk expected_chunk(std::string id, model::StreamDelta delta,
                                          std::optional<model::FinishReason> reason = std::nullopt,
                                          std::optional<model::Usage> usage = std::nullopt) {
  model::ChatCompletionChunk c;
  c.id = std::move(id);
  c.object = "chat.completion.chunk";
  // Cohere events describe a single answer, so a chunk has one choice with index 0, whatever
  // "index" the event itself has.
  c.choices.push_back(model::StreamChoice{0, std::move(delta), reason});
  c.usage = usage;
  return c;
}

// nullopt means the member must be absent, while an empty string means present but empty. Start
// events set id, type and name and leave the arguments out; delta events do the opposite.
model::StreamDelta tool_delta(std::uint32_t index, std::optional<std::string> id, bool typed,
                              std::optional<std::string> name, std::optional<std::string> arguments) {
  model::StreamDelta d;
  d.tool_calls = std::vector<model::StreamToolCall>{model::StreamToolCall{
      index, std::move(id), typed ? std::optional(model::ToolType::Function) : std::nullopt,
      model::StreamFunctionCall{std::move(name), std::move(arguments)}}};
  return d;
}

model::StreamDelta role_delta() {
  model::StreamDelta d;
  d.role = "assistant";
  return d;
}

// Sets the member even for an empty text, because a content-delta without usable text still yields
// a chunk with empty content.
model::StreamDelta content_delta(std::string text) {
  model::StreamDelta d;
  d.content = std::move(text);
  return d;
}

TEST(CohereStreamEvents, EachKnownEventBecomesOneChunk) {
  using model::FinishReason;
  using model::Usage;
  // Holds a built chunk rather than text, so the comparison covers each member, including those
  // that must stay unset.
  struct Case {
    const char* data;
    model::ChatCompletionChunk chunk;
  };
  // Members of the wrong type count as missing: a generation_id of 12 gives an empty id, and a
  // text of 5 gives empty content. The index 4294967298 is 2^32 + 2, so its low 32 bits are 2. At
  // the end of a stream, usage depends on "billed_units" being present: 10 and 20 give a total of
  // 30, null or 7 gives zeros, and without the member there is no usage at all.
  const Case cases[] = {
      {R"({"type":"stream-start","generation_id":"gen-1","index":4})", expected_chunk("gen-1", role_delta())},
      {R"({"type":"stream-start"})", expected_chunk("", role_delta())},
      {R"({"type":"stream-start","generation_id":12})", expected_chunk("", role_delta())},
      {R"({"type":"content-delta","delta":{"text":"Hel"}})", expected_chunk("", content_delta("Hel"))},
      {R"({"type":"content-delta","delta":{"text":""}})", expected_chunk("", content_delta(""))},
      {R"({"type":"content-delta"})", expected_chunk("", content_delta(""))},
      {R"({"type":"content-delta","delta":{"text":5}})", expected_chunk("", content_delta(""))},
      {R"({"type":"content-delta","delta":"text","generation_id":"g"})", expected_chunk("", content_delta(""))},
      {R"({"type":"tool-call-start","index":2,"delta":{"id":"call_1","function":{"name":"get_weather","arguments":"{"}}})",
       expected_chunk("", tool_delta(2, "call_1", true, "get_weather", std::nullopt))},
      {R"({"type":"tool-call-start"})", expected_chunk("", tool_delta(0, "", true, "", std::nullopt))},
      {R"({"type":"tool-call-delta","index":2,"delta":{"id":"x","function":{"name":"n","arguments":"{\"city\":"}}})",
       expected_chunk("", tool_delta(2, std::nullopt, false, std::nullopt, "{\"city\":"))},
      {R"({"type":"tool-call-delta","index":1})", expected_chunk("", tool_delta(1, std::nullopt, false, std::nullopt, ""))},
      // Indexes that are not non-negative integers are 0; a larger one keeps its low 32 bits.
      {R"({"type":"tool-call-delta","index":-1})", expected_chunk("", tool_delta(0, std::nullopt, false, std::nullopt, ""))},
      {R"({"type":"tool-call-delta","index":1.5})", expected_chunk("", tool_delta(0, std::nullopt, false, std::nullopt, ""))},
      {R"({"type":"tool-call-delta","index":"3"})", expected_chunk("", tool_delta(0, std::nullopt, false, std::nullopt, ""))},
      {R"({"type":"tool-call-delta","index":4294967298})",
       expected_chunk("", tool_delta(2, std::nullopt, false, std::nullopt, ""))},
      {R"({"type":"stream-end","finish_reason":"MAX_TOKENS","usage":{"billed_units":{"input_tokens":10,"output_tokens":20}}})",
       expected_chunk("", {}, FinishReason::Length, Usage{10, 20, 30, std::nullopt})},
      {R"({"type":"stream-end","finish_reason":"COMPLETE"})", expected_chunk("", {}, FinishReason::Stop)},
      {R"({"type":"stream-end","finish_reason":"TOOL_CALL"})", expected_chunk("", {}, FinishReason::ToolCalls)},
      {R"({"type":"stream-end","finish_reason":"ERROR_TOXIC"})", expected_chunk("", {}, FinishReason::Other)},
      {R"({"type":"stream-end","finish_reason":null,"usage":{}})", expected_chunk("", {})},
      {R"({"type":"stream-end","usage":{"billed_units":7}})",
       expected_chunk("", {}, std::nullopt, Usage{0, 0, 0, std::nullopt})},
      {R"({"type":"stream-end","usage":{"billed_units":{"input_tokens":-1,"output_tokens":2.0}}})",
       expected_chunk("", {}, std::nullopt, Usage{0, 0, 0, std::nullopt})},
      {R"({"type":"stream-end","usage":{"billed_units":null}})",
       expected_chunk("", {}, std::nullopt, Usage{0, 0, 0, std::nullopt})},
      {R"({"type":"stream-end","usage":{"tokens":{"input_tokens":1}}})", expected_chunk("", {})},
  };
  for (const Case& c : cases) {
    std::uint64_t before = cohere::unix_time_secs();
    auto got = cohere_parse_stream_event(c.data);
    std::uint64_t after = cohere::unix_time_secs();
    ASSERT_TRUE(got.has_value()) << c.data << ": " << llm_error_to_string(got.error());
    // Separate from the check above it: success may also mean that the event yields no chunk, and
    // the next line needs one.
    ASSERT_TRUE(got->has_value()) << c.data;
    model::ChatCompletionChunk chunk = std::move(**got);
    EXPECT_GE(chunk.created, before) << c.data;
    EXPECT_LE(chunk.created, after) << c.data;
    EXPECT_EQ(chunk.model, "") << c.data;
    // Cleared once its range has been checked, since the expected chunks are built with 0 and are
    // compared as a whole.
    chunk.created = 0;
    EXPECT_EQ(chunk, c.chunk) << c.data;
  }
}

// Separates two outcomes a reader of the stream must treat differently: valid JSON that means
// nothing here is skipped, and text that is not JSON is reported.
TEST(CohereStreamEvents, OtherJsonGivesNothingAndBrokenJsonAStreamingError) {
  // Type names must match exactly, so other capitals or a leading space make an event unknown. A
  // bare string "stream-start" is not an object and has no type.
  for (const char* data : {"[1,2]", "null", "\"stream-start\"", "{}", R"({"type":3})", R"({"type":null})",
                           R"({"type":"Stream-Start"})", R"({"type":"message-start","delta":{"text":"x"}})",
                           R"({"type":"text-generation","text":"x"})", R"({"type":" content-delta"})"}) {
    auto got = CohereProvider().parse_stream_event(data);
    ASSERT_TRUE(got.has_value()) << data << ": " << llm_error_to_string(got.error());
    EXPECT_FALSE(got->has_value()) << data;
  }
  // Rejected inputs include empty data, text after a complete value, and a byte that is not valid
  // UTF-8. "[DONE]" gets no special treatment: it looks like an array but does not parse, so it is
  // an error too.
  for (const char* data : {"", "{not json", R"({"type":"content-delta"} trailing)", "[DONE]",
                           "{\"type\":\"content-delta\",\"delta\":{\"text\":\"\xff\"}}"}) {
    auto got = CohereProvider().parse_stream_event(data);
    ASSERT_FALSE(got.has_value()) << data;
    EXPECT_EQ(got.error().kind(), ErrorKind::Streaming) << data;
    EXPECT_TRUE(llm_error_to_string(got.error()).starts_with("streaming error: failed to parse Cohere SSE event: "))
        << llm_error_to_string(got.error());
  }
  auto positioned = cohere_parse_stream_event("{not json");
  ASSERT_FALSE(positioned.has_value());
  // The expected ending is taken from the JSON parser itself, so the test proves that its message
  // is passed on in full without fixing the parser's wording.
  auto reader = json::parse("{not json");
  EXPECT_EQ(llm_error_to_string(positioned.error()),
            "streaming error: failed to parse Cohere SSE event: " + reader.error().to_string());
}

}  // namespace
}  // namespace drova::provider
