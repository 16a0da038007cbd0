// LlmClient construction: provider choice, key resolution, configuration
// defaults and the headers computed once.
#include <gtest/gtest.h>

#include "core/client/llm_client.h"
#include "core/provider/azure.h"
#include "tests/core/support/scoped_env.h"

namespace drova::client {
namespace {

class Construction : public ::testing::Test {
 protected:
  // Clears keys and endpoints inherited from the shell, which would otherwise decide several of
  // these cases.
  void SetUp() override { env.clear_provider_vars(); }

  // Returns null when construction fails, after recording the error text, so a test can stop with
  // ASSERT_TRUE before using the client. Timeout and retries are left at their defaults.
  static ClientHandle build(std::string key, std::optional<std::string> base_url = std::nullopt,
                            std::optional<std::string> hint = std::nullopt) {
    auto c = client_from_parameters(std::move(key), std::move(base_url), std::nullopt, std::nullopt, std::move(hint));
    EXPECT_TRUE(c.has_value()) << (c ? "" : llm_error_to_string(c.error()));
    return c ? *c : nullptr;
  }

  testing::ScopedEnv env;
};

TEST_F(Construction, OnlyAKeyGivesOpenAiWithTheDefaults) {
  ClientHandle c = build("k");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->provider()->name(), "openai");
  EXPECT_EQ(c->config().timeout, Seconds(60));
  EXPECT_EQ(c->config().max_retries, 3u);
  EXPECT_FALSE(c->config().base_url);
  EXPECT_EQ(c->auth_header(), (Header{"Authorization", "Bearer k"}));
  EXPECT_TRUE(c->static_headers().empty());
  EXPECT_FALSE(c->config().token_source);
  // The configured timeout has to reach the transport too, not just the stored configuration.
  EXPECT_EQ(c->http()->options().timeout, std::chrono::seconds(60));
}

TEST_F(Construction, AnEmptyKeyNeedsTheProvidersVariable) {
  // The first round leaves the variable unset and the second sets it to "". Both must give the
  // same error, so an empty variable counts as no key.
  for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    if (value) env.set("OPENAI_API_KEY", *value);
    auto c = client_from_parameters("", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().kind(), ErrorKind::Authentication);
    EXPECT_EQ(c.error().status(), 401);
    EXPECT_EQ(llm_error_to_string(c.error()),
              "authentication failed: no API key provided and environment variable OPENAI_API_KEY is not set");
  }
  // The byte C3 opens a two-byte sequence, and 28 cannot continue it.
  env.set("OPENAI_API_KEY", "\xC3\x28");  // not UTF-8: counts as unset
  EXPECT_FALSE(client_from_parameters("", std::nullopt, std::nullopt, std::nullopt, std::nullopt).has_value());

  env.set("OPENAI_API_KEY", " sk-env ");
  ClientHandle c = build("");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->config().api_key.expose(), " sk-env ");
  // Nothing is trimmed: the first space after "Bearer" belongs to the header form and the second
  // to the key.
  EXPECT_EQ(c->auth_header(), (Header{"Authorization", "Bearer  sk-env "}));

  // A key given as argument: the variable is not read.
  ClientHandle given = build("sk-arg");
  EXPECT_EQ(given->config().api_key.expose(), "sk-arg");
}

TEST_F(Construction, KeyVariableIsSkippedWhenReadingIsOff) {
  ClientConfig config;
  // With reading switched off a missing key is no longer an error, and the header is built from
  // the empty key.
  config.api_key_from_env = false;
  auto c = LlmClient::create(std::move(config), std::nullopt);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ((*c)->auth_header(), (Header{"Authorization", "Bearer "}));
}

TEST_F(Construction, ABaseUrlGivesTheCustomProviderOrAzure) {
  // The last two members are the expected results: the provider's name and the base URL as kept
  // after construction.
  struct Case {
    const char* base;
    std::optional<std::string> hint;
    const char* provider;
    const char* stored;
  };
  // With a base URL the hint matters just for its exact "azure/" prefix. "Azure/gpt-4o" fails on
  // case, and "mistral-large" does not select Mistral. Trailing slashes go in every case, so "///"
  // ends as an empty string that still counts as a given URL.
  const Case cases[] = {
      {"http://h:1/v1///", std::nullopt, "custom", "http://h:1/v1"},
      {"http://h:1/v1", "gpt-4o", "custom", "http://h:1/v1"},
      {"https://r.openai.azure.com/", "azure/gpt-4o", "azure", "https://r.openai.azure.com"},
      {"https://r.openai.azure.com", "Azure/gpt-4o", "custom", "https://r.openai.azure.com"},
      {"https://r.openai.azure.com", "mistral-large", "custom", "https://r.openai.azure.com"},
      {"///", std::nullopt, "custom", ""},
  };
  for (const Case& c : cases) {
    // No key and no variable: neither of these providers names one.
    ClientHandle client = build("", c.base, c.hint);
    ASSERT_TRUE(client) << c.base;
    EXPECT_EQ(client->provider()->name(), c.provider) << c.base;
    EXPECT_EQ(client->config().base_url, std::optional<std::string>(c.stored));
    // Configuration and provider must agree on the stripped URL, since requests are built from the
    // provider's copy.
    EXPECT_EQ(client->provider()->base_url(), c.stored);
  }
  ClientHandle azure = build("az-key", "https://r.openai.azure.com", "azure/gpt-4o");
  // The hint also switches the header form: the key is sent bare under api-key, without "Bearer ".
  EXPECT_EQ(azure->auth_header(), (Header{"api-key", "az-key"}));
  ClientHandle custom = build("", "http://h");
  EXPECT_EQ(custom->auth_header(), (Header{"Authorization", "Bearer "}));
}

TEST_F(Construction, TheHintChoosesTheProviderWithoutABaseUrl) {
  // An unknown hint and an empty one both fall back to OpenAI instead of failing.
  EXPECT_EQ(build("k", std::nullopt, "no-such-family")->provider()->name(), "openai");
  EXPECT_EQ(build("k", std::nullopt, "")->provider()->name(), "openai");
  // Mistral names no key variable: built without a key.
  ClientHandle mistral = build("", std::nullopt, "mistral-large-latest");
  EXPECT_EQ(mistral->provider()->name(), "mistral");
  EXPECT_EQ(mistral->auth_header(), (Header{"Authorization", "Bearer "}));

  // The trailing slash checks that an endpoint from the environment is stripped just like one
  // passed as an argument.
  env.set("AZURE_OPENAI_ENDPOINT", "https://env.openai.azure.com/");
  ClientHandle azure = build("", std::nullopt, "azure/dep");
  EXPECT_EQ(azure->provider()->name(), "azure");
  EXPECT_EQ(azure->provider()->base_url(), "https://env.openai.azure.com");
  // The environment's endpoint lives in the provider alone; the configuration records only a base
  // URL that the caller gave.
  EXPECT_FALSE(azure->config().base_url);

  // Azure without an endpoint fails its validation.
  env.unset("AZURE_OPENAI_ENDPOINT");
  // A key is passed here, so the failure can only come from the missing endpoint.
  auto failed = client_from_parameters("k", std::nullopt, std::nullopt, std::nullopt, "azure/dep");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), ErrorKind::BadRequest);
  EXPECT_TRUE(std::string(failed.error().message()).starts_with("Azure OpenAI requires a base URL."));
}

TEST_F(Construction, ARegistryProviderNamesItsOwnKeyVariable) {
  // Unset by name so the missing-key case is reached whatever the surrounding environment holds.
  env.unset("XAI_API_KEY");
  auto missing = client_from_parameters("", std::nullopt, std::nullopt, std::nullopt, "grok-2-latest");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(llm_error_to_string(missing.error()),
            "authentication failed: no API key provided and environment variable XAI_API_KEY is not set");
  env.set("XAI_API_KEY", "xai-key");
  ClientHandle xai = build("", std::nullopt, "grok-2-latest");
  EXPECT_EQ(xai->provider()->name(), "xai");
  EXPECT_EQ(xai->auth_header(), (Header{"Authorization", "Bearer xai-key"}));
  // An entry without authentication: no variable, no header.
  ClientHandle ollama = build("", std::nullopt, "ollama/llama3");
  EXPECT_EQ(ollama->provider()->name(), "ollama");
  // No header at all, unlike Mistral without a key, which still sends an empty "Bearer ".
  EXPECT_FALSE(ollama->auth_header());
}

TEST_F(Construction, TimeoutRetriesAndDefaultHeaders) {
  // Zero retries is a real setting and must not be taken for "not given", which would yield the
  // default of 3.
  auto c = client_from_parameters("k", std::nullopt, 5, 0, std::nullopt);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ((*c)->config().timeout, Seconds(5));
  EXPECT_EQ((*c)->config().max_retries, 0u);
  EXPECT_EQ((*c)->http()->options().timeout, std::chrono::seconds(5));

  // A timeout beyond what the clock can hold stays a (very long) timeout.
  auto huge = client_from_parameters("k", std::nullopt, UINT64_MAX, std::nullopt, std::nullopt);
  ASSERT_TRUE(huge.has_value());
  // The bound is about a hundred years, 876,000 hours. An overflow in the conversion would show up
  // as a small or negative timeout and fail here.
  EXPECT_GT((*huge)->http()->options().timeout, std::chrono::hours(24 * 365 * 100));

  ClientConfig config;
  config.api_key = auth::SecretString(std::string("k"));
  // "x-a" matches "X-A" without regard to case. The later entry wins with its own spelling and
  // value but takes the earlier one's place, so it still comes before X-B.
  config.extra_headers = {{"X-A", "1"}, {"X-B", "b"}, {"x-a", "2"}};
  auto h = LlmClient::create(std::move(config), std::nullopt);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ((*h)->http()->options().default_headers, (HeaderList{{"x-a", "2"}, {"X-B", "b"}}));
}

TEST(ClientConfigWithBaseUrl, RemovesOnlyTrailingSlashes) {
  // The double slash inside the path stays; just the two at the end are removed.
  EXPECT_EQ(ClientConfig().with_base_url("http://h//a//").base_url, std::optional<std::string>("http://h//a"));
  EXPECT_EQ(ClientConfig().with_base_url("").base_url, std::optional<std::string>(""));
  // A second call replaces the first URL and does not append to it.
  EXPECT_EQ(ClientConfig().with_base_url("http://h").with_base_url("http://g/").base_url,
            std::optional<std::string>("http://g"));
}

TEST(SecretString, OwnsItsTextAndWipesTheSource) {
  // Long enough that usual string implementations keep it on the heap, where a move hands over the
  // buffer instead of copying the characters.
  std::string source = "a-long-secret-key-beyond-small-string-size";
  auth::SecretString secret(std::move(source));
  EXPECT_EQ(secret.expose(), "a-long-secret-key-beyond-small-string-size");
  EXPECT_TRUE(source.empty());
  // The clone has its own text, so moving and clearing the other one leaves its 42 characters
  // intact.
  auth::SecretString copy = secret.clone();
  auth::SecretString moved = std::move(secret);
  EXPECT_TRUE(secret.empty());  // NOLINT: the moved-from value is empty by contract
  EXPECT_EQ(moved.expose(), copy.expose());
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(copy.size(), 42u);
}

}  // namespace
}  // namespace drova::client
