/*
 * Pins how provider settings are read from JSON text and written back, then runs the same decoders
 * over the registry embedded in the program. Two families of reading are compared: the class
 * family accepts only the exact authentication names, and the core family, used for the registry,
 * maps every string to some authentication type. Both work on text here, so both report positions
 * and refuse short arrays. Union types for headers and cache backends, settings with required
 * keys, and the presets are covered on the way. The registry test ties these together by requiring
 * both families to give equal results for the embedded data.
 */
#include "core/model/provider_config.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/core/model/service_roads.h"

// The array is declared without a bound, so its length can come only from the separate size
// symbol. C linkage keeps both names unmangled so that they match the definitions.
extern "C" const unsigned char drova_embedded_providers_json[];
extern "C" const unsigned long long drova_embedded_providers_json_size;

namespace drova::model {

// The embedded registry file as the registry loader reads it.
struct RegistryFile {
  // Names only. The registry test requires each of them to appear as the name of an entry in
  // providers too.
  std::vector<std::string> complex_providers;
  std::vector<ProviderConfig> providers;
  // Memberwise equality lets the registry test compare the results of the two families in a single
  // step.
  bool operator==(const RegistryFile&) const = default;
};
// The pointer is unnamed and never read; its type alone ties this description to RegistryFile. The
// strings are the JSON keys.
constexpr auto json_record(const RegistryFile*) {
  return json::record<RegistryFile>("RegistryFile", json::field(&RegistryFile::complex_providers, "complex_providers"),
                                    json::field(&RegistryFile::providers, "providers"));
}

namespace {

using testing::class_road;

// Leaving out the family argument selects the strict class reading; the next decoder asks for the
// core reading explicitly. Both take a reader, so any difference in a table row comes from the
// family and not from the input form.
const auto kClassProvider = [](json::Reader& r) { return deserialize_provider_config(r); };
const auto kRegistryProvider = [](json::Reader& r) { return deserialize_provider_config(r, json::Family::Core); };

// One input with the outcome expected from each family, either re-encoded JSON or an error
// message. Most rows expect the same from both; the rows that differ mark where the families part.
struct TwoFamilies {
  std::string input;
  std::string class_result;
  std::string registry_result;  // the registry loader's reading of the same text
};

TEST(ProviderConfig, OptionalFieldsUnknownKeysAndMaps) {
  // Repeated keys are treated by kind: in the param_mappings map the later value wins, giving c,
  // but a repeated record field is an error, even when both values are null. Null optional fields
  // disappear on encoding, while an empty endpoints list is kept. The array form needs all seven
  // elements, so six are refused although the missing one is optional.
  for (const auto& c : std::vector<TwoFamilies>{
           {R"({"name":"p"})", R"({"name":"p"})", R"({"name":"p"})"},
           {R"({"name":"p","model_count":12,"param_mappings":null,"auth":null})", R"({"name":"p"})", R"({"name":"p"})"},
           {R"({"name":"p","param_mappings":{"k":"b","k":"c"},"endpoints":[],"model_prefixes":["gpt-","o1-"]})",
            R"({"endpoints":[],"model_prefixes":["gpt-","o1-"],"name":"p","param_mappings":{"k":"c"}})",
            R"({"endpoints":[],"model_prefixes":["gpt-","o1-"],"name":"p","param_mappings":{"k":"c"}})"},
           {R"({"name":"p","name":"q"})", "duplicate field `name` at line 1 column 18",
            "duplicate field `name` at line 1 column 18"},
           {R"({"name":"p","auth":null,"auth":null})", "duplicate field `auth` at line 1 column 30",
            "duplicate field `auth` at line 1 column 30"},
           {"{}", "missing field `name` at line 1 column 2", "missing field `name` at line 1 column 2"},
           {R"({"name":"p","endpoints":"chat"})", "invalid type: string \"chat\", expected a sequence at line 1 column 30",
            "invalid type: string \"chat\", expected a sequence at line 1 column 30"},
           {R"({"name":"p","param_mappings":{"k":1}})", "invalid type: integer `1`, expected a string at line 1 column 35",
            "invalid type: integer `1`, expected a string at line 1 column 35"},
           {R"(["p",null,null,null,null,null,null])", R"({"name":"p"})", R"({"name":"p"})"},
           {R"(["p",null,null,null,null,null])",
            "invalid length 6, expected struct ProviderConfig with 7 elements at line 1 column 30",
            "invalid length 6, expected struct ProviderConfig with 7 elements at line 1 column 30"},
           {R"("p")", "invalid type: string \"p\", expected struct ProviderConfig at line 1 column 3",
            "invalid type: string \"p\", expected struct ProviderConfig at line 1 column 3"},
           {R"({"name":"p"} x)", "trailing characters at line 1 column 14", "trailing characters at line 1 column 14"},
       }) {
    EXPECT_EQ(class_road(c.input, kClassProvider), c.class_result) << c.input;
    EXPECT_EQ(class_road(c.input, kRegistryProvider), c.registry_result) << c.input;
  }
}

TEST(AuthConfig, ClassDecoderIsStrictRegistryDecoderMapsEveryString) {
  const std::string variants = ", expected one of `bearer`, `api-key`, `none`, `unknown`";
  // The core family turns x-api-key and header into api-key, and other unrecognized strings, such
  // as Bearer with a capital, into unknown. Its leniency covers names only: a number as the type,
  // a missing or repeated type, a payload other than null and a short array fail in both families.
  // A type may also be written as an object with the name as its key and null as its value.
  for (const auto& c : std::vector<TwoFamilies>{
           {R"({"type":"api-key"})", R"({"type":"api-key"})", R"({"type":"api-key"})"},
           {R"({"type":"unknown","env_var":"K"})", R"({"env_var":"K","type":"unknown"})",
            R"({"env_var":"K","type":"unknown"})"},
           {R"({"type":"x-api-key"})", "unknown variant `x-api-key`" + variants + " at line 1 column 19",
            R"({"type":"api-key"})"},
           {R"({"type":"header"})", "unknown variant `header`" + variants + " at line 1 column 16", R"({"type":"api-key"})"},
           {R"({"type":"Bearer"})", "unknown variant `Bearer`" + variants + " at line 1 column 16", R"({"type":"unknown"})"},
           {R"({"type":{"none":null},"extra":[1]})", R"({"type":"none"})", R"({"type":"none"})"},
           {R"({"type":{"oauth":null}})", "unknown variant `oauth`" + variants + " at line 1 column 16",
            R"({"type":"unknown"})"},
           {R"({"type":{"bearer":1}})", "invalid type: integer `1`, expected unit at line 1 column 19",
            "invalid type: integer `1`, expected unit at line 1 column 19"},
           {R"({"type":5})", "expected value at line 1 column 9", "expected value at line 1 column 9"},
           {R"({"env_var":"OPENAI_API_KEY"})", "missing field `type` at line 1 column 28",
            "missing field `type` at line 1 column 28"},
           {R"({"type":"none","type":"none"})", "duplicate field `type` at line 1 column 21",
            "duplicate field `type` at line 1 column 21"},
           {R"(["bearer","K"])", R"({"env_var":"K","type":"bearer"})", R"({"env_var":"K","type":"bearer"})"},
           {R"(["bearer"])", "invalid length 1, expected struct AuthConfig with 2 elements at line 1 column 10",
            "invalid length 1, expected struct AuthConfig with 2 elements at line 1 column 10"},
       }) {
    EXPECT_EQ(class_road(c.input, [](json::Reader& r) { return deserialize_auth_config(r); }), c.class_result)
        << c.input;
    EXPECT_EQ(class_road(c.input, [](json::Reader& r) { return deserialize_auth_config(r, json::Family::Core); }),
              c.registry_result)
        << c.input;
  }
  // The same readings inside a registry entry.
  EXPECT_EQ(class_road(R"({"name":"p","auth":{"type":"x-api-key","env_var":"K"}})", kRegistryProvider),
            R"({"auth":{"env_var":"K","type":"api-key"},"name":"p"})");
  EXPECT_EQ(class_road(R"({"name":"p","auth":{"type":"x-api-key"}})", kClassProvider),
            "unknown variant `x-api-key`" + variants + " at line 1 column 38");

  EXPECT_EQ(match_auth_type("none"), AuthType::None);
  // The matcher sees just a string and no reader, so its message has no line or column. Matching
  // is case-sensitive.
  EXPECT_EQ(match_auth_type("API-KEY").error().message, "unknown variant `API-KEY`" + variants);
  EXPECT_EQ(registry_auth_type(""), AuthType::Unknown);
  EXPECT_EQ(wire_string(AuthType::ApiKey), "api-key");
  json::Reader r(R"("bearer")");
  EXPECT_EQ(deserialize_auth_type(r), AuthType::Bearer);
  // The core mapping applies to the object form as well, where the name is a key rather than a
  // string value.
  json::Reader registry(R"({"x-api-key":null})");
  EXPECT_EQ(deserialize_auth_type(registry, json::Family::Core), AuthType::ApiKey);
}

TEST(AuthHeaderFormat, ExternallyTaggedForms) {
  const auto decode = [](json::Reader& r) { return deserialize_auth_header_format(r); };
  const std::string variants = ", expected one of `Bearer`, `ApiKey`, `None`";
  struct Case {
    std::string input;
    std::string result;
  };
  // Bearer and None carry no data, so a bare string or an object with a null payload will do, and
  // both encode back to the bare string. ApiKey holds a header name and therefore needs the object
  // form. An object must have exactly one key: with two, the error falls at column 12, the end of
  // the first payload. Names are case-sensitive.
  for (const auto& c : std::vector<Case>{
           {R"("Bearer")", R"("Bearer")"},
           {R"( {"Bearer" : null} )", R"("Bearer")"},
           {R"("None")", R"("None")"},
           {R"({"None":null})", R"("None")"},
           {R"({"ApiKey":"x-api-key"})", R"({"ApiKey":"x-api-key"})"},
           {R"("ApiKey")", "invalid type: unit variant, expected newtype variant"},
           {R"("bearer")", "unknown variant `bearer`" + variants + " at line 1 column 8"},
           {R"({"ApiKey":5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
           {R"({"ApiKey":null})", "invalid type: null, expected a string at line 1 column 14"},
           {R"({"Bearer":1})", "invalid type: integer `1`, expected unit at line 1 column 11"},
           {R"({"Bearer":{}})", "invalid type: map, expected unit at line 1 column 10"},
           {R"({"None":null,"Bearer":null})", "expected value at line 1 column 12"},
           {R"({"Basic":null})", "unknown variant `Basic`" + variants + " at line 1 column 8"},
           {"{}", "expected value at line 1 column 2"},
           {"5", "expected value at line 1 column 1"},
           {"", "EOF while parsing a value at line 1 column 0"},
       }) {
    EXPECT_EQ(class_road(c.input, decode), c.result) << c.input;
  }
  // Encoding picks one form for each variant: an object when there is a header name to carry, a
  // plain string otherwise.
  EXPECT_EQ(json::to_string(serialize_auth_header_format(AuthHeaderFormat::api_key("h"))), R"({"ApiKey":"h"})");
  EXPECT_EQ(json::to_string(serialize_auth_header_format(BearerAuthHeader{})), R"("Bearer")");
  EXPECT_EQ(json::to_string(serialize_auth_header_format(NoAuthHeader{})), R"("None")");
  // The index follows the order in the error text: Bearer 0, ApiKey 1, None 2.
  EXPECT_EQ(match_auth_header_format_variant("ApiKey"), 1u);
  EXPECT_EQ(match_auth_header_format_variant("apikey").error().message, "unknown variant `apikey`" + variants);
}

TEST(CustomProviderConfig, EveryFieldRequired) {
  const auto decode = [](json::Reader& r) { return deserialize_custom_provider_config(r); };
  struct Case {
    std::string input;
    std::string result;
  };
  // All four fields are needed, and null does not stand in for an empty prefix list. The bare
  // ApiKey error, which has no position when decoded alone, is given column 49 here, the closing
  // quote of the value. A repeated name is reported as soon as its second key is read.
  for (const auto& c : std::vector<Case>{
           {R"({"name":"acme","base_url":"https://api.acme.test/v1","auth_header":{"ApiKey":"X-Key"},"model_prefixes":["acme-"],"note":{}})",
            R"({"auth_header":{"ApiKey":"X-Key"},"base_url":"https://api.acme.test/v1","model_prefixes":["acme-"],"name":"acme"})"},
           // Shape only: registration, not decoding, refuses empty names and prefixes.
           {R"(["","","None",[""]])", R"({"auth_header":"None","base_url":"","model_prefixes":[""],"name":""})"},
           {R"(["a","b","Bearer"])", "invalid length 3, expected struct CustomProviderConfig with 4 elements at line 1 column 18"},
           {R"({"name":"a","base_url":"b","auth_header":"ApiKey","model_prefixes":[]})",
            "invalid type: unit variant, expected newtype variant at line 1 column 49"},
           {R"({"name":"a","base_url":"b","auth_header":"None","model_prefixes":null})",
            "invalid type: null, expected a sequence at line 1 column 69"},
           {R"({"base_url":"b","auth_header":"None","model_prefixes":[]})", "missing field `name` at line 1 column 57"},
           {R"({"name":"a","name":"a","base_url":"b","auth_header":"None","model_prefixes":[]})",
            "duplicate field `name` at line 1 column 18"},
           {R"({"name":"a","base_url":"b","model_prefixes":[]})", "missing field `auth_header` at line 1 column 47"},
       }) {
    EXPECT_EQ(class_road(c.input, decode), c.result) << c.input;
  }
}

TEST(CacheBackend, InternallyTaggedOnType) {
  const auto decode = [](json::Reader& r) { return deserialize_cache_backend(r); };
  struct Case {
    std::string input;
    std::string result;
  };
  // The tag may come last, so the other fields are held until the variant is known. The memory
  // variant then ignores whatever else is there, even a config of 7 or extra array elements. The
  // open_dal variant wants exactly two elements after the tag, and the tag is left out of the
  // reported length. Errors in its fields have no position here, while errors about the tag itself
  // do.
  for (const auto& c : std::vector<Case>{
           {R"({"type":"memory"})", R"({"type":"memory"})"},
           {R"({"type":"memory","scheme":"s3","config":7})", R"({"type":"memory"})"},
           {R"({"config":{"b":"2","a":"1"},"scheme":"s3","type":"open_dal"})",
            R"({"config":{"a":"1","b":"2"},"scheme":"s3","type":"open_dal"})"},
           {R"({"type":"open_dal","scheme":"s3"})", "missing field `config`"},
           {R"({"type":"open_dal","scheme":"s3","config":{"a":1}})", "invalid type: integer `1`, expected a string"},
           {R"({"type":"open_dal","scheme":"s3","config":[]})", "invalid type: sequence, expected a map"},
           {R"({"type":"open_dal","scheme":"s3","scheme":"gcs","config":{}})", "duplicate field `scheme`"},
           {R"({"scheme":"s3"})", "missing field `type` at line 1 column 15"},
           {R"({"type":"memory","type":"memory"})", "duplicate field `type` at line 1 column 23"},
           {R"({"type":"Memory"})", "unknown variant `Memory`, expected `memory` or `open_dal` at line 1 column 16"},
           {R"({"type":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
           {R"("memory")", "invalid type: string \"memory\", expected internally tagged enum CacheBackend at line 1 column 8"},
           {R"(["open_dal","s3",{"k":"v"}])", R"({"config":{"k":"v"},"scheme":"s3","type":"open_dal"})"},
           {R"(["open_dal","s3"])", "invalid length 1, expected struct variant CacheBackend::OpenDal with 2 elements"},
           {R"(["open_dal","s3",{},1])", "invalid length 3, expected 2 elements in sequence"},
           {R"(["memory",1,{"x":[]}])", R"({"type":"memory"})"},
           {"[]", "missing field `type` at line 1 column 2"},
       }) {
    EXPECT_EQ(class_road(c.input, decode), c.result) << c.input;
  }
  EXPECT_EQ(json::to_string(serialize_cache_backend(MemoryCacheBackend{})), R"({"type":"memory"})");
  // The config is built with root first but encoded with bucket first, so the output does not
  // depend on the order in which entries were given.
  EXPECT_EQ(json::to_string(serialize_cache_backend(OpenDalCacheBackend{"s3", {{"root", "/"}, {"bucket", "b"}}})),
            R"({"config":{"bucket":"b","root":"/"},"scheme":"s3","type":"open_dal"})");
  EXPECT_EQ(match_cache_backend_type("open_dal"), 1u);
  EXPECT_EQ(match_cache_backend_type("opendal").error().message,
            "unknown variant `opendal`, expected `memory` or `open_dal`");
}

TEST(SettingsRecords, RequiredKeysStayRequired) {
  struct Case {
    std::string input;
    std::string result;
  };
  const auto cache = [](json::Reader& r) { return deserialize_cache_config(r); };
  // The ttl may be absent or null, but backend must be given even though a default-constructed
  // CacheConfig already has a memory backend. With several keys missing, the first declared is
  // named. The missing config inside the backend is reported at column 69, the closing brace of
  // the outer object.
  for (const auto& c : std::vector<Case>{
           {R"({"max_entries":10})", "missing field `backend` at line 1 column 18"},
           {"{}", "missing field `max_entries` at line 1 column 2"},
           {R"({"max_entries":10,"backend":{"type":"memory"}})", R"({"backend":{"type":"memory"},"max_entries":10})"},
           {R"([10,null,{"type":"memory"}])", R"({"backend":{"type":"memory"},"max_entries":10})"},
           {R"({"max_entries":1,"ttl":5,"backend":{"type":"open_dal","scheme":"s3"}})",
            "missing field `config` at line 1 column 69"},
           {R"({"max_entries":-1,"backend":{"type":"memory"}})", "invalid value: integer `-1`, expected u64 at line 1 column 17"},
           {R"({"max_entries":"10"})", "invalid type: string \"10\", expected u64 at line 1 column 19"},
       }) {
    EXPECT_EQ(class_road(c.input, cache), c.result) << c.input;
  }
  const auto budget = [](json::Reader& r) { return deserialize_budget_config(r); };
  // Limits are doubles, so 1 is written back as 1.0, and a repeated model keeps its last limit,
  // 2.5. The enforcement can be a string or an object with a null payload, and it has to match in
  // case. An absent global_limit is left out of the output.
  for (const auto& c : std::vector<Case>{
           {R"({"model_limits":{"m":1},"enforcement":"Soft"})", R"({"enforcement":"Soft","model_limits":{"m":1.0}})"},
           {R"({"model_limits":{"m":1,"m":2.5},"enforcement":{"Hard":null},"global_limit":10})",
            R"({"enforcement":"Hard","global_limit":10.0,"model_limits":{"m":2.5}})"},
           {R"({"model_limits":{},"enforcement":"soft"})",
            "unknown variant `soft`, expected `Hard` or `Soft` at line 1 column 39"},
           {"{}", "missing field `model_limits` at line 1 column 2"},
           {R"({"model_limits":{}})", "missing field `enforcement` at line 1 column 19"},
           {R"({"model_limits":[],"enforcement":"Hard"})", "invalid type: sequence, expected a map at line 1 column 16"},
           {R"({"model_limits":{"m":"1"},"enforcement":"Hard"})",
            "invalid type: string \"1\", expected f64 at line 1 column 24"},
       }) {
    EXPECT_EQ(class_road(c.input, budget), c.result) << c.input;
  }
  const auto rate = [](json::Reader& r) { return deserialize_rate_limit_config(r); };
  // All three fields are optional, so an empty object is valid, yet the array form still needs
  // three elements, null where unset. The limits sit at the type bounds: 4294967295 fits the u32
  // rpm and 4294967296 is one too many, while tpm takes the full u64 range. A window of 6e4 is
  // refused because exponent form counts as floating point.
  for (const auto& c : std::vector<Case>{
           {"{}", "{}"},
           {"[null,null,null]", "{}"},
           {R"({"rpm":4294967295,"tpm":18446744073709551615,"window":null})",
            R"({"rpm":4294967295,"tpm":18446744073709551615})"},
           {"[]", "invalid length 0, expected struct RateLimitConfig with 3 elements at line 1 column 2"},
           {"[null,null]", "invalid length 2, expected struct RateLimitConfig with 3 elements at line 1 column 11"},
           {R"({"rpm":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
           {R"({"window":6e4})", "invalid type: floating point `60000.0`, expected u64 at line 1 column 13"},
       }) {
    EXPECT_EQ(class_road(c.input, rate), c.result) << c.input;
  }
  EXPECT_EQ(match_enforcement("Soft"), Enforcement::Soft);
  EXPECT_EQ(match_enforcement("hard").error().message, "unknown variant `hard`, expected `Hard` or `Soft`");
  EXPECT_EQ(wire_string(Enforcement::Hard), "Hard");
  json::Reader r(R"({"Soft":null})");
  EXPECT_EQ(deserialize_enforcement(r), Enforcement::Soft);
}

TEST(SettingsRecords, Presets) {
  // The preset functions set a ttl and a window that plain construction leaves unset, as the last
  // two checks of this test show. Replacing one with the other would silently change the settings.
  EXPECT_EQ(json::to_string(json::encode(default_cache_config())),
            R"({"backend":{"type":"memory"},"max_entries":256,"ttl":300000})");
  EXPECT_EQ(json::to_string(json::encode(default_budget_config())), R"({"enforcement":"Hard","model_limits":{}})");
  EXPECT_EQ(json::to_string(json::encode(default_rate_limit_config())), R"({"window":60000})");
  // The omitted-argument values differ from the presets.
  EXPECT_EQ(json::to_string(json::encode(CacheConfig{})), R"({"backend":{"type":"memory"},"max_entries":256})");
  EXPECT_EQ(json::to_string(json::encode(RateLimitConfig{})), "{}");
}

TEST(ProviderRegistry, EveryEmbeddedEntryDecodesOnBothFamilies) {
  // The view is built from a pointer and an explicit length, so the embedded bytes need no
  // terminating zero.
  const std::string_view text(reinterpret_cast<const char*>(drova_embedded_providers_json),
                              static_cast<std::size_t>(drova_embedded_providers_json_size));
  auto registry = json::decode_text<RegistryFile>(text, json::Family::Core);
  ASSERT_TRUE(registry) << registry.error().to_string();
  // These counts pin the embedded data, so adding or removing a registry entry means changing them
  // along with it.
  EXPECT_EQ(registry->providers.size(), 142u);
  EXPECT_EQ(registry->complex_providers.size(), 43u);
  // The class decoder (from_json of the Python class) reads the same entries.
  auto as_class = json::decode_text<RegistryFile>(text, json::Family::Class);
  ASSERT_TRUE(as_class) << as_class.error().to_string();
  // Equality holds only while the embedded entries use exact authentication names. An entry with
  // header as its type, for instance, would load in the core family but fail the class decoding
  // just above.
  EXPECT_EQ(*as_class, *registry);

  // Collects the names for two purposes: insert reports a repeat through its second member, and
  // the finished set is used at the end to look up the complex providers.
  std::set<std::string> names;
  for (const auto& p : registry->providers) {
    EXPECT_TRUE(names.insert(p.name).second) << "repeated name " << p.name;
    // This has to stop the test on failure, because the lines below dereference auth.
    ASSERT_TRUE(p.auth) << p.name;
    EXPECT_TRUE(p.display_name) << p.name;
    // The embedded entries use just two authentication types. A bearer entry must name its
    // environment variable, and anything that is not bearer must be none, so a new type in the
    // data fails here.
    if (p.auth->auth_type == AuthType::Bearer) {
      EXPECT_TRUE(p.auth->env_var) << p.name;
    } else {
      EXPECT_EQ(p.auth->auth_type, AuthType::None) << p.name;
    }
    // Each entry re-encodes to a text that decodes to the same entry.
    auto again = json::decode_text<ProviderConfig>(json::to_string(json::encode(p)), json::Family::Core);
    // Encoding leaves out unset fields, so this also shows that an omitted key reads back as the
    // same unset field.
    ASSERT_TRUE(again) << p.name;
    EXPECT_EQ(*again, p);
  }
  const auto ai21 = std::find_if(registry->providers.begin(), registry->providers.end(),
                                 [](const ProviderConfig& p) { return p.name == "ai21"; });
  // A missing entry would leave the end iterator, which must not be dereferenced, so the test
  // stops here in that case.
  ASSERT_NE(ai21, registry->providers.end());
  EXPECT_EQ(ai21->base_url, "https://api.ai21.com/studio/v1");
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping, and the
  // commas inside would otherwise split the macro's arguments.
  EXPECT_EQ(ai21->auth, (AuthConfig{AuthType::Bearer, "AI21_API_KEY"}));
  EXPECT_EQ(ai21->param_mappings, (std::map<std::string, std::string>{{"max_completion_tokens", "max_tokens"}}));
  // Checked after the loop, since the set of names is complete only then.
  for (const auto& name : registry->complex_providers) EXPECT_TRUE(names.count(name)) << name;
}

TEST(ProviderConfigRecords, RoundTrips) {
  using testing::expect_class_round_trip;
  // With every optional field filled in, none can be lost unnoticed. The empty model_prefixes must
  // stay an empty list and not become absent.
  expect_class_round_trip<ProviderConfig>(
      R"({"name":"p","display_name":"P","base_url":"https://p.test/v1","auth":{"type":"api-key","env_var":"P_KEY"},"endpoints":["chat"],"model_prefixes":[],"param_mappings":{"a":"b"}})");
  // The array form goes in here, and the null env_var has to come through as unset.
  expect_class_round_trip<AuthConfig>(R"(["unknown",null])");
  expect_class_round_trip<CustomProviderConfig>(R"(["c","https://c.test/v1",{"ApiKey":"X-Key"},["c-"]])");
  expect_class_round_trip<CustomProviderConfig>(R"(["c","u","Bearer",[]])");
  expect_class_round_trip<CacheConfig>(
      R"({"max_entries":1,"ttl":2,"backend":{"type":"open_dal","scheme":"s3","config":{"k":"v"}}})");
  // The limits mix an integer 0 with 1e-7, so both a whole number and a small exponent value must
  // survive being written and read as doubles.
  expect_class_round_trip<BudgetConfig>(R"({"global_limit":1.25,"model_limits":{"a":0,"b":1e-7},"enforcement":"Soft"})");
  expect_class_round_trip<RateLimitConfig>(R"([1,2,3])");
}

}  // namespace
}  // namespace drova::model
