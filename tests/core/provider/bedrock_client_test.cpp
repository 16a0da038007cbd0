// Bedrock end to end through LlmClient against the fake runtime, which checks
// the SigV4 signature of every request signed with its test key.
#include <gtest/gtest.h>

#include "core/client/llm_client.h"
#include "core/model/chat_request.h"
#include "core/provider/bedrock.h"
#include "tests/core/client/client_test_support.h"
#include "tests/core/support/scoped_env.h"

namespace drova::client {
namespace {

using namespace testing;

// Sends chat requests through LlmClient to a fake Bedrock runtime and checks both ends: the answer
// the caller gets and the request the server logged. The fixture sets endpoint, region and
// credentials in the environment before a client is created, since creation and signing depend on
// them. A typical test builds a request with chat_request(), runs it, and reads the fake's log for
// path, headers and body. The tests share one server, so it is reset before each of them.
model::ChatCompletionRequest chat_request(std::string model, std::string text) {
  model::ChatCompletionRequest r;
  r.model = std::move(model);
  r.messages.push_back(model::UserMessage{model::UserContent(std::move(text)), std::nullopt});
  return r;
}

// The bedrock/ prefix picks the provider and is gone from the path that is sent, where the colon
// appears as %3A.
constexpr const char* kModel = "bedrock/maker.chat-model:0";

class BedrockClient : public ::testing::Test {
 protected:
  void SetUp() override {
    env.clear_provider_vars().offline();
    // The extra slash has to be trimmed from the base, or the logged path would begin with two.
    env.set("BEDROCK_BASE_URL", fake().url() + "/");
    env.set("AWS_REGION", "eu-west-1");
    env.set("AWS_ACCESS_KEY_ID", "AKIDFAKE");
    env.set("AWS_SECRET_ACCESS_KEY", "fake-secret");
    env.set("AWS_SESSION_TOKEN", "fake-session");
    // The tests that read the log expect exactly one request in it, so those of earlier tests have
    // to be gone.
    fake().reset();
  }
  static FakeServer& fake() { return shared_fake(); }
  ClientHandle client() {
    // Creation depends on the environment as it stands now, so a test that changes a variable does
    // so before calling client().
    return must(LlmClient::create(ClientConfig{}, std::string(kModel), test_transport(sleeper)));
  }

  drova::testing::ScopedEnv env;
  std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
};

TEST_F(BedrockClient, ChatIsSignedTranslatedAndAnswered) {
  ClientHandle c = client();
  EXPECT_EQ(c->provider()->name(), "bedrock");
  auto response = run(LlmClient::chat(c, chat_request(kModel, "echo: hi there")));
  ASSERT_TRUE(response) << llm_error_to_string(response.error());
  ASSERT_EQ(response->choices.size(), 1u);
  EXPECT_EQ(response->choices[0].message.content, std::optional<std::string>("hi there"));
  EXPECT_EQ(response->choices[0].finish_reason, model::FinishReason::Stop);
  EXPECT_EQ(response->id, "bedrock-resp");
  ASSERT_TRUE(response->usage);
  EXPECT_EQ(response->usage->completion_tokens, 2u);
  // The prompt count is the fake's own, so only its relation to the total is checked.
  EXPECT_EQ(response->usage->total_tokens, response->usage->prompt_tokens + 2u);

  json::Array requests = fake().requests();
  ASSERT_EQ(requests.size(), 1u);
  const json::Value& sent = requests[0];
  EXPECT_EQ(field(sent, "raw_path"), "/model/maker.chat-model%3A0/converse");
  auto names = logged_header_names(sent);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(logged_header(sent, "x-amz-security-token"), std::optional<std::string>("fake-session"));
  auto auth = logged_header(sent, "authorization");
  ASSERT_TRUE(auth);
  // The credential scope has the signing date right after the key id, so the header is matched in
  // two pieces around it.
  EXPECT_TRUE(auth->starts_with("AWS4-HMAC-SHA256 Credential=AKIDFAKE/")) << *auth;
  // The session token must be among the signed headers, which SigV4 lists in alphabetical order.
  EXPECT_NE(auth->find("/eu-west-1/bedrock/aws4_request, SignedHeaders=host;x-amz-date;x-amz-security-token,"),
            std::string::npos)
      << *auth;
  // The model id travels in the path only; the body holds just the messages.
  EXPECT_EQ(json::to_string(logged_body(sent)), R"({"messages":[{"content":[{"text":"echo: hi there"}],"role":"user"}]})");
}

TEST_F(BedrockClient, ToolCallsTravelBothWays) {
  model::ChatCompletionRequest request = chat_request(kModel, "weather?");
  model::ChatCompletionTool tool;
  tool.function.name = "get_weather";
  request.tools = std::vector<model::ChatCompletionTool>{tool};
  auto response = run(LlmClient::chat(client(), std::move(request)));
  ASSERT_TRUE(response) << llm_error_to_string(response.error());
  EXPECT_EQ(response->choices.at(0).finish_reason, model::FinishReason::ToolCalls);
  ASSERT_TRUE(response->choices[0].message.tool_calls);
  const auto& calls = *response->choices[0].message.tool_calls;
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, "tooluse_fake0001");
  EXPECT_EQ(calls[0].function.name, "get_weather");
  // Arguments reach the caller as JSON text in a string, not as an object.
  EXPECT_EQ(calls[0].function.arguments, R"({"city":"Oslo","unit":"c"})");

  json::Array requests = fake().requests();
  ASSERT_EQ(requests.size(), 1u);
  // The tool was given a name and nothing else: its unset description is sent as null, and the
  // unset parameters become a schema that accepts an object.
  EXPECT_EQ(json::to_string(*logged_body(requests[0]).find("toolConfig")),
            R"({"tools":[{"toolSpec":{"description":null,"inputSchema":{"json":{"type":"object"}},"name":"get_weather"}}]})");
}

TEST_F(BedrockClient, WrongSecretIsRefusedByTheService) {
  // The key id stays the same, so the client is created and the request goes out; the refusal
  // comes from the server's check, and its message must reach the caller.
  env.set("AWS_SECRET_ACCESS_KEY", "not-the-secret");
  auto response = run(LlmClient::chat(client(), chat_request(kModel, "hello")));
  ASSERT_FALSE(response);
  EXPECT_NE(llm_error_to_string(response.error()).find("signature"), std::string::npos)
      << llm_error_to_string(response.error());
}

TEST_F(BedrockClient, MissingAccessKeyFailsConstruction) {
  env.unset("AWS_ACCESS_KEY_ID");
  // Calls create() directly because the error itself is checked: a missing key id is reported at
  // construction, before a request is made.
  auto c = LlmClient::create(ClientConfig{}, std::string(kModel), test_transport(sleeper));
  ASSERT_FALSE(c);
  EXPECT_EQ(llm_error_to_string(c.error()),
            "bad request: AWS Bedrock requires AWS credentials. Set AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY (and "
            "optionally AWS_SESSION_TOKEN) in the environment.");
}

TEST_F(BedrockClient, StreamedChatReadsTheEventStream) {
  env.set("BEDROCK_CROSS_REGION", "us");  // no effect next to BEDROCK_BASE_URL
  ClientHandle c = client();
  // The handle is a by-value parameter, so the coroutine frame keeps its own copy of it across
  // each co_await.
  auto collected = run([](ClientHandle client) -> asio::awaitable<Result<std::vector<model::ChatCompletionChunk>>> {
    auto opened = co_await LlmClient::chat_stream(std::move(client), chat_request(kModel, "echo: one two three"));
    if (!opened) co_return std::unexpected(std::move(opened.error()));
    std::vector<model::ChatCompletionChunk> chunks;
    // The bound turns a stream that keeps sending chunks into a test error instead of an endless
    // loop.
    for (int i = 0; i < 100; ++i) {
      auto item = co_await (*opened)->next();
      // An empty item marks the end of the stream. A present one holds either an error or a chunk,
      // hence the double dereference below.
      if (!item) co_return chunks;
      if (!*item) co_return std::unexpected(std::move(item->error()));
      chunks.push_back(std::move(**item));
    }
    co_return std::unexpected(LlmError::internal("stream did not end"));
  }(c));
  ASSERT_TRUE(collected) << llm_error_to_string(collected.error());
  std::string text;
  std::optional<model::FinishReason> finish;
  std::optional<model::Usage> usage;
  // Text is joined across chunks, while finish reason and usage keep the last value seen, so they
  // need not arrive in the same chunk.
  for (const auto& chunk : *collected) {
    EXPECT_EQ(chunk.id, "bedrock-stream");
    for (const auto& choice : chunk.choices) {
      if (choice.delta.content) text += *choice.delta.content;
      if (choice.finish_reason) finish = choice.finish_reason;
    }
    if (chunk.usage) usage = chunk.usage;
  }
  EXPECT_EQ(text, "one two three");
  EXPECT_EQ(collected->front().choices.at(0).delta.role, std::optional<std::string>("assistant"));
  EXPECT_EQ(finish, model::FinishReason::Stop);
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->prompt_tokens, 5u);
  // 5 prompt tokens out of 9 leave 4 for the completion.
  EXPECT_EQ(usage->total_tokens, 9u);

  json::Array requests = fake().requests();
  ASSERT_EQ(requests.size(), 1u);
  const json::Value& sent = requests[0];
  // No us. stands before the model id, since the base URL override turns the cross-region prefix
  // off.
  EXPECT_EQ(field(sent, "raw_path"), "/model/maker.chat-model%3A0/converse-stream");
  EXPECT_TRUE(logged_header(sent, "authorization"));
}

}  // namespace
}  // namespace drova::client
