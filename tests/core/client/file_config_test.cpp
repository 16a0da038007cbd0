// The JSON file configuration: strict decoding with exact failure texts and
// positions, the conversion's defaults, and dropped invalid headers.
#include "core/client/file_config.h"

#include <gtest/gtest.h>

#include "tests/core/support/scoped_env.h"

namespace drova::client {
namespace {

// The fourteen accepted top-level keys, in the order the unknown-field message prints them. Both
// unknown-field cases append this text. A new key changes it, and also the count of 14 in the `[]`
// case and the lists of fourteen nulls further down, since the array form needs one element per
// key.
const char* const kKeys =
    "`api_key`, `base_url`, `model_hint`, `timeout_secs`, `max_retries`, `extra_headers`, `cache`, `budget`, "
    "`cooldown_secs`, `rate_limit`, `health_check_secs`, `cost_tracking`, `tracing`, `providers`";

// Turns a decode result into one comparable string: "OK" on success, otherwise the full error
// text. Kind and status are checked here, so every failing case in the table is held to BadRequest
// and 400 without repeating it. The checks are EXPECTs, so a wrong kind still lets the text be
// compared.
std::string failure(std::string_view text) {
  Result<FileConfig> r = parse_file_config(text);
  if (r) return "OK";
  EXPECT_EQ(r.error().kind(), ErrorKind::BadRequest);
  EXPECT_EQ(r.error().status(), 400);
  return llm_error_to_string(r.error());
}

// For texts that must decode. A failure is recorded with the input and its error, and an empty
// FileConfig is returned, so the caller can go on to into_client_config() instead of reading a
// value that is not there.
FileConfig parsed(std::string_view text) {
  Result<FileConfig> r = parse_file_config(text);
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : llm_error_to_string(r.error()));
  return r ? std::move(*r) : FileConfig{};
}

// Columns count the characters consumed on the current line, so an error usually points at the
// last character of the offending token. In `{"timeout": 1}` the brace is column 1 and the quoted
// key fills columns 2 to 10, hence column 10. A container of the wrong kind is reported before its
// bracket: in `{"extra_headers": []}` the bracket is column 19 and the error says 18.
TEST(FileConfigDecoding, EveryFailureTextWithItsPosition) {
  // The message holds only the part that varies; the loop below adds the common prefix.
  struct Case {
    std::string text;
    std::string message;  // after "bad request: invalid client config JSON: "
  };
  // Number cases turn on how the token is read first. 4294967296 is 2^32, a valid integer too big
  // for u32, so it is an invalid value; 18446744073709551616 is 2^64, too big for u64, so it
  // becomes a floating point number and an invalid type. `-0` and `5e0` also count as floating
  // point. A key given twice is a duplicate even when the first value was null. A missing field is
  // reported at the closing brace, and `auth_header` may be left out, since the case without it
  // complains about `model_prefixes`.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"null", "invalid type: null, expected struct FileConfig at line 1 column 4"},
      {"\"x\"", "invalid type: string \"x\", expected struct FileConfig at line 1 column 3"},
      {"[]", "invalid length 0, expected struct FileConfig with 14 elements at line 1 column 2"},
      {R"({"timeout": 1})", std::string("unknown field `timeout`, expected one of ") + kKeys + " at line 1 column 10"},
      {R"({"API_KEY": "x"})",
       std::string("unknown field `API_KEY`, expected one of ") + kKeys + " at line 1 column 10"},
      {R"({"api_key": null, "api_key": "k"})", "duplicate field `api_key` at line 1 column 27"},
      {"{} x", "trailing characters at line 1 column 4"},
      {R"({"timeout_secs": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 19"},
      {R"({"timeout_secs": 1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 20"},
      {R"({"timeout_secs": 5e0})", "invalid type: floating point `5.0`, expected u64 at line 1 column 20"},
      {R"({"timeout_secs": -0})", "invalid type: floating point `-0.0`, expected u64 at line 1 column 19"},
      {R"({"timeout_secs": "5"})", "invalid type: string \"5\", expected u64 at line 1 column 20"},
      {R"({"cooldown_secs": 18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 38"},
      {R"({"max_retries": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 26"},
      {R"({"cost_tracking": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 19"},
      {"{\n  \"tracing\": \"yes\"\n}", "invalid type: string \"yes\", expected a boolean at line 2 column 18"},
      {R"({"api_key": 5})", "invalid type: integer `5`, expected a string at line 1 column 13"},
      {R"({"extra_headers": {"a": 1}})", "invalid type: integer `1`, expected a string at line 1 column 25"},
      {R"({"extra_headers": []})", "invalid type: sequence, expected a map at line 1 column 18"},
      {R"({"providers": {}})", "invalid type: map, expected a sequence at line 1 column 14"},
      {R"({"providers": [5]})", "invalid type: integer `5`, expected struct FileProviderConfig at line 1 column 16"},
      {R"({"providers": [{"name":"n","base_url":"b"}]})", "missing field `model_prefixes` at line 1 column 42"},
      {R"({"providers": [{}]})", "missing field `name` at line 1 column 17"},
      {R"({"providers": [{"name": null}]})", "invalid type: null, expected a string at line 1 column 28"},
      {R"({"providers":[{"name":"n","base_url":"b","model_prefixes":null}]})",
       "invalid type: null, expected a sequence at line 1 column 62"},
      {R"({"providers": [{"name":"n","base_url":"b","model_prefixes":[],"x":1}]})",
       "unknown field `x`, expected one of `name`, `base_url`, `auth_header`, `model_prefixes` at line 1 column 65"},
      {R"({"providers": [["n","b",null]]})",
       "invalid length 3, expected struct FileProviderConfig with 4 elements at line 1 column 29"},
      {R"({"cache": 5})", "invalid type: integer `5`, expected struct FileCacheConfig at line 1 column 11"},
      {R"({"cache": {"max_entries": 10, "ttl": 5}})",
       "unknown field `ttl`, expected one of `max_entries`, `ttl_seconds`, `backend`, `backend_config` at line 1 "
       "column 35"},
      {R"({"cache": {"backend_config": {"k": null}}})", "invalid type: null, expected a string at line 1 column 39"},
      {R"({"budget": {"global_limit": "10"}})", "invalid type: string \"10\", expected f64 at line 1 column 32"},
      {R"({"budget": {"model_limits": {"gpt-4o": null}}})", "invalid type: null, expected f64 at line 1 column 43"},
      {R"({"budget": {"enforcement": "soft", "enforcement": "hard"}})",
       "duplicate field `enforcement` at line 1 column 48"},
      {R"({"budget": {"limit": 1}})",
       "unknown field `limit`, expected one of `global_limit`, `model_limits`, `enforcement` at line 1 column 19"},
      {R"({"rate_limit": true})",
       "invalid type: boolean `true`, expected struct FileRateLimitConfig at line 1 column 19"},
      {R"({"rate_limit": {"rpm": 4294967296}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 33"},
      {R"({"rate_limit": {"rpm": 60.0}})", "invalid type: floating point `60.0`, expected u32 at line 1 column 27"},
      {R"({"rate_limit": [60]})",
       "invalid length 1, expected struct FileRateLimitConfig with 3 elements at line 1 column 19"},
      {R"({"rate_limit": [60, null, 30, 1]})", "trailing characters at line 1 column 31"},
      {R"({"rate_limit": [60, null, 30,]})", "trailing comma at line 1 column 30"},
      {"[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]",
       "trailing characters at line 1 column 72"},
      {"[null,null,null,null,null,null,null,null,null,null,null,null,null,null,]",
       "trailing comma at line 1 column 72"},
  };
  // Compares the whole text, so a change in wording, key order or position fails. The input is
  // printed because many cases share nearly the same message.
  for (const Case& c : cases)
    EXPECT_EQ(failure(c.text), "bad request: invalid client config JSON: " + c.message) << c.text;
}

// Null is accepted for every top-level key, in the object form and in the positional form. A
// provider entry may be an array of four elements in field order or an object with its keys in any
// order, and it may omit `auth_header`.
TEST(FileConfigDecoding, AcceptedForms) {
  for (const char* text : {"{}", " {} \n ", "[null,null,null,null,null,null,null,null,null,null,null,null,null,null]",
                           R"({"api_key":null,"base_url":null,"model_hint":null,"timeout_secs":null,"max_retries":null,
                               "extra_headers":null,"cache":null,"budget":null,"cooldown_secs":null,"rate_limit":null,
                               "health_check_secs":null,"cost_tracking":null,"tracing":null,"providers":null})",
                           R"({"providers": [["n","b",null,["p"]], {"model_prefixes":[],"base_url":"b","name":"n"}]})"})
    EXPECT_EQ(failure(text), "OK") << text;
}

// First an empty object, to pin the defaults, then explicit values, to show that they replace the
// defaults even when they are zero or false.
TEST(FileConfigConversion, DefaultsMatchTheParameterRoad) {
  ClientConfig c = parsed("{}").into_client_config();
  EXPECT_TRUE(c.api_key.empty());
  // With no key in the text the conversion leaves the key empty and sets this flag; the client
  // tests at the end show the key then coming from the environment.
  EXPECT_TRUE(c.api_key_from_env);
  EXPECT_FALSE(c.base_url);
  EXPECT_EQ(c.timeout, Seconds(60));
  EXPECT_EQ(c.max_retries, 3u);
  EXPECT_TRUE(c.extra_headers.empty());
  // One check for all the optional parts: a section that is absent from the text must stay unset
  // rather than appear with default contents.
  EXPECT_FALSE(c.cache || c.budget || c.rate_limit || c.cooldown || c.health_check || c.token_source);
  EXPECT_FALSE(c.cost_tracking || c.tracing);

  // The zeros matter here: a zero timeout, retry count or health check interval is a given value
  // and must not fall back to 60, 3 or unset.
  ClientConfig d = parsed(R"({"api_key":"k","base_url":"http://h//","timeout_secs":0,"max_retries":0,
                              "cooldown_secs":7,"health_check_secs":0,"cost_tracking":true,"tracing":false})")
                       .into_client_config();
  EXPECT_EQ(d.api_key.expose(), "k");
  // Both trailing slashes are removed, not just one, so paths can be appended without doubling the
  // separator.
  EXPECT_EQ(d.base_url, std::optional<std::string>("http://h"));
  EXPECT_EQ(d.timeout, Seconds(0));
  EXPECT_EQ(d.max_retries, 0u);
  EXPECT_EQ(d.cooldown, std::optional<Seconds>(7));
  EXPECT_EQ(d.health_check, std::optional<Seconds>(0));
  EXPECT_TRUE(d.cost_tracking);
  EXPECT_FALSE(d.tracing);
}

// A bad header never fails the decode; it is left out and its neighbours survive. Eleven entries
// go in: four are dropped for a space in the name, an empty name, or a control character (0x01,
// 0x7f) in the value, and the repeated `X-Dup` collapses into one, which leaves six. The doubled
// backslashes keep the escapes for the JSON decoder.
TEST(FileConfigConversion, InvalidExtraHeadersAreDroppedOneByOne) {
  ClientConfig c =
      parsed(
          "{\"extra_headers\": {\"X-Plain\": \"v\", \"Bad Name\": \"v\", \"X-Ctl\": \"a\\u0001b\", "
          "\"X-Tab\": \"a\\tb\", \"X-Del\": \"\\u007f\", \"X-Utf\": \"\xC3\xA9\", \"\": \"v\", \"X-Empty\": \"\", "
          "\"x-tab\": \"lower\", \"X-Dup\": \"1\", \"X-Dup\": \"2\"}}")
          .into_client_config();
  // The result is in byte order of the names, not input order, which is why `x-tab` comes last:
  // names are compared by case, so it does not replace `X-Tab`. For a repeated name the later
  // value wins, unlike repeated struct fields, which are errors. Tab and non-ASCII bytes are
  // allowed in values.
  HeaderList expected = {{"X-Dup", "2"},    {"X-Empty", ""},       {"X-Plain", "v"},
                         {"X-Tab", "a\tb"}, {"X-Utf", "\xC3\xA9"}, {"x-tab", "lower"}};
  EXPECT_EQ(c.extra_headers, expected);
}

// An empty section differs from an absent one: it switches the feature on with the defaults below.
TEST(FileConfigConversion, SectionDefaults) {
  ClientConfig empty = parsed(R"({"cache": {}, "budget": {}, "rate_limit": {}})").into_client_config();
  // Must be an ASSERT, since the lines after it dereference all three sections.
  ASSERT_TRUE(empty.cache && empty.budget && empty.rate_limit);
  EXPECT_EQ(empty.cache->max_entries, 256u);
  EXPECT_EQ(empty.cache->ttl, Seconds(300));
  EXPECT_TRUE(std::holds_alternative<model::MemoryCacheBackend>(empty.cache->backend));
  EXPECT_FALSE(empty.budget->global_limit);
  EXPECT_TRUE(empty.budget->model_limits.empty());
  EXPECT_EQ(empty.budget->enforcement, model::Enforcement::Hard);
  EXPECT_FALSE(empty.rate_limit->rpm || empty.rate_limit->tpm);
  EXPECT_EQ(empty.rate_limit->window, Seconds(60));

  // Mixes the two forms: the rate limit array is read by position as rpm 60, no tpm and a window
  // of 30 seconds. The integer 10 is accepted where a floating point limit is expected.
  ClientConfig given = parsed(R"({"cache": {"max_entries": 10, "ttl_seconds": 0, "backend": "Memory",
                                            "backend_config": {"root": "/tmp"}},
                                  "budget": {"global_limit": 10, "model_limits": {"gpt-4o": 1.5}, "enforcement": "soft"},
                                  "rate_limit": [60, null, 30]})")
                           .into_client_config();
  EXPECT_EQ(given.cache->max_entries, 10u);
  EXPECT_EQ(given.cache->ttl, Seconds(0));
  // Backend names are matched by case: "Memory" is not the built-in "memory", so it becomes an
  // OpenDAL backend that keeps the name and its configuration.
  EXPECT_EQ(given.cache->backend, model::CacheBackend(model::OpenDalCacheBackend{"Memory", {{"root", "/tmp"}}}));
  EXPECT_EQ(given.budget->global_limit, std::optional<double>(10.0));
  EXPECT_EQ(given.budget->model_limits, (std::map<std::string, double>{{"gpt-4o", 1.5}}));
  EXPECT_EQ(given.budget->enforcement, model::Enforcement::Soft);
  EXPECT_EQ(given.rate_limit->rpm, std::optional<std::uint32_t>(60));
  EXPECT_FALSE(given.rate_limit->tpm);
  EXPECT_EQ(given.rate_limit->window, Seconds(30));

  // A null backend_config ends up as an empty map.
  ClientConfig other =
      parsed(R"({"cache": {"backend": "", "backend_config": null}, "budget": {"enforcement": "Soft"}})")
          .into_client_config();
  EXPECT_EQ(other.cache->backend, model::CacheBackend(model::OpenDalCacheBackend{"", {}}));
  // Enforcement is matched by case too, but an unmatched word raises no error: "Soft" falls back
  // to Hard, the stricter setting, where "soft" above gave Soft.
  EXPECT_EQ(other.budget->enforcement, model::Enforcement::Hard);
  // "memory" keeps the in-memory cache and drops its configuration.
  ClientConfig memory =
      parsed(R"({"cache": {"backend": "memory", "backend_config": {"a": "b"}}})").into_client_config();
  EXPECT_TRUE(std::holds_alternative<model::MemoryCacheBackend>(memory.cache->backend));
}

TEST(ClientFromJson, BuildsTheSameClientAsTheParameters) {
  testing::ScopedEnv env;
  // Needed before the missing-key case: a key already present in the surrounding environment would
  // let that client be built.
  env.clear_provider_vars();
  // Decoding comes first: a malformed text is reported even without a key.
  auto bad = client_from_json("{");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(llm_error_to_string(bad.error()),
            "bad request: invalid client config JSON: EOF while parsing an object at line 1 column 1");
  // An empty key is looked up like an absent one.
  auto no_key = client_from_json(R"({"api_key": ""})");
  ASSERT_FALSE(no_key.has_value());
  EXPECT_EQ(no_key.error().kind(), ErrorKind::Authentication);

  // Set only now, because the cases above depend on there being no key to find.
  env.set("OPENAI_API_KEY", "sk-env");
  // The object and the array of nulls must lead to the same client, with the key taken from the
  // environment.
  for (const char* text : {"{}", "[null,null,null,null,null,null,null,null,null,null,null,null,null,null]"}) {
    auto c = client_from_json(text);
    ASSERT_TRUE(c.has_value()) << text;
    EXPECT_EQ((*c)->provider()->name(), "openai");
    EXPECT_EQ((*c)->auth_header(), (Header{"Authorization", "Bearer sk-env"}));
  }
  // Sets several fields at once to check that they reach the finished client: the headers and
  // timeout are read back from its HTTP options. The provider entry claims the `gpt-` prefix for
  // the check at the end.
  auto hinted = client_from_json(R"({"base_url": "https://r.openai.azure.com/", "model_hint": "azure/dep",
                                     "api_key": "k", "extra_headers": {"X-Team": "a"}, "timeout_secs": 9,
                                     "providers": [{"name": "p", "base_url": "http://p", "model_prefixes": ["gpt-"]}]})");
  ASSERT_TRUE(hinted.has_value());
  EXPECT_EQ((*hinted)->provider()->name(), "azure");
  EXPECT_EQ((*hinted)->http()->options().default_headers, (HeaderList{{"X-Team", "a"}}));
  EXPECT_EQ((*hinted)->http()->options().timeout, std::chrono::seconds(9));
  // The providers section registers nothing: gpt- still goes to OpenAI.
  EXPECT_EQ((*client_from_json("{}"))->provider_for("gpt-4o")->name(), "openai");
}

}  // namespace
}  // namespace drova::client
