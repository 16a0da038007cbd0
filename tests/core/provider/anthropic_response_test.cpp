// Messages API answers and stream events in chat-completion form.
#include <gtest/gtest.h>

#include <chrono>

#include "core/model/chat_response.h"
#include "core/provider/anthropic.h"
#include "tests/core/provider/anthropic_test_support.h"

namespace drova::provider {
namespace {

using model::FinishReason;
using testing::J;

// Checks how Messages API JSON becomes chat-completion JSON, for whole answers and for single
// stream events. Whole answers run through response(), which parses a fixture, translates it in
// place and takes out the created time after bounding it with now(), so that the rest can be
// compared exactly. Stream events run through event(), which applies the checks common to every
// chunk and returns the chunk, or nothing when the event yields none. Parse failures and error
// events bypass event() and are read straight from anthropic_parse_stream_event. Each event is
// parsed on its own; the tests hand no state from one call to the next.
std::uint64_t now() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The translated body with "created" checked against the clock and removed.
json::Value response(std::string_view in) {
  json::Value body = J(in);
  // Read before the translation, so that created must lie between two clock readings. Both count
  // whole seconds, hence the inclusive bounds: a translation within one second gives before ==
  // created == now().
  std::uint64_t before = now();
  EXPECT_TRUE(anthropic_transform_response(body));
  json::Object* out = body.as_object();
  if (out && out->contains("created")) {
    // A created that is no unsigned integer becomes 0 and fails the lower bound.
    std::uint64_t created = out->at("created").as_u64().value_or(0);
    EXPECT_GE(created, before);
    EXPECT_LE(created, now());
    // The time differs from run to run, so it has to go before the body is compared with a fixed
    // expectation.
    out->erase("created");
  }
  return body;
}

// Whole bodies are compared, so an extra or missing field fails a case just as a wrong value does.
TEST(AnthropicResponse, Translations) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;
  };
  // In the second case the prompt count is 10 + 5 + 20 = 35 and the total 35 + 7 = 42. In the
  // third, input_tokens -1 and output_tokens 7.0 both count as 0. Missing content gives null while
  // an empty list gives "", and a missing id gives "" while the number 7 is passed on as it is. A
  // text block whose text is a number adds nothing, and a tool block without id, name and input
  // gets empty strings and "{}".
  const Case cases[] = {
      {"only a null stop reason", R"({"stop_reason":null})",
       R"({"id":"","object":"chat.completion","model":"","choices":[{"index":0,"finish_reason":"stop",
          "message":{"role":"assistant","content":null}}],
          "usage":{"prompt_tokens":0,"completion_tokens":0,"total_tokens":0}})"},
      {"texts joined around a thinking block; cache counts in the prompt",
       R"({"id":"msg_1","model":"claude-3","type":"message","stop_reason":"end_turn","content":[
          {"type":"text","text":"Hel"},{"type":"thinking","thinking":"hmm"},{"type":"text","text":"lo"},
          {"type":"text","text":5},{"type":"web_search_tool_result","content":[]}],
          "usage":{"input_tokens":10,"cache_creation_input_tokens":5,"cache_read_input_tokens":20,"output_tokens":7}})",
       R"({"id":"msg_1","object":"chat.completion","model":"claude-3","choices":[{"index":0,"finish_reason":"stop",
          "message":{"role":"assistant","content":"Hello"}}],
          "usage":{"prompt_tokens":35,"completion_tokens":7,"total_tokens":42}})"},
      {"text and tool calls; arguments as compact sorted JSON",
       R"({"id":"m","model":"c","stop_reason":"tool_use","content":[{"type":"text","text":"Looking."},
          {"type":"tool_use","id":"toolu_1","name":"f","input":{"b":1,"a":[true,null]}},
          {"type":"server_tool_use","id":"srv_1","name":"web_search"},{"type":"tool_use"}],
          "usage":{"output_tokens":7.0,"input_tokens":-1}})",
       R"({"id":"m","object":"chat.completion","model":"c","choices":[{"index":0,"finish_reason":"tool_calls",
          "message":{"role":"assistant","content":"Looking.","tool_calls":[
            {"id":"toolu_1","type":"function","function":{"name":"f","arguments":"{\"a\":[true,null],\"b\":1}"}},
            {"id":"srv_1","type":"function","function":{"name":"web_search","arguments":"{}"}},
            {"id":"","type":"function","function":{"name":"","arguments":"{}"}}]}}],
          "usage":{"prompt_tokens":0,"completion_tokens":0,"total_tokens":0}})"},
      {"a tool call alone has null content",
       R"({"stop_reason":"tool_use","content":[{"type":"tool_use","id":"t","name":"f","input":{}}]})",
       R"({"id":"","object":"chat.completion","model":"","choices":[{"index":0,"finish_reason":"tool_calls",
          "message":{"role":"assistant","content":null,"tool_calls":[
            {"id":"t","type":"function","function":{"name":"f","arguments":"{}"}}]}}],
          "usage":{"prompt_tokens":0,"completion_tokens":0,"total_tokens":0}})"},
      {"an empty content list gives empty text",
       R"({"stop_reason":"max_tokens","content":[],"id":7})",
       R"({"id":7,"object":"chat.completion","model":"","choices":[{"index":0,"finish_reason":"length",
          "message":{"role":"assistant","content":""}}],
          "usage":{"prompt_tokens":0,"completion_tokens":0,"total_tokens":0}})"},
  };
  // The streamed message is evaluated only when the comparison fails, so a passing case is
  // translated once.
  for (const Case& c : cases)
    EXPECT_EQ(response(c.in), J(c.out)) << c.name << "\n" << json::to_string(response(c.in));
}

// None of these bodies has a stop_reason, while each one in Translations does, even if it is null.
// The call still reports success and leaves the body as it was.
TEST(AnthropicResponse, OtherBodiesPassUnchanged) {
  for (std::string_view in : {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
                              R"({"id":"chatcmpl","object":"chat.completion","choices":[]})", "[1]", "null"}) {
    // The translation works in place, so the expectation is parsed afresh from the same text.
    json::Value body = J(in);
    EXPECT_TRUE(anthropic_transform_response(body));
    EXPECT_EQ(body, J(in));
  }
}

TEST(AnthropicResponse, StopReasonMap) {
  struct Case {
    // A JSON value and not a string, so that a number can be tried as well.
    json::Value stop;
    const char* finish;
  };
  // Tool_use and the number 3 both end as stop: case matters, and a reason that cannot be used is
  // no error.
  const Case cases[] = {{"end_turn", "stop"},          {"stop_sequence", "stop"},  {"tool_use", "tool_calls"},
                        {"max_tokens", "length"},      {"refusal", "content_filter"},
                        {"content_filtered", "content_filter"}, {"pause_turn", "stop"}, {"Tool_use", "stop"},
                        {3, "stop"}};
  for (const Case& c : cases) {
    // A stop_reason alone is enough to get an answer with a choice in it, so the body needs
    // nothing else.
    json::Value body = json::Object{};
    body["stop_reason"] = c.stop;
    ASSERT_TRUE(anthropic_transform_response(body));
    EXPECT_EQ(*body.pointer("/choices/0/finish_reason"), json::Value(c.finish)) << json::to_string(c.stop);
  }
  // The translated answer decodes as a chat completion.
  json::Value body = J(R"({"id":"m","model":"c","stop_reason":"refusal","content":[{"type":"text","text":"no"}]})");
  ASSERT_TRUE(anthropic_transform_response(body));
  // The reason passes through two steps here: the translation turns refusal into the string
  // content_filter, and the decoder turns that into the enum value.
  auto decoded = model::deserialize_chat_completion_response(std::move(body));
  ASSERT_TRUE(decoded) << decoded.error().to_string();
  EXPECT_EQ(decoded->choices.at(0).finish_reason, FinishReason::ContentFilter);
}

// --- Stream events ---------------------------------------------------------

std::optional<model::ChatCompletionChunk> event(std::string_view data) {
  // Three results are possible: an error, which fails the test, success without a chunk, and a
  // chunk. The first two both return nullopt, so this check is what keeps a parse error from
  // passing as an event that gives nothing.
  auto r = anthropic_parse_stream_event(data);
  EXPECT_TRUE(r) << data << ": " << (r ? "" : llm_error_to_string(r.error()));
  if (!r) return std::nullopt;
  if (*r) {
    EXPECT_EQ((*r)->object, "chat.completion.chunk");
    EXPECT_GT((*r)->created, 0u);
    EXPECT_EQ((*r)->choices.size(), 1u);
    // at(0) throws on an empty list, so a caller that gets a chunk may index choices[0].
    EXPECT_EQ((*r)->choices.at(0).index, 0u);
  }
  return *r;
}

// Thinking, block stops and unknown types are skipped without an error. The start of a text block
// gives nothing either, as its text comes in the deltas. Blanks around {} are accepted, whereas
// the trailing x in Errors is not.
TEST(AnthropicStream, EventsThatGiveNothing) {
  for (std::string_view data :
       {R"({"type":"ping"})", R"({"type":"content_block_stop","index":0})", R"({"type":"message_stop"})",
        R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
        R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking"}})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"x"}})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta"}})",
        R"({"type":"content_block_start"})", R"({"type":"future_event"})", R"({"type":1})", "[1,2]", " {} "}) {
    EXPECT_FALSE(event(data)) << data;
  }
}

TEST(AnthropicStream, MessageStart) {
  auto chunk = event(R"({"type":"message_start","message":{"id":"msg_1","model":"claude-3","content":[],
      "usage":{"input_tokens":10,"cache_creation_input_tokens":0,"cache_read_input_tokens":0,"output_tokens":1}}})");
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->id, "msg_1");
  EXPECT_EQ(chunk->model, "claude-3");
  EXPECT_EQ(chunk->choices[0].delta.role, "assistant");
  // The start event reports the prompt alone: completion is 0 although the event says
  // output_tokens 1, so the total equals the prompt count.
  EXPECT_EQ(chunk->usage, (model::Usage{10, 0, 10, std::nullopt}));
  EXPECT_FALSE(chunk->choices[0].finish_reason);

  chunk = event(R"({"type":"message_start","message":{"id":"m","model":"c","usage":{"input_tokens":2,
      "cache_creation_input_tokens":3,"cache_read_input_tokens":4}}})");
  // 2 + 3 + 4 = 9: tokens written to and read from the cache count as prompt tokens.
  EXPECT_EQ(chunk->usage, (model::Usage{9, 0, 9, std::nullopt}));

  // An input count of 0 is treated like a missing one and leaves usage unset, not filled with
  // zeros.
  for (std::string_view data : {R"({"type":"message_start","message":{"id":"m","usage":{"input_tokens":0}}})",
                                R"({"type":"message_start","message":{"id":"m"}})"}) {
    chunk = event(data);
    ASSERT_TRUE(chunk);
    EXPECT_FALSE(chunk->usage) << data;
  }
  // A message of the wrong shape still gives the opening chunk: the role is sent, with id and
  // model empty.
  chunk = event(R"({"type":"message_start","message":[1]})");
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->id, "");
  EXPECT_EQ(chunk->model, "");
  EXPECT_EQ(chunk->choices[0].delta.role, "assistant");
  EXPECT_FALSE(chunk->usage);
}

TEST(AnthropicStream, TextAndToolDeltas) {
  auto chunk = event(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hi"}})");
  ASSERT_TRUE(chunk);
  // Comparing the whole delta also proves that nothing but the text is set.
  EXPECT_EQ(chunk->choices[0].delta,
            (model::StreamDelta{std::nullopt, "Hi", std::nullopt, std::nullopt, std::nullopt}));
  // Block events carry no message id, so the chunk's id is empty; a consumer has to keep the one
  // from message_start.
  EXPECT_EQ(chunk->id, "");
  EXPECT_FALSE(chunk->usage);
  // A missing text gives an empty string, not an unset one.
  chunk = event(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta"}})");
  EXPECT_EQ(chunk->choices[0].delta.content, "");

  chunk = event(R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_1",
      "name":"lookup","input":{}}})");
  ASSERT_TRUE(chunk);
  ASSERT_TRUE(chunk->choices[0].delta.tool_calls);
  // The block's index 1 becomes the index of the tool call. The empty input object is not sent on
  // and arguments stay unset, because their text follows in input_json_delta events; a consumer
  // joining the pieces would otherwise get {} in front of it.
  EXPECT_EQ(*chunk->choices[0].delta.tool_calls,
            (std::vector<model::StreamToolCall>{{1, "toolu_1", model::ToolType::Function,
                                                 model::StreamFunctionCall{"lookup", std::nullopt}}}));
  EXPECT_FALSE(chunk->choices[0].delta.content);

  chunk = event(R"({"type":"content_block_start","index":2,"content_block":{"type":"server_tool_use","id":5}})");
  // A numeric id and a missing name both turn into empty strings, and the call itself is kept.
  EXPECT_EQ(*chunk->choices[0].delta.tool_calls,
            (std::vector<model::StreamToolCall>{{2, "", model::ToolType::Function,
                                                 model::StreamFunctionCall{"", std::nullopt}}}));

  struct IndexCase {
    // Raw JSON text spliced into the event, so it can also be a fraction or a quoted string.
    const char* index;
    std::uint32_t expected;
  };
  // The index is cut to 32 bits: 4294967297 is 2^32 + 1 and gives 1. Negative, fractional and
  // quoted indexes give 0.
  for (const IndexCase& c : {IndexCase{"1", 1}, IndexCase{"4294967297", 1}, IndexCase{"-1", 0},
                             IndexCase{"1.5", 0}, IndexCase{"\"3\"", 0}}) {
    chunk = event(std::string(R"({"type":"content_block_delta","index":)") + c.index +
                  R"(,"delta":{"type":"input_json_delta","partial_json":"{\"q\":"}})");
    ASSERT_TRUE(chunk) << c.index;
    // A fragment such as {"q": is not valid JSON alone, so it is passed on as plain text. Id, type
    // and name stay unset, which leaves the index as the only link to the call started earlier.
    EXPECT_EQ(*chunk->choices[0].delta.tool_calls,
              (std::vector<model::StreamToolCall>{{c.expected, std::nullopt, std::nullopt,
                                                   model::StreamFunctionCall{std::nullopt, "{\"q\":"}}}))
        << c.index;
  }
  // With index and partial_json both missing there is still a tool call, and its arguments are set
  // but empty.
  chunk = event(R"({"type":"content_block_delta","delta":{"type":"input_json_delta"}})");
  EXPECT_EQ(chunk->choices[0].delta.tool_calls->at(0).function->arguments, "");
}

TEST(AnthropicStream, MessageDelta) {
  struct Case {
    const char* stop;
    std::optional<FinishReason> finish;
  };
  // A null stop reason leaves the finish reason unset here, whereas a whole answer with null gives
  // stop. An unknown name gives stop in both.
  for (const Case& c : {Case{"\"refusal\"", FinishReason::ContentFilter}, Case{"\"max_tokens\"", FinishReason::Length},
                        Case{"\"tool_use\"", FinishReason::ToolCalls}, Case{"\"end_turn\"", FinishReason::Stop},
                        Case{"\"stop_sequence\"", FinishReason::Stop}, Case{"\"whatever\"", FinishReason::Stop},
                        Case{"null", std::nullopt}}) {
    auto chunk = event(std::string(R"({"type":"message_delta","delta":{"stop_reason":)") + c.stop +
                       R"(},"usage":{"output_tokens":12}})");
    ASSERT_TRUE(chunk) << c.stop;
    EXPECT_EQ(chunk->choices[0].finish_reason, c.finish) << c.stop;
    // Only the output count is known at this point, so the prompt is 0 and the total 12.
    EXPECT_EQ(chunk->usage, (model::Usage{0, 12, 12, std::nullopt}));
    EXPECT_EQ(chunk->choices[0].delta, model::StreamDelta{});
  }
  auto chunk = event(R"({"type":"message_delta","delta":{},"usage":{"output_tokens":0}})");
  // An output count of 0 still gives a usage, unlike an input count of 0 in message_start.
  EXPECT_EQ(chunk->usage, (model::Usage{0, 0, 0, std::nullopt}));
  EXPECT_FALSE(chunk->choices[0].finish_reason);
  // The count is read from the top-level usage only.
  chunk = event(R"({"type":"message_delta","delta":{"usage":{"output_tokens":3}},"usage":{"output_tokens":-3}})");
  EXPECT_FALSE(chunk->usage);
}

TEST(AnthropicStream, Errors) {
  struct Case {
    const char* data;
    const char* message;
  };
  // An empty message is kept as it is; a missing or non-string one gets the fallback text.
  const Case cases[] = {
      {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
       "streaming error: Overloaded"},
      {R"({"type":"error","error":{"message":""}})", "streaming error: "},
      {R"({"type":"error"})", "streaming error: unknown Anthropic streaming error"},
      {R"({"type":"error","error":{"message":5}})", "streaming error: unknown Anthropic streaming error"},
  };
  for (const Case& c : cases) {
    auto r = anthropic_parse_stream_event(c.data);
    ASSERT_FALSE(r) << c.data;
    EXPECT_EQ(llm_error_to_string(r.error()), c.message);
  }
  // Broken JSON, empty input and text after a complete value are errors, not events to be skipped
  // like an unknown type.
  for (std::string_view bad : {"{not json", "", "{} x"}) {
    auto r = anthropic_parse_stream_event(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind(), ErrorKind::Streaming) << bad;
    std::string text = llm_error_to_string(r.error());
    EXPECT_TRUE(text.starts_with("streaming error: failed to parse Anthropic SSE event: ")) << text;
    // The position given by the JSON parser has to survive into the final message.
    EXPECT_NE(text.find("line 1"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace drova::provider
