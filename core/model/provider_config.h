// Provider and configuration records: registry entries (`ProviderConfig` with
// `AuthConfig` and `AuthType`), providers registered at run time
// (`CustomProviderConfig` with `AuthHeaderFormat`), and the cache, budget and
// rate-limit settings (`CacheConfig` with `CacheBackend`, `BudgetConfig` with
// `Enforcement`, `RateLimitConfig`).
//
// All are read from JSON text. The class family serves the Python classes;
// the core family is the registry loader's reading of the embedded providers
// file, which differs only in `AuthType`: there every string is accepted
// ("x-api-key" and "header" mean an API-key header, unknown strings UNKNOWN).
// Every record ignores unknown keys and needs every element in its array form.
// Maps are std::map (their order carries no meaning). Plain values; the
// functions keep no state and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/record.h"

namespace drova::model {

// How a registry provider authenticates; the values are the Python ints.
enum class AuthType : std::uint8_t { Bearer = 0, ApiKey = 1, None = 2, Unknown = 3 };

// The class family accepts the four wire strings only; the registry's (core)
// family also takes "x-api-key" and "header" for an API-key header and maps
// every other string to Unknown, so no string fails there.
constexpr auto json_enum(const AuthType*) {
  return json::enumeration<AuthType>({{AuthType::Bearer, "bearer"},
                                      {AuthType::ApiKey, "api-key"},
                                      {AuthType::None, "none"},
                                      {AuthType::Unknown, "unknown"}})
      .core_aliases({{AuthType::ApiKey, "x-api-key"}, {AuthType::ApiKey, "header"}})
      .core_catch_all(AuthType::Unknown);
}

struct AuthConfig {
  AuthType auth_type = AuthType::Bearer;
  std::optional<std::string> env_var;  // the variable's name, never a key
  bool operator==(const AuthConfig&) const = default;
};
constexpr auto json_record(const AuthConfig*) {
  return json::record<AuthConfig>("AuthConfig", json::field(&AuthConfig::auth_type, "type"),
                                  json::field(&AuthConfig::env_var, "env_var"));
}

// One entry of the providers registry.
struct ProviderConfig {
  std::string name;
  std::optional<std::string> display_name;
  std::optional<std::string> base_url;
  std::optional<AuthConfig> auth;
  std::optional<std::vector<std::string>> endpoints;
  std::optional<std::vector<std::string>> model_prefixes;
  // Request key to the provider's key.
  std::optional<std::map<std::string, std::string>> param_mappings;
  bool operator==(const ProviderConfig&) const = default;
};
constexpr auto json_record(const ProviderConfig*) {
  return json::record<ProviderConfig>(
      "ProviderConfig", json::field(&ProviderConfig::name, "name"),
      json::field(&ProviderConfig::display_name, "display_name"), json::field(&ProviderConfig::base_url, "base_url"),
      json::field(&ProviderConfig::auth, "auth"), json::field(&ProviderConfig::endpoints, "endpoints"),
      json::field(&ProviderConfig::model_prefixes, "model_prefixes"),
      json::field(&ProviderConfig::param_mappings, "param_mappings"));
}

// How a custom provider sends its key: "Bearer", {"ApiKey": header name} or
// "None". The std::string alternative is the header name of ApiKey.
struct BearerAuthHeader {
  bool operator==(const BearerAuthHeader&) const = default;
};
struct NoAuthHeader {
  bool operator==(const NoAuthHeader&) const = default;
};
struct AuthHeaderFormat : std::variant<BearerAuthHeader, std::string, NoAuthHeader> {
  using variant::variant;
  static AuthHeaderFormat api_key(std::string header) { return AuthHeaderFormat(std::move(header)); }
  bool is_bearer() const { return index() == 0; }
  bool is_none() const { return index() == 2; }
  // The header name of ApiKey; null for the other variants.
  const std::string* api_key_header() const { return std::get_if<std::string>(this); }
};
constexpr auto json_union(const AuthHeaderFormat*) {
  return json::external<AuthHeaderFormat>({"Bearer", "ApiKey", "None"});
}

struct CustomProviderConfig {
  std::string name;
  std::string base_url;
  AuthHeaderFormat auth_header;
  std::vector<std::string> model_prefixes;
  bool operator==(const CustomProviderConfig&) const = default;
};
constexpr auto json_record(const CustomProviderConfig*) {
  return json::record<CustomProviderConfig>("CustomProviderConfig", json::field(&CustomProviderConfig::name, "name"),
                                            json::field(&CustomProviderConfig::base_url, "base_url"),
                                            json::field(&CustomProviderConfig::auth_header, "auth_header"),
                                            json::field(&CustomProviderConfig::model_prefixes, "model_prefixes"));
}

// Where a response cache keeps its entries: {"type": "memory"}, or
// {"type": "open_dal", "scheme": ..., "config": {...}}.
struct MemoryCacheBackend {
  bool operator==(const MemoryCacheBackend&) const = default;
};
struct OpenDalCacheBackend {
  std::string scheme;
  std::map<std::string, std::string> config;
  bool operator==(const OpenDalCacheBackend&) const = default;
};
constexpr auto json_record(const OpenDalCacheBackend*) {
  return json::record<OpenDalCacheBackend>("CacheBackend::OpenDal",
                                           json::field(&OpenDalCacheBackend::scheme, "scheme"),
                                           json::field(&OpenDalCacheBackend::config, "config"))
      .variant();
}
struct CacheBackend : std::variant<MemoryCacheBackend, OpenDalCacheBackend> {
  using variant::variant;
};
constexpr auto json_union(const CacheBackend*) {
  return json::tagged<CacheBackend>("CacheBackend", "type", {"memory", "open_dal"});
}

// Settings records. Member initialisers are the Python constructors' values
// for omitted arguments; the decoders do not use them (required keys stay
// required), and the default_*() functions give the presets.
struct CacheConfig {
  std::uint64_t max_entries = 256;
  std::optional<std::uint64_t> ttl;  // milliseconds
  CacheBackend backend;
  bool operator==(const CacheConfig&) const = default;
};
constexpr auto json_record(const CacheConfig*) {
  return json::record<CacheConfig>("CacheConfig", json::field(&CacheConfig::max_entries, "max_entries"),
                                   json::field(&CacheConfig::ttl, "ttl"),
                                   json::field(&CacheConfig::backend, "backend"));
}

enum class Enforcement : std::uint8_t { Hard = 0, Soft = 1 };
constexpr auto json_enum(const Enforcement*) {
  return json::enumeration<Enforcement>({{Enforcement::Hard, "Hard"}, {Enforcement::Soft, "Soft"}});
}

// Spending limits in US dollars.
struct BudgetConfig {
  std::optional<double> global_limit;
  std::map<std::string, double> model_limits;
  Enforcement enforcement = Enforcement::Hard;
  bool operator==(const BudgetConfig&) const = default;
};
constexpr auto json_record(const BudgetConfig*) {
  return json::record<BudgetConfig>("BudgetConfig", json::field(&BudgetConfig::global_limit, "global_limit"),
                                    json::field(&BudgetConfig::model_limits, "model_limits"),
                                    json::field(&BudgetConfig::enforcement, "enforcement"));
}

// Limits per fixed window.
struct RateLimitConfig {
  std::optional<std::uint32_t> rpm;
  std::optional<std::uint64_t> tpm;
  std::optional<std::uint64_t> window;  // milliseconds
  bool operator==(const RateLimitConfig&) const = default;
};
constexpr auto json_record(const RateLimitConfig*) {
  return json::record<RateLimitConfig>("RateLimitConfig", json::field(&RateLimitConfig::rpm, "rpm"),
                                       json::field(&RateLimitConfig::tpm, "tpm"),
                                       json::field(&RateLimitConfig::window, "window"));
}

// 256 entries, five minutes, in memory.
CacheConfig default_cache_config();
// No global limit, no model limits, Hard.
BudgetConfig default_budget_config();
// A 60-second window, no request or token limit.
RateLimitConfig default_rate_limit_config();

// --- Decoders ----------------------------------------------------------------
// Each reads one value at the reader (the caller checks what follows) and
// reports failures with the reader's position. `family` Core is the
// registry's reading.

// "bearer", "api-key", "none", "unknown"; another string fails with the
// unknown-variant text.
std::expected<AuthType, json::Error> match_auth_type(std::string_view s);
// The registry's reading of an auth type string (never fails).
AuthType registry_auth_type(std::string_view s);
std::string_view wire_string(AuthType type);

std::expected<AuthType, json::Error> deserialize_auth_type(json::Reader& r,
                                                           json::Family family = json::Family::Class);
std::expected<AuthConfig, json::Error> deserialize_auth_config(json::Reader& r,
                                                               json::Family family = json::Family::Class);
std::expected<ProviderConfig, json::Error> deserialize_provider_config(json::Reader& r,
                                                                       json::Family family = json::Family::Class);

// "Bearer", "ApiKey", "None" give the variant's index; another string fails
// with the unknown-variant text.
std::expected<std::size_t, json::Error> match_auth_header_format_variant(std::string_view s);
std::expected<AuthHeaderFormat, json::Error> deserialize_auth_header_format(json::Reader& r);
std::expected<CustomProviderConfig, json::Error> deserialize_custom_provider_config(json::Reader& r);

// "memory", "open_dal" give the variant's index; another string fails with
// the unknown-variant text.
std::expected<std::size_t, json::Error> match_cache_backend_type(std::string_view s);
std::expected<CacheBackend, json::Error> deserialize_cache_backend(json::Reader& r);
std::expected<CacheConfig, json::Error> deserialize_cache_config(json::Reader& r);

// "Hard", "Soft" (compared exactly).
std::expected<Enforcement, json::Error> match_enforcement(std::string_view s);
std::string_view wire_string(Enforcement enforcement);
std::expected<Enforcement, json::Error> deserialize_enforcement(json::Reader& r);
std::expected<BudgetConfig, json::Error> deserialize_budget_config(json::Reader& r);

std::expected<RateLimitConfig, json::Error> deserialize_rate_limit_config(json::Reader& r);

// --- Encoders ------------------------------------------------------------------

// "Bearer", "None", or {"ApiKey": header name}.
json::Value serialize_auth_header_format(const AuthHeaderFormat& format);
// {"type": "memory"}, or {"config": {...}, "scheme": ..., "type": "open_dal"}.
json::Value serialize_cache_backend(const CacheBackend& backend);

}  // namespace drova::model
