// The Python classes of the provider registry and the client configuration:
// AuthType, AuthConfig, ProviderConfig, AuthHeaderFormat, CustomProviderConfig,
// Enforcement and CacheBackend.
//
// Each class holds the value of the same name in drova::model; objects are
// immutable (the enumerations have one shared object per variant) and may be
// read from any Python thread. Everything here needs the interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/pyapi/classes.h"
#include "core/model/provider_config.h"

namespace drova::pyapi {

// Fixed set of variants without a payload, so the class needs a table of names and neither fields
// nor JSON functions of its own.
template <>
struct PyClass<model::AuthType> : Enum<model::AuthType> {
  static constexpr const char* name = "AuthType";
  // Each row pairs the upper-case variant name with its text. The two can differ by more than
  // case: `API_KEY` goes with "api-key", with a hyphen, so one cannot be derived from the other by
  // lowering the letters. Rows hold no enumerator value; keep them in step with the core
  // enumeration by hand.
  static constexpr EnumVariant variants[] = {
      {"BEARER", "bearer"}, {"API_KEY", "api-key"}, {"NONE", "none"}, {"UNKNOWN", "unknown"}};
};

template <>
struct PyClass<model::Enforcement> : Enum<model::Enforcement> {
  static constexpr const char* name = "Enforcement";
  // The texts are capitalised here, "Hard" and "Soft", unlike the lower-case ones of AuthType.
  static constexpr EnumVariant variants[] = {{"HARD", "Hard"}, {"SOFT", "Soft"}};
};

// Header format of a custom provider. It is a separate type from AuthType: this one is a union
// with three alternatives, that one an enumeration with four variants including `UNKNOWN`, so the
// two are not interchangeable.
template <>
struct PyClass<model::AuthHeaderFormat> : Union<model::AuthHeaderFormat> {
  static constexpr const char* name = "AuthHeaderFormat";
  static constexpr auto decode = [](std::string_view text) {
    return json::decode_text<model::AuthHeaderFormat>(text);
  };
  static constexpr auto encode = &model::serialize_auth_header_format;
  // The numbers follow the order of alternatives in the core type: 0 is `bearer`, 1 `api_key`, 2
  // `none`. Inserting an alternative before the last one shifts the numbers after it.
  static constexpr auto getters = std::tuple{untagged<0>("bearer"), untagged<1>("api_key"), untagged<2>("none")};
};

template <>
struct PyClass<model::CacheBackend> : Union<model::CacheBackend> {
  static constexpr const char* name = "CacheBackend";
  static constexpr auto decode = [](std::string_view text) { return json::decode_text<model::CacheBackend>(text); };
  static constexpr auto encode = &model::serialize_cache_backend;
  // Here the alternative is found by its tag, so a getter takes a name and no position. The short
  // form with one string serves both backends, as opposed to the three-string form that
  // OcrDocument uses for differing names.
  static constexpr auto getters = std::tuple{tag("type"), json_tagged("memory"), json_tagged("open_dal")};
};

template <>
struct PyClass<model::AuthConfig> : Record<model::AuthConfig> {
  using R = model::AuthConfig;
  static constexpr const char* name = "AuthConfig";
  // The scheme has two names: "type" is the listed one, and `read_as` adds `auth_type`, the name
  // of the C++ member. Renaming either string changes what users of the class see.
  static constexpr auto fields = std::tuple{
      field(&R::auth_type, "type", "Auth scheme classification.").required().read_as("auth_type"),
      field(&R::env_var, "env_var",
            "Name of the environment variable that holds the API key (e.g. `\"OPENAI_API_KEY\"`).\n"
            "Holds the variable name, never the secret value."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

template <>
struct PyClass<model::ProviderConfig> : Record<model::ProviderConfig> {
  using R = model::ProviderConfig;
  static constexpr const char* name = "ProviderConfig";
  // `&R::name` is the provider's own name in the record and is unrelated to the static `name`
  // above, which is the Python class name. Apart from that identifier the fields are optional, so
  // a registry entry may omit its URL, its authentication or its mappings.
  static constexpr auto fields = std::tuple{
      field(&R::name, "name", "Provider identifier (matches the entry key in providers.json).").required(),
      field(&R::display_name, "display_name", "Human-readable provider name shown in UIs."),
      field(&R::base_url, "base_url", "Base URL used as the default for this provider's HTTP client."),
      field(&R::auth, "auth", "Authentication scheme metadata (auth type + env var holding the key)."),
      field(&R::endpoints, "endpoints", "Supported endpoint kinds (e.g. `chat`, `embeddings`)."),
      field(&R::model_prefixes, "model_prefixes",
            "Model-name prefixes claimed by this provider (e.g. `[\"gpt-\", \"o1-\"]`)."),
      field(&R::param_mappings, "param_mappings",
            "Parameter key renaming for this provider.\n\n"
            "Each entry maps an OpenAI-spec field name (e.g. `\"max_completion_tokens\"`)\n"
            "to the name this provider expects (e.g. `\"max_tokens\"`).  Applied\n"
            "automatically by [`ConfigDrivenProvider::transform_request`]."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

// Provider supplied by the user instead of the registry. In contrast to ProviderConfig, its four
// fields are required: the address, the header format and the routing prefixes have to come from
// the caller.
template <>
struct PyClass<model::CustomProviderConfig> : Record<model::CustomProviderConfig> {
  using R = model::CustomProviderConfig;
  static constexpr const char* name = "CustomProviderConfig";
  // `auth_header` holds an AuthHeaderFormat value, not the AuthConfig that ProviderConfig uses, so
  // no environment variable name is carried here.
  static constexpr auto fields = std::tuple{
      field(&R::name, "name", "Unique name for this provider (e.g., \"my-provider\").").required(),
      field(&R::base_url, "base_url", "Base URL for the provider's API (e.g., \"https://api.my-provider.example/v1\").")
          .required(),
      field(&R::auth_header, "auth_header", "Authentication header format.").required(),
      field(&R::model_prefixes, "model_prefixes", "Model name prefixes that route to this provider (e.g., [\"my-\"]).")
          .required(),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
};

}  // namespace drova::pyapi
