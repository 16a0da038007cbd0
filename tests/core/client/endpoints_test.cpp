// The endpoint operations end to end against the fake server: chat, streams
// and embeddings through every OpenAI-format kind, the other endpoints, and
// what reaches the wire.
#include "core/client/endpoints.h"

#include <gtest/gtest.h>

#include "core/provider/custom_registry.h"
#include "core/provider/mistral.h"
#include "core/provider/openai.h"
#include "core/provider/registry_provider.h"
#include "tests/core/client/client_test_support.h"
#include "tests/core/support/scoped_env.h"

namespace drova::client {
namespace {

using namespace testing;

// Builds the smallest request a chat call accepts: a model and one user message. Tests set further
// members on the result.
model::ChatCompletionRequest chat_request(std::string model, std::string text) {
  model::ChatCompletionRequest r;
  r.model = std::move(model);
  r.messages.push_back(model::UserMessage{model::UserContent(std::move(text)), std::nullopt});
  return r;
}

model::EmbeddingRequest embedding_request(std::string model) {
  model::EmbeddingRequest r;
  r.model = std::move(model);
  r.input = model::EmbeddingInput(std::string("some text"));
  return r;
}

// What a stream delivered: the text of its chunks, and one line per item.
struct Drained {
  std::string text;
  // Errors are recorded next to chunks, so the position of a bad event in the stream can be
  // checked.
  std::vector<std::string> items;  // "chunk", "usage" or the error's text
  std::vector<model::ChatCompletionChunk> chunks;
};

// Reads a stream to its end. Failing to open it is returned as the error, while errors inside the
// stream become items. Both arguments are taken by value because a coroutine may suspend and must
// then own what it still uses.
asio::awaitable<Result<Drained>> drain(ClientHandle client, model::ChatCompletionRequest request) {
  Result<ChatStream> opened = co_await LlmClient::chat_stream(std::move(client), std::move(request));
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  Drained out;
  // A bound instead of an endless loop: a stream that never ends fails the test with an error
  // rather than hanging it.
  for (int i = 0; i < 1000; ++i) {
    // The item has two layers: an empty optional is the end of the stream, and a present one holds
    // either a chunk or an error.
    std::optional<Result<model::ChatCompletionChunk>> item = co_await (*opened)->next();
    if (!item) co_return out;
    if (!*item) {
      out.items.push_back(llm_error_to_string(item->error()));
      // An error item does not end the stream, so reading goes on to the events behind it.
      continue;
    }
    model::ChatCompletionChunk& chunk = **item;
    // A chunk that carries usage is labelled "usage" even if it also has choices.
    out.items.push_back(chunk.usage ? "usage" : "chunk");
    for (const auto& choice : chunk.choices)
      if (choice.delta.content) out.text += *choice.delta.content;
    // Moved last, because the label and the text above are read from the same object.
    out.chunks.push_back(std::move(chunk));
  }
  co_return std::unexpected(LlmError::internal("stream did not end"));
}

// Later chunks overwrite earlier ones, so the result is the last reason seen, or empty if no chunk
// had one.
std::optional<model::FinishReason> last_finish(const Drained& d) {
  std::optional<model::FinishReason> out;
  for (const auto& c : d.chunks)
    for (const auto& choice : c.choices)
      if (choice.finish_reason) out = choice.finish_reason;
  return out;
}

// Points clients of several provider kinds at one shared fake server. Retry waits go to a
// recording sleeper, so tests can count them without waiting.
class Endpoints : public ::testing::Test {
 protected:
  void SetUp() override {
    env.clear_provider_vars().offline();
    // The fake is shared between tests, so the log and scripts of the previous one must go first.
    fake().reset();
  }
  static FakeServer& fake() { return shared_fake(); }
  http::HttpClientOptions transport() { return test_transport(sleeper); }

  // Throws through must() if the client cannot be built, so a test never goes on with an empty
  // handle.
  ClientHandle with(ProviderPtr p, std::string key = "sk-test") {
    return must(LlmClient::with_provider(config_with_key(std::move(key)), std::move(p), transport()));
  }
  ClientHandle openai() { return with(std::make_shared<const provider::OpenAiProvider>(fake().url("/v1"))); }

  // One kind served by the fake: a client, the chat and embedding models to
  // use, and where its requests must land with which key header.
  struct Kind {
    std::string label;
    ClientHandle client;
    std::string chat_model;
    std::string embed_model;
    std::string chat_path;  // raw path and query
    std::string embed_path;
    // For Azure this is empty: the deployment is named in the path and the body has no model
    // member.
    std::string sent_model;  // "model" in the body, or "" when none is sent
    std::string embed_sent;
    std::string key_header;
    std::string key_value;
  };

  // Builds one client for each kind. The variables are set before the clients because the registry
  // client is given no key and Azure takes its API version from the environment.
  std::vector<Kind> kinds() {
    // Initialised on the first call and then kept, so the fake's URL is read once.
    static const model::ProviderConfig registry_entry{"fakereg",
                                                      "Fake registry entry",
                                                      fake().url("/v1"),
                                                      model::AuthConfig{model::AuthType::Bearer, "FAKE_REG_KEY"},
                                                      std::vector<std::string>{"chat"},
                                                      std::vector<std::string>{"fr-"},
                                                      std::nullopt};
    env.set("FAKE_REG_KEY", "reg-key");
    env.set("AZURE_API_VERSION", "2024-10-21");
    ClientConfig azure_config = config_with_key("az-key");
    // The extra slash has to be stripped again; the expected Azure path starts with a single one.
    azure_config = std::move(azure_config).with_base_url(fake().url() + "/");

    std::vector<Kind> out;
    // The "openai/" prefix selects the kind and is removed before sending, so the body says
    // "gpt-4o".
    out.push_back({"openai", openai(), "openai/gpt-4o", "text-embedding-3-small", "/v1/chat/completions",
                   "/v1/embeddings", "gpt-4o", "text-embedding-3-small", "Authorization", "Bearer sk-test"});
    // The client's key is empty, so the expected "Bearer reg-key" proves that it was read from
    // FAKE_REG_KEY.
    out.push_back({"registry", with(std::make_shared<const provider::ConfigDrivenProvider>(registry_entry), ""),
                   "fakereg/llama-3", "fakereg/embed-1", "/v1/chat/completions", "/v1/embeddings", "llama-3", "embed-1",
                   "Authorization", "Bearer reg-key"});
    // The custom provider is reached by re-detection from an OpenAI client.
    out.push_back({"custom", openai(), "acme-large", "acme-embed", "/v1/chat/completions", "/v1/embeddings",
                   "acme-large", "acme-embed", "X-Acme-Key", "sk-test"});
    // The "azure/prod" hint just picks the kind. The deployment comes from each request's model:
    // "azure/prod-chat" becomes the path segment "prod-chat".
    out.push_back({"azure", must(LlmClient::create(std::move(azure_config), "azure/prod", transport())),
                   "azure/prod-chat", "azure/prod-embed",
                   "/openai/deployments/prod-chat/chat/completions?api-version=2024-10-21",
                   "/openai/deployments/prod-embed/embeddings?api-version=2024-10-21", "", "", "api-key", "az-key"});
    // Mistral's chat model carries a prefix that is stripped, while "mistral-embed" has none and
    // passes unchanged.
    out.push_back({"mistral", with(std::make_shared<const provider::MistralProvider>(fake().url("/v1"))),
                   "mistral/mistral-small-latest", "mistral-embed", "/v1/chat/completions", "/v1/embeddings",
                   "mistral-small-latest", "mistral-embed", "Authorization", "Bearer sk-test"});
    return out;
  }

  // Adds a provider for names starting with "acme-" to the process-wide registry. It has to run
  // before a request with such a model is made.
  void register_acme() {
    ASSERT_TRUE(provider::CustomProviderRegistry::global()
                    .register_provider(model::CustomProviderConfig{
                        "acme", fake().url("/v1"), model::AuthHeaderFormat::api_key("X-Acme-Key"), {"acme-"}})
                    .has_value());
  }
  // The registry outlives the test, so the entry is removed here. The result is ignored because
  // most tests never registered it.
  void TearDown() override { (void)provider::CustomProviderRegistry::global().unregister("acme"); }

  drova::testing::ScopedEnv env;
  // Shared with the transport of each client, so a test can read the recorded delays after the
  // requests.
  std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
};

// Checks one logged request against the place, model and key header expected for its kind. The
// label tells which kind failed.
void expect_landed(const json::Value& logged, const std::string& label, const std::string& path,
                   const std::string& model, const std::string& key_header, const std::string& key_value) {
  std::string raw = field(logged, "raw_path");
  EXPECT_EQ(raw, path) << label;
  EXPECT_EQ(logged_header(logged, key_header), std::optional<std::string>(key_value)) << label;
  // A kind with its own key header must not also send the key as Authorization.
  if (key_header != "Authorization") {
    EXPECT_FALSE(logged_header(logged, "Authorization")) << label;
  }
  json::Value body = logged_body(logged);
  const json::Value* sent = body.find("model");
  // An empty expectation means that the member must be absent, not that it is an empty string.
  if (model.empty()) {
    EXPECT_FALSE(sent) << label;
  } else {
    ASSERT_TRUE(sent) << label;
    EXPECT_EQ(*sent->as_string(), model) << label;
  }
}

TEST_F(Endpoints, ChatStreamAndEmbedThroughEveryKind) {
  register_acme();
  for (Kind& k : kinds()) {
    // Starts a fresh log for each kind, so entries 0, 1 and 2 below are its chat, stream and
    // embedding requests.
    fake().reset();
    Result<model::ChatCompletionResponse> chat =
        run(LlmClient::chat(k.client, chat_request(k.chat_model, "echo: via " + k.label)));
    ASSERT_TRUE(chat.has_value()) << k.label << ": " << llm_error_to_string(chat.error());
    ASSERT_EQ(chat->choices.size(), 1u) << k.label;
    EXPECT_EQ(chat->choices[0].message.content, std::optional<std::string>("via " + k.label));
    EXPECT_EQ(chat->choices[0].finish_reason, model::FinishReason::Stop);
    ASSERT_TRUE(chat->usage) << k.label;
    EXPECT_GT(chat->usage->total_tokens, 0u);

    model::ChatCompletionRequest streamed = chat_request(k.chat_model, "echo: streamed through " + k.label);
    // Asks for usage, which the fake delivers in a final chunk of its own; the check for the last
    // item depends on it.
    streamed.stream_options = model::StreamOptions{true};
    Result<Drained> stream = run(drain(k.client, std::move(streamed)));
    ASSERT_TRUE(stream.has_value()) << k.label << ": " << llm_error_to_string(stream.error());
    EXPECT_EQ(stream->text, "streamed through " + k.label);
    EXPECT_EQ(last_finish(*stream), model::FinishReason::Stop) << k.label;
    EXPECT_EQ(stream->items.back(), "usage") << k.label;

    Result<model::EmbeddingResponse> embed = run(LlmClient::embed(k.client, embedding_request(k.embed_model)));
    ASSERT_TRUE(embed.has_value()) << k.label << ": " << llm_error_to_string(embed.error());
    ASSERT_EQ(embed->data.size(), 1u);
    EXPECT_EQ(embed->data[0].embedding.size(), 8u);

    json::Array log = fake().requests();
    // Exactly three requests also means that nothing was retried on the way.
    ASSERT_EQ(log.size(), 3u) << k.label;
    expect_landed(log[0], k.label, k.chat_path, k.sent_model, k.key_header, k.key_value);
    expect_landed(log[1], k.label, k.chat_path, k.sent_model, k.key_header, k.key_value);
    expect_landed(log[2], k.label, k.embed_path, k.embed_sent, k.key_header, k.key_value);
    // A plain chat says "stream": false explicitly instead of leaving the member out.
    EXPECT_EQ(*logged_body(log[0]).find("stream"), json::Value(false)) << k.label;
    EXPECT_EQ(*logged_body(log[1]).find("stream"), json::Value(true)) << k.label;
  }
}

TEST_F(Endpoints, TheProvidersRewritesReachTheWire) {
  ClientHandle mistral = with(std::make_shared<const provider::MistralProvider>(fake().url("/v1")));
  model::ChatCompletionRequest r = chat_request("mistral-large-latest", "hi");
  // Sets the four members Mistral requests must not carry, and a temperature as a control: it has
  // to survive, so the rewrite is not simply dropping every optional setting.
  r.parallel_tool_calls = true;
  r.presence_penalty = 0.5;
  r.frequency_penalty = 0.25;
  r.logit_bias = std::map<std::string, double>{{"42", 1.0}};
  r.temperature = 0.3;
  ASSERT_TRUE(run(LlmClient::chat(mistral, r)).has_value());
  json::Value body = logged_body(fake().requests().back());
  EXPECT_FALSE(body.find("parallel_tool_calls") || body.find("presence_penalty") || body.find("frequency_penalty") ||
               body.find("logit_bias"));
  EXPECT_EQ(*body.find("temperature"), json::Value(0.3));

  // A reasoning deployment on Azure: no sampling members, and no model.
  env.set("AZURE_OPENAI_ENDPOINT", fake().url());
  // Sent through an OpenAI client, so this also covers re-routing: the "azure/" prefix selects the
  // kind and the variable above supplies its endpoint.
  model::ChatCompletionRequest o3 = chat_request("azure/o3-mini", "hi");
  o3.temperature = 1.0;
  o3.top_p = 0.5;
  ASSERT_TRUE(run(LlmClient::chat(openai(), o3)).has_value());
  json::Value azure_body = logged_body(fake().requests().back());
  // The sampling members go because of the o3 deployment; the model goes because Azure names it in
  // the path.
  EXPECT_FALSE(azure_body.find("temperature") || azure_body.find("top_p") || azure_body.find("model"));
  EXPECT_TRUE(field(fake().requests().back(), "path").starts_with("/openai/deployments/o3-mini/"));
}

TEST_F(Endpoints, AzureRefusalDecodesIntoTheFilteredChoice) {
  env.set("AZURE_OPENAI_ENDPOINT", fake().url());
  // The second choice is filtered and has no message at all, which a strict decoder would reject
  // as a missing field.
  fake().script(R"({"path": "/openai/deployments/guarded/chat/completions", "steps": [{"json": {
      "id": "chatcmpl-1", "object": "chat.completion", "created": 1, "model": "guarded",
      "choices": [{"index": 0, "finish_reason": "stop", "message": {"role": "assistant", "content": "fine"}},
                  {"index": 1, "finish_reason": "content_filter",
                   "content_filter_results": {"violence": {"filtered": true, "severity": "high"}}}]}}]})");
  Result<model::ChatCompletionResponse> r = run(LlmClient::chat(openai(), chat_request("azure/guarded", "hi")));
  ASSERT_TRUE(r.has_value()) << llm_error_to_string(r.error());
  ASSERT_EQ(r->choices.size(), 2u);
  EXPECT_EQ(r->choices[0].message.content, std::optional<std::string>("fine"));
  // The normal choice must stay untouched, so the refusal text belongs to the filtered one alone.
  EXPECT_FALSE(r->choices[0].message.refusal);
  EXPECT_EQ(r->choices[1].finish_reason, model::FinishReason::ContentFilter);
  // The refusal text is filled in on the client side; the scripted answer does not contain it.
  EXPECT_EQ(r->choices[1].message.refusal, std::optional<std::string>("Content filtered by Azure content safety."));
  EXPECT_FALSE(r->choices[1].message.content);
}

TEST_F(Endpoints, StreamItemsKeepTheirOrderAroundBadEvents) {
  // Each event stands as a string inside the script's JSON, so its own quotes are escaped with
  // backslashes that the raw literal keeps. The "%s" is a marker for replace(), not a format.
  const char* chunk =
      R"({\"id\":\"c\",\"object\":\"chat.completion.chunk\",\"created\":1,\"model\":\"m\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"%s\"},\"finish_reason\":null}]})";
  // Puts the text in place of the two-character marker and adds the outer quotes, giving one JSON
  // string for the "sse" list.
  auto event = [&](const char* text) {
    std::string s(chunk);
    s.replace(s.find("%s"), 2, text);
    return "\"" + s + "\"";
  };
  // A broken event sits between two good ones, so the test can tell an error item from the end of
  // the stream.
  fake().script(
      std::string(
          R"({"path": "/v1/chat/completions", "steps": [{"headers": {"Content-Type": "text/event-stream"}, "sse": [)") +
      event("a") + R"(, "{not json", )" + event("b") + R"(], "sse_done": true}]})");
  Result<Drained> d = run(drain(openai(), chat_request("gpt-4o", "hi")));
  ASSERT_TRUE(d.has_value()) << llm_error_to_string(d.error());
  // Three items for three events: the closing done marker is not delivered as an item.
  ASSERT_EQ(d->items.size(), 3u);
  EXPECT_EQ(d->items[0], "chunk");
  EXPECT_TRUE(d->items[1].starts_with("streaming error: failed to parse SSE data: ")) << d->items[1];
  EXPECT_EQ(d->items[2], "chunk");
  EXPECT_EQ(d->text, "ab");

  // Opening fails with the mapped status, after the retries.
  fake().script(
      R"({"path": "/v1/chat/completions", "steps": [{"status": 401, "json": {"error": {"message": "bad key"}}}]})");
  Result<Drained> refused = run(drain(openai(), chat_request("gpt-4o", "hi")));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(llm_error_to_string(refused.error()), "authentication failed: bad key");
  // Two failures are scripted. Once they are used up the fake answers normally, so the third
  // attempt succeeds within the three retries allowed.
  fake().script(R"({"path": "/v1/chat/completions", "steps": [{"status": 503}, {"status": 503}]})");
  EXPECT_TRUE(run(drain(openai(), chat_request("gpt-4o", "echo: later"))).has_value());
  // The sleeper has recorded since the start of the test, so exactly two waits also shows that the
  // 401 above was not retried.
  EXPECT_EQ(sleeper->delays().size(), 2u);

  // The empty model is refused when the stream is opened, so it arrives as the outer error and not
  // as a stream item.
  Result<Drained> empty = run(drain(openai(), chat_request("", "hi")));
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(llm_error_to_string(empty.error()), "bad request: model must not be empty");
}

TEST_F(Endpoints, TheOtherEndpoints) {
  ClientHandle c = openai();

  Result<model::ModelsListResponse> models = run(LlmClient::list_models(c));
  ASSERT_TRUE(models.has_value()) << llm_error_to_string(models.error());
  EXPECT_FALSE(models->data.empty());
  EXPECT_EQ(field(fake().requests().back(), "method"), "GET");
  EXPECT_EQ(logged_header(fake().requests().back(), "Authorization"), std::optional<std::string>("Bearer sk-test"));

  model::CreateImageRequest image;
  image.prompt = "a cat";
  image.model = "dall-e-3";
  image.n = 2;
  Result<model::ImagesResponse> images = run(LlmClient::image_generate(c, image));
  ASSERT_TRUE(images.has_value()) << llm_error_to_string(images.error());
  // Matches the n of 2 in the request, so the member did reach the server.
  EXPECT_EQ(images->data.size(), 2u);

  model::CreateSpeechRequest speech{"tts-1", "hello", "alloy", std::nullopt, std::nullopt};
  Result<std::string> audio = run(LlmClient::speech(c, speech));
  ASSERT_TRUE(audio.has_value()) << llm_error_to_string(audio.error());
  // The length is given because the frame contains zero bytes, where a plain literal would stop: 3
  // letters, 1 version byte, 6 zeros and 8 more bytes make 18.
  std::string frame("ID3\x04\0\0\0\0\0\0\xff\xfb\x90\x64\0\x80\xfe\xc0", 18);
  // Four frames, 72 bytes. The zero bytes and those that are not UTF-8 would be lost or changed if
  // the body were handled as text.
  EXPECT_EQ(*audio, frame + frame + frame + frame);  // bytes as sent, not text

  model::ModerationRequest moderation{model::ModerationInput(std::vector<std::string>{"kill it", "hello"}),
                                      "omni-moderation-latest"};
  Result<model::ModerationResponse> verdicts = run(LlmClient::moderate(c, moderation));
  ASSERT_TRUE(verdicts.has_value()) << llm_error_to_string(verdicts.error());
  // One verdict for each input, in input order, so the flagged text is at index 0.
  ASSERT_EQ(verdicts->results.size(), 2u);
  EXPECT_TRUE(verdicts->results[0].flagged);
  EXPECT_TRUE(verdicts->results[0].categories.violence);
  EXPECT_FALSE(verdicts->results[1].flagged);

  model::RerankRequest rerank{
      "rerank-1",
      "red apple",
      {model::RerankDocument(std::string("green pear")), model::RerankDocument(std::string("red apple pie"))},
      std::nullopt,
      true};
  Result<model::RerankResponse> ranked = run(LlmClient::rerank(c, rerank));
  ASSERT_TRUE(ranked.has_value()) << llm_error_to_string(ranked.error());
  ASSERT_EQ(ranked->results.size(), 2u);
  // The index refers to the position in the request. "red apple pie" was second there, so the best
  // match reports 1 although it is listed first.
  EXPECT_EQ(ranked->results[0].index, 1u);

  model::SearchRequest search{"search-1", "drova", 3, std::nullopt, std::nullopt};
  Result<model::SearchResponse> found = run(LlmClient::search(c, search));
  ASSERT_TRUE(found.has_value()) << llm_error_to_string(found.error());
  // The fake returns as many results as the request's limit of 3.
  EXPECT_EQ(found->results.size(), 3u);

  model::OcrRequest ocr{"ocr-1", model::OcrDocument(model::OcrDocumentUrl{"https://x/doc.pdf"}),
                        std::vector<std::uint32_t>{0, 1}, std::nullopt};
  Result<model::OcrResponse> pages = run(LlmClient::ocr(c, ocr));
  ASSERT_TRUE(pages.has_value()) << llm_error_to_string(pages.error());
  // Pages 0 and 1 were asked for, so two come back.
  EXPECT_EQ(pages->pages.size(), 2u);

  std::vector<std::string> paths;
  for (const auto& r : fake().requests()) paths.push_back(field(r, "path"));
  // Seven calls leave seven requests in the order made, so none of the endpoints sent an extra
  // one.
  EXPECT_EQ(paths, (std::vector<std::string>{"/v1/models", "/v1/images/generations", "/v1/audio/speech",
                                             "/v1/moderations", "/v1/rerank", "/v1/search", "/v1/ocr"}));
}

// Covers both ways to lack a model: image and moderation requests have none, and the other four
// carry an empty string. All must give the same message.
TEST_F(Endpoints, AnAbsentOrEmptyModelIsRefusedBeforeSending) {
  ClientHandle c = openai();
  model::CreateImageRequest image;
  image.prompt = "a cat";
  model::ModerationRequest moderation{model::ModerationInput(std::string("x")), std::nullopt};
  model::RerankRequest rerank{"", "q", {}, std::nullopt, std::nullopt};
  std::vector<LlmError> errors;
  errors.push_back(run(LlmClient::image_generate(c, image)).error());
  errors.push_back(run(LlmClient::moderate(c, moderation)).error());
  errors.push_back(run(LlmClient::rerank(c, rerank)).error());
  errors.push_back(run(LlmClient::embed(c, embedding_request(""))).error());
  errors.push_back(
      run(LlmClient::speech(c, model::CreateSpeechRequest{"", "x", "alloy", std::nullopt, std::nullopt})).error());
  errors.push_back(run(LlmClient::chat(c, chat_request("", "hi"))).error());
  for (const LlmError& e : errors) EXPECT_EQ(llm_error_to_string(e), "bad request: model must not be empty");
  // An empty log proves that the check happens before anything is sent, not that the server
  // refused.
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(Endpoints, TheClientOutlivesItsHandleWhileARequestRuns) {
  // The delay keeps the request in flight after the test has given up its handle.
  fake().script(
      R"({"path": "/v1/chat/completions", "steps": [{"delay": 0.3, "json": {"id": "late", "object": "chat.completion", "created": 1, "model": "gpt-4o", "choices": []}}]})");
  ClientHandle c = openai();
  // A weak pointer observes the client without keeping it alive; it is taken before the handle is
  // moved away.
  std::weak_ptr<const LlmClient> watch = c;
  // Moves the only handle into the operation, which from here on must keep the client alive by
  // itself.
  auto running = http::testing::start(LlmClient::chat(std::move(c), chat_request("gpt-4o", "hi")));
  Result<model::ChatCompletionResponse> r = running.get();
  ASSERT_TRUE(r.has_value()) << llm_error_to_string(r.error());
  EXPECT_EQ(r->id, "late");
  // The last reference went with the finished operation.
  for (int i = 0; i < 100 && !watch.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace drova::client
