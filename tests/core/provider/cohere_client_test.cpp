// The Cohere kind end to end: chat and streamed chat through LlmClient
// against the fake Cohere service, and what reaches its wire.
#include <gtest/gtest.h>

#include "core/client/endpoints.h"
#include "core/provider/cohere.h"
#include "tests/core/client/client_test_support.h"
#include "tests/core/support/scoped_env.h"

namespace drova::client {
namespace {

using namespace testing;

// Runs chat and streamed chat through the public client, with the Cohere provider pointed at a
// local fake service. A test builds a request, makes a client from the fixture, runs the coroutine
// to its end, and then checks either the decoded answer or what the fake logged. Streams go
// through drain(), which keeps chunks and errors in the order they came. The fake is shared by the
// tests, so it is reset before each one, and any script has to be set after that reset and before
// the call.
model::ChatCompletionRequest chat_request(std::string model, std::string text) {
  model::ChatCompletionRequest r;
  r.model = std::move(model);
  r.messages.push_back(model::UserMessage{model::UserContent(std::move(text)), std::nullopt});
  return r;
}

// Replaces whatever tools the request had with one function that has only a name. The tests that
// call this expect the fake to answer with a call to get_weather.
void offer_tool(model::ChatCompletionRequest& r) {
  r.tools = std::vector<model::ChatCompletionTool>{
      model::ChatCompletionTool{model::ToolType::Function, model::FunctionDefinition{"get_weather", std::nullopt,
                                                                                     std::nullopt, std::nullopt}}};
}

// Every item of a stream: chunks, and errors as their text.
struct Drained {
  // "chunks" and "errors" are separate lists, so the order between them is lost here; "items"
  // keeps it.
  std::vector<model::ChatCompletionChunk> chunks;
  std::vector<std::string> errors;
  std::vector<std::string> items;  // "chunk" or the error's text, in order
  std::string text;
};

// Takes both arguments by value: a coroutine can be suspended after its caller's full expression
// has ended, and the values must then live in its own frame.
asio::awaitable<Result<Drained>> drain(ClientHandle client, model::ChatCompletionRequest request) {
  Result<ChatStream> opened = co_await LlmClient::chat_stream(std::move(client), std::move(request));
  // A stream that cannot be opened is the outer error. Errors that arrive later are collected in
  // Drained, so a test can tell the two apart.
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  Drained out;
  // The limit turns a stream that keeps producing items into a failure instead of an endless test.
  for (int i = 0; i < 1000; ++i) {
    std::optional<Result<model::ChatCompletionChunk>> item = co_await (*opened)->next();
    // An empty optional is the normal end of the stream; it is the only way this function returns
    // its result.
    if (!item) co_return out;
    if (!*item) {
      out.items.push_back(llm_error_to_string(item->error()));
      out.errors.push_back(out.items.back());
      // An error item does not end the stream, so reading goes on. Stopping here would hide the
      // chunks that follow a broken event.
      continue;
    }
    out.items.push_back("chunk");
    for (const auto& choice : (*item)->choices)
      if (choice.delta.content) out.text += *choice.delta.content;
    // Moves the chunk away, so it must come after the loop that reads its text.
    out.chunks.push_back(std::move(**item));
  }
  co_return std::unexpected(LlmError::internal("stream did not end"));
}

// Gives each test a clean environment, a reset fake and a way to build clients that talk to it.
class CohereClient : public ::testing::Test {
 protected:
  // Provider variables of the machine running the tests must not affect the client. The reset
  // matters because tests count logged requests and expect ids that end in 0001.
  void SetUp() override {
    env.clear_provider_vars().offline();
    fake().reset();
  }
  static FakeServer& fake() { return shared_fake(); }

  // The base URL ends in /v2, and the provider appends /chat, which is why the tests look for
  // /v2/chat in the log. The key is a parameter so that a test can send an empty one.
  ClientHandle cohere(std::string key = "co-key") {
    return must(LlmClient::with_provider(config_with_key(std::move(key)),
                                         std::make_shared<const provider::CohereProvider>(fake().url("/v2")),
                                         test_transport(sleeper)));
  }

  drova::testing::ScopedEnv env;
  // Given to the transport of each client built by this fixture.
  std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
};

TEST_F(CohereClient, ChatComesBackInTheOpenAiShape) {
  // Read before the call, so that a time stamped during it cannot be smaller.
  std::uint64_t before = provider::cohere::unix_time_secs();
  Result<model::ChatCompletionResponse> r =
      run(LlmClient::chat(cohere(), chat_request("command-r-plus", "echo: hello from cohere")));
  ASSERT_TRUE(r.has_value()) << llm_error_to_string(r.error());
  EXPECT_EQ(r->id, "cohere-chat-0001");
  EXPECT_EQ(r->model, "command-r-plus");
  EXPECT_EQ(r->object, "chat.completion");
  EXPECT_GE(r->created, before);
  ASSERT_EQ(r->choices.size(), 1u);
  EXPECT_EQ(r->choices[0].message.content, std::optional<std::string>("hello from cohere"));
  EXPECT_EQ(r->choices[0].finish_reason, model::FinishReason::Stop);
  ASSERT_TRUE(r->usage);
  // The echoed text has three words, counted as three tokens. The prompt count is not fixed here;
  // only the sum is checked against it.
  EXPECT_EQ(r->usage->completion_tokens, 3u);
  EXPECT_EQ(r->usage->total_tokens, r->usage->prompt_tokens + 3u);

  std::vector<json::Value> log = fake().requests_to("/v2/chat");
  // Exactly one request: the call was neither repeated nor split.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(field(log[0], "method"), "POST");
  EXPECT_EQ(logged_header(log[0], "Authorization"), std::optional<std::string>("Bearer co-key"));
  json::Value body = logged_body(log[0]);
  EXPECT_EQ(*body.find("model"), json::Value("command-r-plus"));
  // A plain chat sends "stream" as an explicit false rather than leaving it out.
  EXPECT_EQ(*body.find("stream"), json::Value(false));
}

// The part before the slash only chooses the provider. It must be gone both from the request body,
// checked at the end, and from the model in the answer.
TEST_F(CohereClient, TheRoutingPrefixIsStrippedAndToolCallsDecode) {
  model::ChatCompletionRequest r = chat_request("cohere/command-a-03-2025", "weather?");
  offer_tool(r);
  Result<model::ChatCompletionResponse> answer = run(LlmClient::chat(cohere(), r));
  ASSERT_TRUE(answer.has_value()) << llm_error_to_string(answer.error());
  EXPECT_EQ(answer->model, "command-a-03-2025");
  ASSERT_EQ(answer->choices.size(), 1u);
  EXPECT_EQ(answer->choices[0].finish_reason, model::FinishReason::ToolCalls);
  ASSERT_TRUE(answer->choices[0].message.tool_calls);
  // Stops the test unless there is exactly one call, since the next line indexes it.
  ASSERT_EQ(answer->choices[0].message.tool_calls->size(), 1u);
  EXPECT_EQ((*answer->choices[0].message.tool_calls)[0].function.name, "get_weather");
  EXPECT_EQ(*logged_body(fake().requests_to("/v2/chat").back()).find("model"), json::Value("command-a-03-2025"));
}

TEST_F(CohereClient, RefusalsAndUndecodableAnswersAreErrors) {
  // The service refuses a request without a key.
  Result<model::ChatCompletionResponse> refused = run(LlmClient::chat(cohere(""), chat_request("command-r", "hi")));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::Authentication);
  // The service's own message must survive inside the client's error, not just the error kind.
  EXPECT_NE(llm_error_to_string(refused.error()).find("invalid api token"), std::string::npos);

  // An answer without the members a chat completion needs fails decoding.
  fake().script(R"({"path": "/v2/chat", "steps": [{"json": {"choices": [], "model": "command-r"}}]})");
  Result<model::ChatCompletionResponse> bare = run(LlmClient::chat(cohere(), chat_request("command-r", "hi")));
  ASSERT_FALSE(bare.has_value());
  // The rewrite adds "object" and "created" but does not make up an id, so the scripted answer
  // reaches the decoder incomplete. That counts as a serialization error although the HTTP
  // exchange itself succeeded.
  EXPECT_EQ(bare.error().kind(), ErrorKind::Serialization);
}

TEST_F(CohereClient, AStreamBecomesChunksAndStreamOptionsNeverReachTheService) {
  model::ChatCompletionRequest r = chat_request("command-r", "echo: three little words");
  // Set on purpose, so that the check near the end proves its removal rather than its absence from
  // the start.
  r.stream_options = model::StreamOptions{true};
  std::uint64_t before = provider::cohere::unix_time_secs();
  Result<Drained> d = run(drain(cohere(), r));
  ASSERT_TRUE(d.has_value()) << llm_error_to_string(d.error());
  // front() is evaluated only when the check fails, and then the vector is not empty; gtest does
  // not evaluate the streamed message on success.
  EXPECT_TRUE(d->errors.empty()) << d->errors.front();
  EXPECT_EQ(d->text, "three little words");
  ASSERT_EQ(d->chunks.size(), 5u);  // start, three words, end
  const model::ChatCompletionChunk& start = d->chunks.front();
  EXPECT_EQ(start.id, "gen-cohere-0001");
  EXPECT_EQ(start.choices[0].delta.role, std::optional<std::string>("assistant"));
  for (const model::ChatCompletionChunk& c : d->chunks) {
    EXPECT_EQ(c.object, "chat.completion.chunk");
    // The chunk's model is left empty for every event, even though the request named one.
    EXPECT_EQ(c.model, "");
    EXPECT_GE(c.created, before);
    ASSERT_EQ(c.choices.size(), 1u);
    EXPECT_EQ(c.choices[0].index, 0u);
  }
  EXPECT_EQ(d->chunks[1].id, "");  // the generation id is not carried on
  const model::ChatCompletionChunk& end = d->chunks.back();
  EXPECT_EQ(end.choices[0].finish_reason, model::FinishReason::Stop);
  ASSERT_TRUE(end.usage);
  EXPECT_EQ(end.usage->completion_tokens, 3u);
  // Usage arrives with the last chunk although stream_options was not sent to the service.
  EXPECT_EQ(end.usage->total_tokens, end.usage->prompt_tokens + 3u);

  std::vector<json::Value> log = fake().requests_to("/v2/chat");
  ASSERT_EQ(log.size(), 1u);
  json::Value body = logged_body(log[0]);
  EXPECT_FALSE(body.find("stream_options"));
  EXPECT_EQ(*body.find("stream"), json::Value(true));
  EXPECT_EQ(logged_header(log[0], "Authorization"), std::optional<std::string>("Bearer co-key"));
}

TEST_F(CohereClient, AStreamedToolCallArrivesInTwoChunks) {
  model::ChatCompletionRequest r = chat_request("command-r", "weather?");
  offer_tool(r);
  Result<Drained> d = run(drain(cohere(), r));
  ASSERT_TRUE(d.has_value()) << llm_error_to_string(d.error());
  // The four chunks are the role, the start of the call, its arguments and the end.
  ASSERT_EQ(d->chunks.size(), 4u);
  const auto& start = d->chunks[1].choices[0].delta.tool_calls;
  ASSERT_TRUE(start && start->size() == 1u);
  EXPECT_EQ((*start)[0].id, std::optional<std::string>("call_fake0001"));
  EXPECT_EQ((*start)[0].call_type, model::ToolType::Function);
  EXPECT_EQ((*start)[0].function->name, std::optional<std::string>("get_weather"));
  // The first chunk has the id, type and name but no arguments member at all. The second has only
  // arguments, so a reader must keep the id from the first.
  EXPECT_FALSE((*start)[0].function->arguments);
  const auto& args = d->chunks[2].choices[0].delta.tool_calls;
  ASSERT_TRUE(args && args->size() == 1u);
  EXPECT_FALSE((*args)[0].id);
  EXPECT_EQ((*args)[0].function->arguments, std::optional<std::string>("{}"));
  EXPECT_EQ(d->chunks[3].choices[0].finish_reason, model::FinishReason::ToolCalls);
}

TEST_F(CohereClient, ABrokenEventIsOneErrorItemAndTheStreamGoesOn) {
  // Each "sse" entry is the data of one event, itself JSON inside a JSON string, hence the escaped
  // quotes. The second entry is broken on purpose.
  fake().script(R"({"path": "/v2/chat", "steps": [{"headers": {"Content-Type": "text/event-stream"}, "sse": [
      "{\"type\":\"stream-start\",\"generation_id\":\"g\"}",
      "{not json",
      "{\"type\":\"message-start\"}",
      "[1]",
      "{\"type\":\"content-delta\",\"delta\":{\"text\":\"ok\"}}",
      "{\"type\":\"stream-end\",\"finish_reason\":\"MAX_TOKENS\"}"]}]})");
  Result<Drained> d = run(drain(cohere(), chat_request("command-r", "hi")));
  ASSERT_TRUE(d.has_value()) << llm_error_to_string(d.error());
  // Six events give four items: "message-start" is an unknown type and [1] is not an object, so
  // both are skipped without an error.
  ASSERT_EQ(d->items.size(), 4u);
  EXPECT_EQ(d->items[0], "chunk");
  EXPECT_TRUE(d->items[1].starts_with("streaming error: failed to parse Cohere SSE event: ")) << d->items[1];
  EXPECT_EQ(d->items[2], "chunk");
  EXPECT_EQ(d->items[3], "chunk");
  EXPECT_EQ(d->text, "ok");
  EXPECT_EQ(d->chunks.back().choices[0].finish_reason, model::FinishReason::Length);
  // This end event has no usage, and none is invented as zeros.
  EXPECT_FALSE(d->chunks.back().usage);
}

}  // namespace
}  // namespace drova::client
