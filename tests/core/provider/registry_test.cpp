// The providers registry, the registry-driven and custom kinds, and the
// custom provider registry, with the detection steps that read them.
#include "core/provider/registry.h"

#include <gtest/gtest.h>

#include <set>

#include "core/provider/custom.h"
#include "core/provider/custom_registry.h"
#include "core/provider/detect.h"
#include "core/provider/registry_provider.h"
#include "tests/core/support/scoped_env.h"

namespace drova::provider {
namespace {

// Checks provider lookup from two sources, a parsed JSON document and registrations made at run
// time, and the headers, URLs and bodies that the resulting providers build. The small document
// below reaches the parsing, detection and ConfigDrivenProvider tests through document(), so
// changing an entry or the order can shift several expectations at once. Other tests read the
// embedded registry or fill a CustomProviderRegistry of their own. The detection test at the end
// changes the process-wide registry and has to remove its entry again, because detect_provider
// asks it first.
const char* const kDocument = R"({"complex_providers": ["cx", "cx"], "providers": [
  {"name": "cx", "base_url": "http://cx", "model_prefixes": ["cx-"]},
  {"name": "nobase", "model_prefixes": ["shared-"]},
  {"name": "slash", "base_url": "http://s", "model_prefixes": ["route/", "slash-"]},
  {"name": "second", "base_url": "http://2", "model_prefixes": ["shared-", "cx-"], "model_count": 3},
  {"name": "named", "base_url": "http://n", "auth": {"type": "x-api-key", "env_var": "N_KEY"}},
  {"name": "named", "base_url": "http://n2"},
  {"name": "hdr", "base_url": "http://h", "auth": {"type": "header", "extra": 1}},
  {"name": "odd", "base_url": "http://o", "auth": {"type": "Bearer", "env_var": null}},
  {"name": "keyless", "base_url": "http://k", "auth": {"type": "none"}},
  {"name": "plain", "base_url": "http://p", "auth": null, "model_prefixes": [],
   "param_mappings": {"max_completion_tokens": "max_tokens"}}]})";

// Parsed once, on first use, so references to its entries stay valid for the rest of the run.
const ProviderRegistry& document() {
  static const ProviderRegistry r = ProviderRegistry::parse(kDocument);
  return r;
}

// Two entries share the name `named`, so the base URL is added to show which one was picked. A
// null provider becomes "-".
std::string detected_in(const ProviderRegistry& r, std::string_view model) {
  ProviderPtr p = detect_in_registry(r, model);
  return p ? std::string(p->name()) + " " + std::string(p->base_url()) : std::string("-");
}

TEST(ProviderRegistry, TheEmbeddedFileLoadsInOrder) {
  // Accepts either state, because an earlier test in the same process may already have loaded the
  // embedded registry.
  EXPECT_EQ(ProviderRegistry::embedded_if_loaded() == nullptr || ProviderRegistry::embedded_if_loaded()->ok(), true);
  const ProviderRegistry& r = ProviderRegistry::embedded();
  ASSERT_TRUE(r.ok()) << *r.error();
  EXPECT_EQ(ProviderRegistry::embedded_if_loaded(), &r);
  EXPECT_EQ(r.providers().size(), 142u);
  EXPECT_EQ(r.complex_names().size(), 43u);
  EXPECT_EQ(r.providers().front().name, "ai21");
  std::set<std::string> names;
  std::size_t keyless = 0;
  for (const model::ProviderConfig& p : r.providers()) {
    names.insert(p.name);
    ASSERT_TRUE(p.auth) << p.name;
    EXPECT_TRUE(p.auth->auth_type == model::AuthType::Bearer || p.auth->auth_type == model::AuthType::None) << p.name;
    // Adds 1 or 0 per entry: 22 keyless ones out of 142 leave 120 that use Bearer.
    keyless += p.auth->auth_type == model::AuthType::None;
  }
  EXPECT_EQ(names.size(), 142u);
  EXPECT_EQ(keyless, 22u);
  for (const char* name : {"anthropic", "azure", "bedrock", "cohere", "gemini", "vertex_ai", "github_copilot"})
    EXPECT_TRUE(is_complex_provider(name)) << name;
  for (const char* name : {"openai", "groq", "mistral", ""}) EXPECT_FALSE(is_complex_provider(name)) << name;
}

TEST(ProviderRegistry, AuthSectionsAreReadLeniently) {
  const ProviderRegistry& r = document();
  ASSERT_TRUE(r.ok()) << *r.error();
  // The document lists `cx` twice, and the repeat collapses into one name.
  EXPECT_EQ(r.complex_names().size(), 1u);
  std::vector<model::AuthType> types;
  // The second `named` has no auth and `plain` has null, so neither adds a type. The capitalised
  // `Bearer` of `odd` reads as Unknown instead of failing the parse.
  for (const auto& p : r.providers())
    if (p.auth) types.push_back(p.auth->auth_type);
  EXPECT_EQ(types, (std::vector<model::AuthType>{model::AuthType::ApiKey, model::AuthType::ApiKey,
                                                 model::AuthType::Unknown, model::AuthType::None}));

  struct Case {
    const char* text;
    const char* error;
  };
  // Columns count from 1. Column 87 is the closing quote of the second `type` key, while 78 and 57
  // are the closing braces of objects whose required field never came. Changing the spacing of a
  // text therefore changes its expected message.
  const Case cases[] = {
      {R"({"complex_providers": [], "providers": [{"name": "p", "auth": {"type": "bearer", "type": "none"}}]})",
       "embedded schemas/providers.json is invalid: duplicate field `type` at line 1 column 87"},
      {R"({"complex_providers": [], "providers": [{"name": "p", "auth": {"env_var": "K"}}]})",
       "embedded schemas/providers.json is invalid: missing field `type` at line 1 column 78"},
      {R"({"complex_providers": [], "providers": [{"base_url": "x"}]})",
       "embedded schemas/providers.json is invalid: missing field `name` at line 1 column 57"},
      {"[", "embedded schemas/providers.json is invalid: EOF while parsing a list at line 1 column 1"},
  };
  // A failed parse leaves no providers behind, so detection on the result finds nothing instead of
  // failing.
  for (const Case& c : cases) {
    ProviderRegistry bad = ProviderRegistry::parse(c.text);
    ASSERT_FALSE(bad.ok()) << c.text;
    EXPECT_EQ(*bad.error(), c.error);
    EXPECT_TRUE(bad.providers().empty());
    EXPECT_EQ(detected_in(bad, "anything/x"), "-");
  }
}

TEST(RegistryDetection, NameStepThenPrefixStep) {
  struct Case {
    const char* model;
    const char* detected;
  };
  // The name step compares the text before the slash, case included; after it, prefixes are tried
  // in document order. `cx-1` has no slash, the complex `cx` is passed over, and `second` also
  // lists `cx-`, so `second` wins.
  const Case cases[] = {
      {"named/m", "named http://n"},  // the first entry of that name
      {"second/cx-1", "second http://2"},
      {"cx/m", "-"},                    // complex: skipped by both steps
      {"cx-1", "second http://2"},      // the complex entry's prefix belongs to nobody
      {"shared-1", "second http://2"},  // the entry without a base URL passes the turn
      {"nobase/shared-1", "-"},         // prefixes are tested against the whole model
      {"nobase/m", "-"},
      {"route/x", "-"},  // prefixes ending in '/' are never families
      {"slash-1", "slash http://s"},
      {"plain/x", "plain http://p"},
      {"Named/m", "-"},
      {"unknown/m", "-"},
      {"", "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(detected_in(document(), c.model), c.detected) << c.model;
}

TEST(RegistryDetection, EmbeddedEntries) {
  // Inside this namespace `testing` means drova::testing, not GoogleTest's. Clearing the variables
  // keeps the surrounding environment from steering detection, and the destructor puts them back.
  testing::ScopedEnv env;
  env.clear_provider_vars();
  struct Case {
    const char* model;
    const char* provider;
  };
  const Case cases[] = {
      {"grok-2-latest", "xai"},      {"groq/llama-3.1-8b-instant", "groq"},
      {"deepseek-chat", "deepseek"}, {"accounts/fireworks/models/llama", "fireworks_ai"},
      {"ollama/llama3", "ollama"},   {"databricks/dbrx", "-"},  // complex
      {"ministral-8b-latest", "-"},
  };
  for (const Case& c : cases) {
    ProviderPtr p = detect_provider(c.model);
    EXPECT_EQ(p ? std::string(p->name()) : std::string("-"), c.provider) << c.model;
  }
  ProviderPtr groq = detect_provider("groq/llama-3.1-8b-instant");
  EXPECT_EQ(groq->strip_model_prefix("groq/llama-3.1-8b-instant"), "llama-3.1-8b-instant");
  EXPECT_EQ(groq->api_key_env_var(), std::optional<std::string_view>("GROQ_API_KEY"));
  EXPECT_EQ(*groq->build_url("/chat/completions", "x"), "https://api.groq.com/openai/v1/chat/completions");
  // The name step reaches the entry though its own matches_model says no.
  EXPECT_FALSE(groq->matches_model("groq/llama"));
  // A keyless entry gives no header even when it is handed a key, and names no variable to read
  // one from.
  ProviderPtr ollama = detect_provider("ollama/llama3");
  EXPECT_FALSE(ollama->auth_header("k"));
  EXPECT_FALSE(ollama->api_key_env_var());
}

TEST(ConfigDrivenProvider, AuthFormsByType) {
  const auto& entries = document().providers();
  // Returns the first match, so `named` is the entry with auth. The reference points into the
  // static document, and an unknown name throws so that a misspelt case fails the test.
  auto by_name = [&](std::string_view name) -> const model::ProviderConfig& {
    for (const auto& e : entries)
      if (e.name == name) return e;
    throw std::runtime_error("no entry");
  };
  struct Case {
    const char* entry;
    std::optional<Header> header;
    std::optional<std::string_view> env;
  };
  // Null and unknown auth both fall back to a Bearer header, as `plain` and `odd` show. The
  // `header` type sends the bare key as `x-api-key`.
  const Case cases[] = {
      {"named", Header{"x-api-key", "k"}, "N_KEY"},
      {"hdr", Header{"x-api-key", "k"}, std::nullopt},
      {"odd", Header{"Authorization", "Bearer k"}, std::nullopt},
      {"keyless", std::nullopt, std::nullopt},
      {"plain", Header{"Authorization", "Bearer k"}, std::nullopt},
  };
  for (const Case& c : cases) {
    ConfigDrivenProvider p(by_name(c.entry));
    EXPECT_EQ(p.auth_header("k"), c.header) << c.entry;
    EXPECT_EQ(p.api_key_env_var(), c.env) << c.entry;
  }
  // Detection skips an entry without a base URL, but a provider built from it still matches its
  // prefixes and returns the bare path as its URL.
  ConfigDrivenProvider nobase(by_name("nobase"));
  EXPECT_EQ(nobase.base_url(), "");
  EXPECT_EQ(*nobase.build_url("/chat/completions", "m"), "/chat/completions");
  EXPECT_TRUE(nobase.matches_model("shared-x"));
  // An empty prefix list matches no model, so detection can reach this entry only by name.
  EXPECT_FALSE(ConfigDrivenProvider(by_name("plain")).matches_model("anything"));
  EXPECT_EQ(ConfigDrivenProvider(by_name("plain")).strip_model_prefix("plain"), "plain");
}

TEST(ConfigDrivenProvider, ParamMappingsRenameRequestMembers) {
  // Relies on `plain`, the only entry with `param_mappings`, staying last in the document.
  const model::ProviderConfig& plain = document().providers().back();
  ConfigDrivenProvider p(plain);
  struct Case {
    const char* before;
    const char* after;
  };
  // When both members are present the renamed one wins: 100 replaces 5 and a single `max_tokens`
  // remains. A body that is not an object passes through unchanged and still succeeds.
  const Case cases[] = {
      {R"({"max_completion_tokens":100,"model":"m"})", R"({"max_tokens":100,"model":"m"})"},
      {R"({"max_completion_tokens":100,"max_tokens":5})", R"({"max_tokens":100})"},
      {R"({"max_tokens":5})", R"({"max_tokens":5})"},
      {R"([1])", R"([1])"},
  };
  for (const Case& c : cases) {
    json::Value body = *json::parse(c.before);
    ASSERT_TRUE(p.transform_request(body).has_value());
    EXPECT_EQ(json::to_string(body), c.after) << c.before;
  }
  json::Value untouched = *json::parse(R"({"max_completion_tokens":1})");
  ASSERT_TRUE(ConfigDrivenProvider(document().providers().front()).transform_request(untouched).has_value());
  EXPECT_EQ(json::to_string(untouched), R"({"max_completion_tokens":1})");
}

// Auth comes last here so that it can default to Bearer, while the config takes it before the
// prefixes.
model::CustomProviderConfig custom(std::string name, std::string base, std::vector<std::string> prefixes,
                                   model::AuthHeaderFormat auth = model::BearerAuthHeader{}) {
  return model::CustomProviderConfig{std::move(name), std::move(base), std::move(auth), std::move(prefixes)};
}

TEST(CustomProvider, KeyFormsAndRoutingPrefix) {
  CustomProvider bearer(custom("acme", "http://acme/v1/", {"acme-"}));
  EXPECT_EQ(bearer.auth_header("k"), (Header{"Authorization", "Bearer k"}));
  // The base URL is joined as given, so its trailing slash survives and the result holds `//`.
  EXPECT_EQ(*bearer.build_url("/chat/completions", "m"), "http://acme/v1//chat/completions");
  // Stripping goes by the provider's name and a slash, matching by the configured prefixes. That
  // is why `acme/1` does not match `acme-`.
  EXPECT_EQ(bearer.strip_model_prefix("acme/model-1"), "model-1");
  EXPECT_EQ(bearer.strip_model_prefix("acme"), "acme");
  EXPECT_TRUE(bearer.matches_model("acme-1"));
  EXPECT_FALSE(bearer.matches_model("acme/1"));
  EXPECT_FALSE(bearer.api_key_env_var());
  EXPECT_EQ(CustomProvider(custom("a", "b", {"p"}, model::AuthHeaderFormat::api_key("X-Key"))).auth_header("k"),
            (Header{"X-Key", "k"}));
  EXPECT_FALSE(CustomProvider(custom("a", "b", {"p"}, model::NoAuthHeader{})).auth_header("k"));
}

TEST(CustomProviderRegistry, ValidationComesFirstInItsOrder) {
  CustomProviderRegistry r;
  struct Case {
    model::CustomProviderConfig config;
    const char* error;
  };
  // Checks run in the order name, base URL, prefixes: the second case breaks all three rules and
  // reports the name. Whitespace is not limited to ASCII, as the third name shows, and one empty
  // prefix spoils a list that also holds a valid one.
  const Case cases[] = {
      {custom("   ", "http://x", {"p"}), "bad request: custom provider name must not be empty or whitespace-only"},
      {custom("", "", {}), "bad request: custom provider name must not be empty or whitespace-only"},
      {custom("\xE3\x80\x80\t", "http://x", {"p"}),
       "bad request: custom provider name must not be empty or whitespace-only"},
      {custom("a", " \n", {"p"}), "bad request: custom provider base_url must not be empty or whitespace-only"},
      {custom("a", "http://x", {}), "bad request: custom provider must have at least one model prefix"},
      {custom("a", "http://x", {"gpt-", ""}),
       "bad request: custom provider model prefix must not be empty (would match all models)"},
  };
  for (const Case& c : cases) {
    Result<void> result = r.register_provider(c.config);
    ASSERT_FALSE(result.has_value()) << c.error;
    EXPECT_EQ(result.error().status(), 400);
    EXPECT_EQ(llm_error_to_string(result.error()), c.error);
  }
  EXPECT_TRUE(r.entries().empty());
  // A prefix has to be non-empty, not non-blank: a single space is accepted.
  EXPECT_TRUE(r.register_provider(custom("a", "http://x", {" "})).has_value());
}

TEST(CustomProviderRegistry, ReplacesInPlaceAndRemoves) {
  CustomProviderRegistry r;
  ASSERT_TRUE(r.register_provider(custom("a", "http://a1", {"a-"})).has_value());
  ASSERT_TRUE(r.register_provider(custom("b", "http://b", {"b-", "shared-"})).has_value());
  // Registering a known name swaps the whole entry, prefixes included, but keeps its position.
  ASSERT_TRUE(r.register_provider(custom("a", "http://a2/", {"shared-"})).has_value());
  // Names are compared untrimmed, so the leading space makes this a third entry.
  ASSERT_TRUE(r.register_provider(custom(" a", "http://a3", {"x-"})).has_value());
  std::vector<std::string> names;
  for (const auto& e : r.entries()) names.push_back(e.name + "=" + e.base_url);
  EXPECT_EQ(names, (std::vector<std::string>{"a=http://a2/", "b=http://b", " a=http://a3"}));
  // First entry, then first prefix, wins: the replaced "a" kept its place.
  EXPECT_EQ(r.find_for_model("shared-1")->name, "a");
  EXPECT_EQ(r.find_for_model("b-1")->name, "b");
  // The prefix `a-` belonged to the replaced entry and went with it.
  EXPECT_FALSE(r.find_for_model("a-1"));

  // Removing an unknown name succeeds and reports false; it is not an error.
  EXPECT_EQ(r.unregister("never").value(), false);
  EXPECT_EQ(r.unregister("a").value(), true);
  EXPECT_EQ(r.find_for_model("shared-1")->name, "b");

  // Once poisoned, lookup finds nothing although `b` still lists `b-`, whereas register_provider
  // and unregister report a server error.
  r.poison();
  EXPECT_FALSE(r.find_for_model("b-1"));
  Result<void> added = r.register_provider(custom("c", "http://c", {"c"}));
  Result<bool> removed = r.unregister("b");
  ASSERT_FALSE(added.has_value());
  ASSERT_FALSE(removed.has_value());
  for (const LlmError& e : {added.error(), removed.error()}) {
    EXPECT_EQ(e.kind(), ErrorKind::ServerError);
    EXPECT_EQ(e.status(), 500);
    EXPECT_EQ(llm_error_to_string(e),
              "server error: custom provider registry lock poisoned: poisoned lock: another task failed inside");
  }
}

TEST(CustomProviderRegistry, DetectionTriesRegisteredProvidersFirst) {
  CustomProviderRegistry& global = CustomProviderRegistry::global();
  ASSERT_TRUE(
      global.register_provider(custom("mine", "http://mine", {"gpt-"}, model::AuthHeaderFormat::api_key("X-Key")))
          .has_value());
  // Without the registration `gpt-4o` goes to `openai`, as the last check shows, so `mine` proves
  // that custom entries are asked first.
  ProviderPtr p = detect_provider("gpt-4o");
  EXPECT_EQ(p->name(), "mine");
  // The provider is a copy: replacing the registration does not change it.
  ASSERT_TRUE(global.register_provider(custom("mine", "http://other", {"gpt-"})).has_value());
  EXPECT_EQ(p->base_url(), "http://mine");
  EXPECT_EQ(p->auth_header("k"), (Header{"X-Key", "k"}));
  EXPECT_EQ(detect_provider("gpt-4o")->base_url(), "http://other");
  ASSERT_EQ(global.unregister("mine").value(), true);
  EXPECT_EQ(detect_provider("gpt-4o")->name(), "openai");
}

}  // namespace
}  // namespace drova::provider
