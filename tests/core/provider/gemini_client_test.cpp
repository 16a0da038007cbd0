// The Vertex AI and Google AI kinds end to end through the client against the
// fake server: chat, tool calls, streams, embeddings, model listing, keys and
// tokens on the wire.
#include <gtest/gtest.h>

#include "core/auth/vertex_adc.h"
#include "core/client/endpoints.h"
#include "core/provider/google_ai.h"
#include "core/provider/vertex.h"
#include "tests/core/client/client_test_support.h"
#include "tests/core/support/scoped_env.h"

namespace drova::client {
namespace {

using namespace testing;

// Builds the smallest chat these tests need: one user message. The model keeps its provider
// prefix, which the client is expected to strip before sending.
model::ChatCompletionRequest chat_request(std::string model, std::string text) {
  model::ChatCompletionRequest r;
  r.model = std::move(model);
  r.messages.push_back(model::UserMessage{model::UserContent(std::move(text)), std::nullopt});
  return r;
}

// Hands out the same token on each call and counts the calls, so a test can tell whether a client
// asked its token source at all.
class FixedToken final : public TokenSource {
 public:
  asio::awaitable<Result<auth::SecretString>> token() const override {
    calls.fetch_add(1);
    co_return auth::SecretString(std::string("ya29.vertex"));
  }
  // Mutable because token() is const in the interface.
  mutable std::atomic<int> calls{0};
};

// The text and finish reasons of a whole stream; the first error item ends it.
struct Streamed {
  std::string text;
  // One entry per chunk, empty ones included, so the size also counts the chunks.
  std::vector<std::optional<model::FinishReason>> reasons;
  std::vector<std::string> ids;
  bool any_usage = false;
};

// Reads a stream to its end and gathers what the tests compare. Client and request are taken by
// value because a coroutine keeps its parameters in its frame, so they outlive each suspension. A
// failed open, an error item or a stream that runs too long comes back as an error, and the text
// gathered so far is dropped.
asio::awaitable<Result<Streamed>> drain(ClientHandle client, model::ChatCompletionRequest request) {
  Result<ChatStream> opened = co_await LlmClient::chat_stream(std::move(client), std::move(request));
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  Streamed out;
  // The bound turns a stream that never ends into a test failure instead of a hang.
  for (int i = 0; i < 100; ++i) {
    std::optional<Result<model::ChatCompletionChunk>> item = co_await (*opened)->next();
    // Two layers: an empty optional is the normal end of the stream, while a present item holding
    // no value is an error.
    if (!item) co_return out;
    if (!*item) co_return std::unexpected(std::move(item->error()));
    const model::ChatCompletionChunk& chunk = **item;
    out.ids.push_back(chunk.id);
    out.any_usage = out.any_usage || chunk.usage.has_value();
    // at(0) throws on a chunk without choices instead of reading out of range; a delta without
    // content adds nothing.
    out.text += chunk.choices.at(0).delta.content.value_or("");
    out.reasons.push_back(chunk.choices.at(0).finish_reason);
  }
  co_return std::unexpected(LlmError::internal("stream did not end"));
}

// Serves both as the base path of the Vertex client and as the start of the paths expected in the
// request log.
constexpr std::string_view kVertexPath = "/v1/projects/p1/locations/us-central1";

// Points real clients at the fake server and then inspects both the parsed reply and the logged
// request. Each test starts from a cleared environment and a reset fake, so request counts and
// last() refer to that test's own traffic.
class GeminiEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    env.clear_provider_vars().offline();
    fake().reset();
  }
  static FakeServer& fake() { return shared_fake(); }

  // The provider is passed in, so no detection by model name takes part. Tests can pass an empty
  // key to provoke a refusal.
  ClientHandle google(std::string key = "g-key") {
    return must(LlmClient::with_provider(config_with_key(std::move(key)),
                                         std::make_shared<const provider::GoogleAiProvider>(fake().url("/v1beta")),
                                         test_transport(sleeper)));
  }
  // Sets no key, so the Authorization header has to come from the token source. The source is
  // shared with the fixture, which lets a test read its call count afterwards.
  ClientHandle vertex() {
    ClientConfig config;
    config.token_source = tokens;
    return must(LlmClient::with_provider(
        std::move(config), std::make_shared<const provider::VertexAiProvider>(fake().url(kVertexPath)),
        test_transport(sleeper)));
  }

  // Where the last request went ("path?query") and what it carried.
  json::Value last() const { return fake().requests().back(); }
  // Adds the "?" only for a non-empty query, so a stray query on a plain call would show up as a
  // mismatch.
  static std::string target(const json::Value& r) {
    std::string q = field(r, "query");
    return field(r, "path") + (q.empty() ? "" : "?" + q);
  }

  drova::testing::ScopedEnv env;
  std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
  std::shared_ptr<FixedToken> tokens = std::make_shared<FixedToken>();
};

// Runs the same chat through both kinds; they differ in path and in auth header, while reply and
// body must agree.
TEST_F(GeminiEndToEnd, ChatOnBothKinds) {
  struct Case {
    ClientHandle client;
    std::string model;
    std::string path;
    std::string header;
    std::string value;
  };
  const Case cases[] = {
      {google(), "gemini/gemini-2.0-flash", "/v1beta/models/gemini-2.0-flash:generateContent", "x-goog-api-key",
       "g-key"},
      {vertex(), "vertex_ai/gemini-1.5-pro",
       std::string(kVertexPath) + "/publishers/google/models/gemini-1.5-pro:generateContent", "Authorization",
       "Bearer ya29.vertex"},
  };
  for (const Case& c : cases) {
    // The fake answers with the text after "echo: ", hence the expected content "hi there".
    model::ChatCompletionRequest request = chat_request(c.model, "echo: hi there");
    request.max_tokens = 20;
    Result<model::ChatCompletionResponse> r = run(LlmClient::chat(c.client, std::move(request)));
    ASSERT_TRUE(r.has_value()) << c.model << ": " << llm_error_to_string(r.error());
    EXPECT_EQ(r->id, "resp-fake0001");
    EXPECT_EQ(r->choices.at(0).message.content, std::optional<std::string>("hi there"));
    EXPECT_EQ(r->choices.at(0).finish_reason, model::FinishReason::Stop);
    ASSERT_TRUE(r->usage.has_value());
    EXPECT_EQ(r->usage->total_tokens, r->usage->prompt_tokens + r->usage->completion_tokens);

    json::Value sent = last();
    EXPECT_EQ(target(sent), c.path);
    EXPECT_EQ(logged_header(sent, c.header), c.value) << c.model;
    json::Value body = logged_body(sent);
    EXPECT_EQ(*body.find("contents"), *json::parse(R"([{"role":"user","parts":[{"text":"echo: hi there"}]}])"));
    // max_tokens moves into generationConfig under its Gemini name.
    EXPECT_EQ(*body.pointer("/generationConfig/maxOutputTokens"), json::Value(20));
    // The model travels in the URL, and the OpenAI field names must not leak into the body.
    EXPECT_FALSE(body.find("model") || body.find("stream") || body.find("messages"));
  }
  // Two chats but one token: the Google AI client uses its key and never touches the source.
  EXPECT_EQ(tokens->calls.load(), 1);
}

TEST_F(GeminiEndToEnd, ToolCallsComeBackAsOpenAiToolCalls) {
  model::ChatCompletionRequest request = chat_request("gemini/g", "weather?");
  model::ChatCompletionTool tool;
  tool.function.name = "lookup";
  request.tools = std::vector<model::ChatCompletionTool>{tool};
  Result<model::ChatCompletionResponse> r = run(LlmClient::chat(google(), std::move(request)));
  ASSERT_TRUE(r.has_value()) << llm_error_to_string(r.error());
  const model::AssistantMessage& m = r->choices.at(0).message;
  // The content must be absent, not an empty string, when the reply holds just a tool call.
  EXPECT_FALSE(m.content.has_value());
  ASSERT_TRUE(m.tool_calls && m.tool_calls->size() == 1);
  // Just the start of the id is compared, and it includes the function name.
  EXPECT_TRUE(m.tool_calls->at(0).id.starts_with("call_lookup_"));
  EXPECT_EQ(m.tool_calls->at(0).function.name, "lookup");
  // Arguments are JSON text inside a string, as in the OpenAI format, not a nested object.
  EXPECT_EQ(m.tool_calls->at(0).function.arguments, R"({"q":1})");
  EXPECT_EQ(*logged_body(last()).pointer("/tools/0/functionDeclarations/0/name"), json::Value("lookup"));
}

TEST_F(GeminiEndToEnd, StreamsAsServerSentEvents) {
  for (ClientHandle client : {google(), vertex()}) {
    // The prefix has to suit the provider. Once it is stripped both models are "g", so one URL
    // ending fits both clients.
    std::string model = client->provider()->name() == "google_ai" ? "gemini/g" : "vertex_ai/g";
    Result<Streamed> d = run(drain(client, chat_request(model, "echo: one two three")));
    ASSERT_TRUE(d.has_value()) << llm_error_to_string(d.error());
    // The echo arrives in three chunks that all carry the same response id.
    EXPECT_EQ(d->ids, std::vector<std::string>(3, "resp-fake0001"));
    EXPECT_FALSE(d->any_usage);
    EXPECT_EQ(d->text, "one two three") << model;
    // Every event with a candidate carries a finish reason.
    EXPECT_EQ(d->reasons, (std::vector<std::optional<model::FinishReason>>(3, model::FinishReason::Stop)));
    // Streaming keeps the generateContent method; the query alt=sse is what asks for server-sent
    // events.
    EXPECT_TRUE(target(last()).ends_with("/g:generateContent?alt=sse")) << target(last());
  }
}

TEST_F(GeminiEndToEnd, EmbeddingsAndModelListing) {
  model::EmbeddingRequest request;
  request.model = "gemini/text-embedding-004";
  // Two texts go in, but just the first is sent and one vector comes back, without an error.
  request.input = model::EmbeddingInput(std::vector<std::string>{"first", "second"});
  // The request is not moved, because the Vertex call below reuses its input under another model
  // name.
  Result<model::EmbeddingResponse> g = run(LlmClient::embed(google(), request));
  ASSERT_TRUE(g.has_value()) << llm_error_to_string(g.error());
  ASSERT_EQ(g->data.size(), 1u);
  EXPECT_EQ(g->data[0].embedding.size(), 8u);
  EXPECT_EQ(target(last()), "/v1beta/models/text-embedding-004:embedContent");
  EXPECT_EQ(logged_body(last()), *json::parse(R"({"content":{"parts":[{"text":"first"}]}})"));

  request.model = "vertex_ai/text-embedding-004";
  Result<model::EmbeddingResponse> v = run(LlmClient::embed(vertex(), request));
  ASSERT_TRUE(v.has_value()) << llm_error_to_string(v.error());
  ASSERT_EQ(v->data.size(), 1u);
  EXPECT_EQ(v->data[0].embedding, g->data[0].embedding);  // the same text, the same vector
  EXPECT_EQ(target(last()), std::string(kVertexPath) + "/publishers/google/models/text-embedding-004:predict");
  EXPECT_EQ(logged_body(last()), *json::parse(R"({"instances":[{"content":"first"}]})"));

  Result<model::ModelsListResponse> models = run(LlmClient::list_models(google()));
  ASSERT_TRUE(models.has_value()) << llm_error_to_string(models.error());
  ASSERT_EQ(models->data.size(), 2u);
  EXPECT_EQ(models->data[0].id, "gemini-2.0-flash");
  EXPECT_EQ(models->data[0].owned_by, "google");
  EXPECT_EQ(target(last()), "/v1beta/models");
}

TEST_F(GeminiEndToEnd, RefusalsAreErrorsOfTheirStatus) {
  // An empty key does not stop the client from being built; the chat is what fails, and the HTTP
  // status stays readable on the error.
  Result<model::ChatCompletionResponse> r = run(LlmClient::chat(google(""), chat_request("gemini/g", "hi")));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().status(), std::optional<std::uint16_t>(403));

  // A model that would leave its path segment is refused before anything is sent.
  std::size_t before = fake().requests().size();
  // As a path segment, ".." would climb out of models/. The unchanged request count below shows
  // that the refusal happens locally.
  Result<model::ChatCompletionResponse> bad = run(LlmClient::chat(google(), chat_request("gemini/..", "hi")));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), ErrorKind::BadRequest);
  EXPECT_EQ(fake().requests().size(), before);
}

// SetUp cleared the environment, so the detected provider has no project and create() itself
// returns the error, before any chat is tried.
TEST_F(GeminiEndToEnd, DetectedVertexWithoutAProjectFailsConstruction) {
  ClientConfig config;
  Result<ClientHandle> c = LlmClient::create(std::move(config), std::string("vertex_ai/gemini-pro"));
  ASSERT_FALSE(c.has_value());
  EXPECT_TRUE(llm_error_to_string(c.error()).starts_with("bad request: Vertex AI requires a project ID."));
}

TEST_F(GeminiEndToEnd, AKeylessVertexClientGetsTokensFromTheMetadataServer) {
  // The project gets construction past the check for a missing one; the token is a separate
  // matter.
  env.set("VERTEXAI_PROJECT", "p1");
  env.set("GCE_METADATA_HOST", fake().url().substr(std::string_view("http://").size()));
  ClientHandle keyless = must(LlmClient::create(ClientConfig{}, std::string("vertex_ai/g")));
  // With neither key nor token source in the config, create() installs a source of its own.
  ASSERT_TRUE(keyless->config().token_source);
  Result<auth::SecretString> token = run(keyless->config().token_source->token());
  ASSERT_TRUE(token.has_value()) << llm_error_to_string(token.error());
  EXPECT_EQ(token->expose(), "ya29.fake-1");
  EXPECT_EQ(*run(LlmClient::resolve_auth_header(keyless, keyless->provider())),
            (Header{"Authorization", "Bearer ya29.fake-1"}));  // cached: no second fetch
  EXPECT_EQ(fake().requests_to(auth::kMetadataTokenPath).size(), 1u);

  // A key takes precedence: no token source is installed, and the key itself is sent as the bearer
  // token.
  ClientHandle keyed = must(LlmClient::create(config_with_key("k"), std::string("vertex_ai/g")));
  EXPECT_FALSE(keyed->config().token_source);
  EXPECT_EQ(keyed->auth_header(), (Header{"Authorization", "Bearer k"}));
}

}  // namespace
}  // namespace drova::client
