// The Anthropic kind end to end: chat and streamed chat through LlmClient
// against the fake Messages API, which refuses what the service refuses.
#include <gtest/gtest.h>

#include "core/client/endpoints.h"
#include "core/provider/anthropic.h"
#include "tests/core/client/client_test_support.h"
#include "tests/core/support/scoped_env.h"

namespace drova::client {
namespace {

using namespace testing;

model::ChatCompletionRequest request(std::string_view json_text) {
  auto r = model::deserialize_chat_completion_request(json_text);
  if (!r) throw std::runtime_error("bad request fixture: " + r.error().to_string());
  return std::move(*r);
}

// A conversation the Messages API only takes after translation: system and
// developer texts, an assistant tool call, two tool results and a user turn
// in a row, OpenAI-only settings.
constexpr std::string_view kConversation = R"({"model":"anthropic/claude-3-5-sonnet","messages":[
  {"role":"system","content":"Be brief."},
  {"role":"user","content":"What is the weather?"},
  {"role":"assistant","content":null,"tool_calls":[
    {"id":"call.1","type":"function","function":{"name":"weather","arguments":"{\"city\":\"Oslo\"}"}},
    {"id":"call.2","type":"function","function":{"name":"weather","arguments":"{\"city\":\"Rome\"}"}}]},
  {"role":"tool","tool_call_id":"call.1","content":"cold"},
  {"role":"tool","tool_call_id":"call.2","content":"warm"},
  {"role":"developer","content":"Answer in English."},
  {"role":"user","content":"echo: Oslo is cold, Rome is warm."}],
  "n":1,"user":"u1","presence_penalty":0.1,"parallel_tool_calls":false,"stop":"STOP","reasoning_effort":"low"})";

struct Drained {
  std::string text;
  std::vector<model::ChatCompletionChunk> chunks;
  std::vector<std::string> errors;
};

asio::awaitable<Result<Drained>> drain(ClientHandle client, model::ChatCompletionRequest r) {
  Result<ChatStream> opened = co_await LlmClient::chat_stream(std::move(client), std::move(r));
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  Drained out;
  for (int i = 0; i < 1000; ++i) {
    std::optional<Result<model::ChatCompletionChunk>> item = co_await (*opened)->next();
    if (!item) co_return out;
    if (!*item) {
      out.errors.push_back(llm_error_to_string(item->error()));
      continue;
    }
    for (const auto& choice : (*item)->choices)
      if (choice.delta.content) out.text += *choice.delta.content;
    out.chunks.push_back(std::move(**item));
  }
  co_return std::unexpected(LlmError::internal("stream did not end"));
}

class AnthropicClient : public ::testing::Test {
 protected:
  void SetUp() override {
    env.clear_provider_vars().offline();
    fake().reset();
  }
  static FakeServer& fake() { return shared_fake(); }
  ClientHandle client(std::string key = "sk-ant-test") {
    return must(LlmClient::with_provider(config_with_key(std::move(key)),
                                         std::make_shared<const provider::AnthropicProvider>(fake().url("/v1")),
                                         test_transport(sleeper)));
  }

  drova::testing::ScopedEnv env;
  std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
};

TEST_F(AnthropicClient, ChatReachesTheMessagesApiAndComesBackAsACompletion) {
  Result<model::ChatCompletionResponse> chat = run(LlmClient::chat(client(), request(kConversation)));
  ASSERT_TRUE(chat) << llm_error_to_string(chat.error());
  EXPECT_EQ(chat->id, "msg_fake0001");
  EXPECT_EQ(chat->object, "chat.completion");
  EXPECT_EQ(chat->model, "claude-3-5-sonnet");
  ASSERT_EQ(chat->choices.size(), 1u);
  EXPECT_EQ(chat->choices[0].message.content, "Oslo is cold, Rome is warm.");  // the thinking block is dropped
  EXPECT_EQ(chat->choices[0].finish_reason, model::FinishReason::Stop);
  ASSERT_TRUE(chat->usage);
  EXPECT_EQ(chat->usage->completion_tokens, 6u);
  EXPECT_EQ(chat->usage->total_tokens, chat->usage->prompt_tokens + 6u);

  json::Array log = fake().requests_to("/v1/messages");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(logged_header(log[0], "x-api-key"), "sk-ant-test");
  EXPECT_EQ(logged_header(log[0], "anthropic-version"), "2023-06-01");
  EXPECT_EQ(logged_header(log[0], "anthropic-beta"), "thinking-2025-04-14");
  EXPECT_FALSE(logged_header(log[0], "Authorization"));
  json::Value body = logged_body(log[0]);
  EXPECT_EQ(body["model"], json::Value("claude-3-5-sonnet"));
  EXPECT_EQ(body["stream"], json::Value(false));
  EXPECT_EQ(body["max_tokens"], json::Value(4096));  // the default already leaves room for the budget
  EXPECT_EQ(body["thinking"], *json::parse(R"({"type":"enabled","budget_tokens":1024})"));
  EXPECT_EQ(body["stop_sequences"], json::Value(json::Array{"STOP"}));
  EXPECT_EQ(body["system"], *json::parse(R"([{"type":"text","text":"Be brief."},
                                            {"type":"text","text":"Answer in English."}])"));
  EXPECT_EQ(*body.pointer("/messages/2"), *json::parse(R"({"role":"user","content":[
      {"type":"tool_result","tool_use_id":"call_1","content":[{"type":"text","text":"cold"}]},
      {"type":"tool_result","tool_use_id":"call_2","content":[{"type":"text","text":"warm"}]},
      {"type":"text","text":"echo: Oslo is cold, Rome is warm."}]})"));
  EXPECT_EQ(*body.pointer("/messages/1/content/0/input"), *json::parse(R"({"city":"Oslo"})"));
}

TEST_F(AnthropicClient, ChatWithToolsGivesToolCalls) {
  Result<model::ChatCompletionResponse> chat = run(LlmClient::chat(client(), request(R"({"model":"claude-3-haiku",
      "messages":[{"role":"user","content":"weather?"}],
      "tools":[{"type":"function","function":{"name":"weather","parameters":{"type":"object",
               "properties":{"q":{"type":"string"}}}}}],"tool_choice":"required"})")));
  ASSERT_TRUE(chat) << llm_error_to_string(chat.error());
  const model::AssistantMessage& message = chat->choices.at(0).message;
  EXPECT_EQ(message.content, "Hello from the fake.");
  ASSERT_TRUE(message.tool_calls);
  ASSERT_EQ(message.tool_calls->size(), 1u);
  EXPECT_EQ((*message.tool_calls)[0].id, "toolu_fake0001");
  EXPECT_EQ((*message.tool_calls)[0].function.name, "weather");
  EXPECT_EQ((*message.tool_calls)[0].function.arguments, R"({"q":"fake"})");
  EXPECT_EQ(chat->choices[0].finish_reason, model::FinishReason::ToolCalls);
  json::Value body = logged_body(fake().requests_to("/v1/messages").at(0));
  EXPECT_EQ(body["tool_choice"], *json::parse(R"({"type":"any"})"));
  EXPECT_EQ(body["tools"], *json::parse(R"([{"name":"weather","input_schema":{"type":"object",
                                            "properties":{"q":{"type":"string"}}}}])"));
}

TEST_F(AnthropicClient, StreamGivesTextToolCallsFinishAndUsage) {
  Result<Drained> stream = run(drain(client(), request(R"({"model":"claude-3-haiku",
      "messages":[{"role":"user","content":"echo: one two three"}],"reasoning_effort":"medium",
      "tools":[{"type":"function","function":{"name":"lookup"}}]})")));
  ASSERT_TRUE(stream) << llm_error_to_string(stream.error());
  EXPECT_TRUE(stream->errors.empty());
  EXPECT_EQ(stream->text, "one two three");
  ASSERT_GE(stream->chunks.size(), 2u);
  const model::ChatCompletionChunk& first = stream->chunks.front();
  EXPECT_EQ(first.id, "msg_fake0001");
  EXPECT_EQ(first.choices.at(0).delta.role, "assistant");
  ASSERT_TRUE(first.usage);
  EXPECT_GT(first.usage->prompt_tokens, 0u);

  // The tool call opens with its id and name at the block index, then its arguments follow in pieces.
  std::string arguments;
  std::optional<model::StreamToolCall> opened;
  for (const auto& c : stream->chunks)
    if (const auto& calls = c.choices.at(0).delta.tool_calls) {
      if (calls->at(0).id) opened = calls->at(0);
      if (calls->at(0).function && calls->at(0).function->arguments) arguments += *calls->at(0).function->arguments;
    }
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->id, "toolu_fake0001");
  EXPECT_EQ(opened->index, 2u);  // after the thinking and text blocks
  EXPECT_EQ(opened->function->name, "lookup");
  EXPECT_EQ(arguments, R"({"q": "fake"})");

  const model::ChatCompletionChunk& last = stream->chunks.back();
  EXPECT_EQ(last.choices.at(0).finish_reason, model::FinishReason::ToolCalls);
  EXPECT_EQ(last.usage, (model::Usage{0, 3, 3, std::nullopt}));

  json::Array log = fake().requests_to("/v1/messages");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(logged_body(log[0])["stream"], json::Value(true));
  EXPECT_EQ(logged_header(log[0], "anthropic-beta"), "thinking-2025-04-14");
}

TEST_F(AnthropicClient, StreamErrorsAreItemsAndLaterEventsStillArrive) {
  fake().script(R"({"path":"/v1/messages","steps":[{"headers":{"Content-Type":"text/event-stream"},"sse":[
      "{\"type\":\"message_start\",\"message\":{\"id\":\"msg_9\",\"model\":\"claude-3\"}}",
      "{not json",
      "{\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}",
      "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"late\"}}",
      "{\"type\":\"message_stop\"}"]}]})");
  Result<Drained> stream =
      run(drain(client(), request(R"({"model":"claude-3","messages":[{"role":"user","content":"hi"}]})")));
  ASSERT_TRUE(stream) << llm_error_to_string(stream.error());
  ASSERT_EQ(stream->errors.size(), 2u);
  EXPECT_TRUE(stream->errors[0].starts_with("streaming error: failed to parse Anthropic SSE event: "))
      << stream->errors[0];
  EXPECT_EQ(stream->errors[1], "streaming error: Overloaded");
  EXPECT_EQ(stream->text, "late");
  EXPECT_EQ(stream->chunks.size(), 2u);
}

TEST_F(AnthropicClient, RefusalsOfTheServiceAndOfTheTranslation) {
  Result<model::ChatCompletionResponse> chat =
      run(LlmClient::chat(client(""), request(R"({"model":"claude-3","messages":[{"role":"user","content":"hi"}]})")));
  ASSERT_FALSE(chat);
  EXPECT_EQ(chat.error().kind(), ErrorKind::Authentication) << llm_error_to_string(chat.error());

  chat = run(LlmClient::chat(client(), request(R"({"model":"claude-3","messages":[]})")));
  ASSERT_FALSE(chat);
  EXPECT_EQ(llm_error_to_string(chat.error()), "bad request: messages array must not be empty");
  EXPECT_EQ(fake().requests_to("/v1/messages").size(), 1u);  // the second never left
}

}  // namespace
}  // namespace drova::client
