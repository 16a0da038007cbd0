// Request authorization and header assembly, for requests that keep the
// client's provider and requests re-routed to another kind.
#include <gtest/gtest.h>

#include <atomic>

#include "core/client/llm_client.h"
#include "core/provider/openai.h"
#include "tests/core/http/http_test_support.h"
#include "tests/core/support/scoped_env.h"

namespace drova::client {
namespace {

using http::testing::run;

// A provider with every kind of header, named as the test needs.
class HeaderedProvider final : public provider::Provider {
 public:
  explicit HeaderedProvider(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  // The tests in this group assemble headers and never send to this address, so it only has to be
  // a well-formed value.
  std::string_view base_url() const override { return "http://127.0.0.1:9"; }
  const HeaderList& static_headers() const override { return fixed_; }
  // A null body is written as the text "null", which lets a test see that the provider was asked
  // without a body.
  HeaderList request_headers(const json::Value& body) const override {
    return {{"X-Body", body.is_null() ? "null" : json::to_string(body)}};
  }
  HeaderList sign_request(std::string_view method, std::string_view url, std::string_view bytes) const override {
    return {{"X-Sig", std::string(method) + " " + std::string(url) + " " + std::string(bytes)}};
  }
  // Claims names that start with "own-" and nothing else, so "own-gemini" stays with this provider
  // while "gpt-4o" is left to detection.
  bool matches_model(std::string_view model) const override { return model.starts_with("own-"); }
  std::string_view strip_model_prefix(std::string_view model) const override { return model; }

 private:
  std::string name_;
  // The same name appears twice on purpose: assembly has to keep repeated headers and their order,
  // not merge them.
  HeaderList fixed_{{"X-Fixed", "1"}, {"X-Fixed", "2"}};
};

// Stands in for a credential source: it counts the fetches and gives either one fixed token or a
// 401 error, as the test chose at construction.
class CountingTokens final : public TokenSource {
 public:
  explicit CountingTokens(bool fail) : fail_(fail) {}
  asio::awaitable<Result<auth::SecretString>> token() const override {
    // Counted before the failure branch, so a failed fetch counts as well.
    calls.fetch_add(1);
    if (fail_) co_return std::unexpected(LlmError::authentication("no credentials", 401));
    co_return auth::SecretString(std::string("ya29.token"));
  }
  // Mutable because token() is const.
  mutable std::atomic<int> calls{0};

 private:
  bool fail_;
};

class Authorization : public ::testing::Test {
 protected:
  // A key or endpoint set on the developer's machine would change both detection and the resolved
  // key, so the variables are cleared before each test.
  void SetUp() override { env.clear_provider_vars(); }

  // Leaves the configuration's base URL unset, so provider_for remains free to re-route by model
  // name.
  static ClientHandle client_with(ProviderPtr p, std::string key, TokenSourcePtr tokens = nullptr) {
    ClientConfig config;
    config.api_key = auth::SecretString(std::move(key));
    config.token_source = std::move(tokens);
    auto c = LlmClient::with_provider(std::move(config), std::move(p));
    EXPECT_TRUE(c.has_value());
    return *c;
  }

  testing::ScopedEnv env;
};

TEST_F(Authorization, TheRequestProviderAnswersWithTheClientsKey) {
  ClientHandle c = client_with(provider::openai_provider(), "k");
  ProviderPtr same = c->provider_for("gpt-4o");
  // Compares pointers: the client hands back its own provider object, not an equal new one.
  EXPECT_EQ(same, c->provider());
  EXPECT_EQ(*run(LlmClient::resolve_auth_header(c, same)), (Header{"Authorization", "Bearer k"}));
  // OpenAI adds nothing besides the key header: no signature, no fixed header and none made from
  // the body.
  EXPECT_TRUE(LlmClient::collect_request_headers(*same, "u", json::Value(), "").empty());

  // Re-routed by detection: that kind's own header form, with the client's key.
  env.set("AZURE_OPENAI_ENDPOINT", "https://r.openai.azure.com");
  ProviderPtr azure = c->provider_for("azure/dep");
  EXPECT_EQ(azure->name(), "azure");
  // The passed provider decides the header's form and the client supplies the value, so the same
  // "k" is now sent bare instead of after "Bearer ".
  EXPECT_EQ(*run(LlmClient::resolve_auth_header(c, azure)), (Header{"api-key", "k"}));
  // The model nobody claims stays with the client's provider.
  EXPECT_EQ(c->provider_for("unknown-model"), c->provider());

  // The cached header belongs to the client's own provider.
  EXPECT_EQ(*run(LlmClient::resolve_cached_auth_header(c)), (Header{"Authorization", "Bearer k"}));
}

TEST_F(Authorization, AClientWithABaseUrlNeverReDetects) {
  auto c = client_from_parameters("k", "http://h/v1", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(c.has_value());
  // Without the base URL these two names would be candidates for other kinds. The explicit address
  // pins every lookup here to the client's own provider.
  EXPECT_EQ((*c)->provider_for("mistral-large"), (*c)->provider());
  EXPECT_EQ((*c)->provider_for("azure/x"), (*c)->provider());
}

TEST_F(Authorization, HeadersComeSignedThenFixedThenPerRequest) {
  auto p = std::make_shared<const HeaderedProvider>("h");
  json::Value body = *json::parse(R"({"model":"m"})");
  // The static form takes provider and body as arguments and needs no client.
  EXPECT_EQ(LlmClient::collect_request_headers(*p, "http://u", body, "BYTES"),
            (HeaderList{
                {"X-Sig", "POST http://u BYTES"}, {"X-Fixed", "1"}, {"X-Fixed", "2"}, {"X-Body", R"({"model":"m"})"}}));
  ClientHandle c = client_with(p, "k");
  EXPECT_EQ(c->static_headers(), p->static_headers());
  // The client's own form gives the same order. Signature and body header still depend on this
  // call's arguments: empty bytes end X-Sig with a space and the null body reads "null".
  EXPECT_EQ(c->collect_cached_request_headers("GET", "http://u/models", json::Value(), ""),
            (HeaderList{{"X-Sig", "GET http://u/models "}, {"X-Fixed", "1"}, {"X-Fixed", "2"}, {"X-Body", "null"}}));
}

TEST_F(Authorization, TheTokenGoesOnlyToVertexAi) {
  auto tokens = std::make_shared<CountingTokens>(false);
  // The provider's name is what makes the token source count here, so the test provider borrows
  // it. The key is empty, so a header with the token can only come from the source.
  ClientHandle c = client_with(std::make_shared<const HeaderedProvider>("vertex_ai"), "", tokens);
  ProviderPtr own = c->provider_for("own-gemini");
  EXPECT_EQ(*run(LlmClient::resolve_auth_header(c, own)), (Header{"Authorization", "Bearer ya29.token"}));
  EXPECT_EQ(*run(LlmClient::resolve_cached_auth_header(c)), (Header{"Authorization", "Bearer ya29.token"}));
  // Two resolutions cost two fetches: the "cached" variant does not keep a token either.
  EXPECT_EQ(tokens->calls.load(), 2);

  // Re-routed to OpenAI: the client's (empty) key in OpenAI's form, never the
  // Google token, and no fetch.
  ProviderPtr openai = c->provider_for("gpt-4o");
  EXPECT_EQ(openai->name(), "openai");
  EXPECT_EQ(*run(LlmClient::resolve_auth_header(c, openai)), (Header{"Authorization", "Bearer "}));
  // Still two after the re-routed request, which proves that the source was not asked.
  EXPECT_EQ(tokens->calls.load(), 2);
}

TEST_F(Authorization, AFailedTokenFetchFailsTheRequest) {
  auto tokens = std::make_shared<CountingTokens>(true);
  ClientHandle c = client_with(std::make_shared<const HeaderedProvider>("vertex_ai"), "", tokens);
  // The error of the source must reach the caller. Falling back to the empty key would send
  // "Bearer " instead.
  auto auth = run(LlmClient::resolve_auth_header(c, c->provider()));
  ASSERT_FALSE(auth.has_value());
  EXPECT_EQ(llm_error_to_string(auth.error()), "authentication failed: no credentials");
  EXPECT_FALSE(run(LlmClient::resolve_cached_auth_header(c)).has_value());
}

TEST_F(Authorization, ANoneFormSendsNoAuthorization) {
  // The overrides are private in this local class, which does no harm because they are called
  // through the Provider interface.
  class Keyless final : public provider::Provider {
    std::string_view name() const override { return "keyless"; }
    std::string_view base_url() const override { return ""; }
    std::optional<Header> auth_header(std::string_view) const override { return std::nullopt; }
    bool matches_model(std::string_view) const override { return true; }
    std::string_view strip_model_prefix(std::string_view m) const override { return m; }
  };
  ClientHandle c = client_with(std::make_shared<const Keyless>(), "k");
  EXPECT_FALSE(c->auth_header());
  // The star unwraps the Result, so this checks a successful resolution that holds no header,
  // which is different from a failed one.
  EXPECT_FALSE(*run(LlmClient::resolve_auth_header(c, c->provider())));
}

}  // namespace
}  // namespace drova::client
