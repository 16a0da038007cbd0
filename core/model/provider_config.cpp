/*
 * Supplies default settings, name lookups and JSON decoding for provider, authentication, cache,
 * budget and rate-limit configuration. Lookups work on a bare string and take their spellings from
 * the codec declarations, so names are not repeated here. Decoders read one value at a Reader;
 * those for authentication and provider settings let the caller pick the rule family, while the
 * others use the default of read_at.
 */
#include "core/model/provider_config.h"

#include <array>

#include "core/model/service_decode.h"

namespace drova::model {

namespace {

using AuthTypeCodec = json::Codec<AuthType>;

// Turns a string into an enumerator under class rules. On a miss the error is built from the
// string and the enum's declared names.
template <class E>
std::expected<E, json::Error> match_enum(std::string_view s) {
  E out{};
  if (json::Codec<E>::match(s, json::Family::Class, out)) return out;
  return std::unexpected(json::Error{json::msg::unknown_variant(s, json::Codec<E>::decl.names)});
}

// Returns the position of s in a declared name list, so with three names the result is 0, 1 or 2.
// Comparison is exact and case-sensitive. Reordering the declaration changes the numbers callers
// receive.
template <std::size_t N>
std::expected<std::size_t, json::Error> match_name(const std::array<std::string_view, N>& names, std::string_view s) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == s) return i;
  }
  return std::unexpected(json::Error{json::msg::unknown_variant(s, names)});
}

}  // namespace

// Sets three fields and leaves the rest at the initial values of CacheConfig. The backend is
// chosen explicitly as the in-memory one.
CacheConfig default_cache_config() {
  CacheConfig out;
  out.max_entries = 256;
  out.ttl = 300000;
  out.backend = MemoryCacheBackend{};
  return out;
}

BudgetConfig default_budget_config() { return BudgetConfig{}; }

// Only the window is set here; the other fields keep the values RateLimitConfig starts with.
RateLimitConfig default_rate_limit_config() {
  RateLimitConfig out;
  out.window = 60000;
  return out;
}

std::expected<AuthType, json::Error> match_auth_type(std::string_view s) { return match_enum<AuthType>(s); }

// Cannot report a failure, unlike match_auth_type: it matches under core rules and ignores the
// returned flag. out starts as Unknown so that it holds a defined value whatever match does.
AuthType registry_auth_type(std::string_view s) {
  AuthType out = AuthType::Unknown;
  AuthTypeCodec::match(s, json::Family::Core, out);
  return out;
}

std::string_view wire_string(AuthType type) { return AuthTypeCodec::name(type); }

std::expected<AuthType, json::Error> deserialize_auth_type(json::Reader& r, json::Family family) {
  return service_codec::read_at<AuthType>(r, family);
}

std::expected<AuthConfig, json::Error> deserialize_auth_config(json::Reader& r, json::Family family) {
  return service_codec::read_at<AuthConfig>(r, family);
}

std::expected<ProviderConfig, json::Error> deserialize_provider_config(json::Reader& r, json::Family family) {
  return service_codec::read_at<ProviderConfig>(r, family);
}

std::expected<std::size_t, json::Error> match_auth_header_format_variant(std::string_view s) {
  return match_name(json::Codec<AuthHeaderFormat>::decl.names, s);
}

std::expected<AuthHeaderFormat, json::Error> deserialize_auth_header_format(json::Reader& r) {
  return service_codec::read_at<AuthHeaderFormat>(r);
}

std::expected<CustomProviderConfig, json::Error> deserialize_custom_provider_config(json::Reader& r) {
  return service_codec::read_at<CustomProviderConfig>(r);
}

// Looks in the union's tags, whereas the header-format lookup above uses declared names; both
// return a position, not a decoded value.
std::expected<std::size_t, json::Error> match_cache_backend_type(std::string_view s) {
  return match_name(json::Codec<CacheBackend>::decl.tags, s);
}

std::expected<CacheBackend, json::Error> deserialize_cache_backend(json::Reader& r) {
  return service_codec::read_at<CacheBackend>(r);
}

std::expected<CacheConfig, json::Error> deserialize_cache_config(json::Reader& r) {
  return service_codec::read_at<CacheConfig>(r);
}

std::expected<Enforcement, json::Error> match_enforcement(std::string_view s) { return match_enum<Enforcement>(s); }

// Gives the declared spelling of the enumerator, the counterpart of match_enforcement.
std::string_view wire_string(Enforcement enforcement) { return json::Codec<Enforcement>::name(enforcement); }

std::expected<Enforcement, json::Error> deserialize_enforcement(json::Reader& r) {
  return service_codec::read_at<Enforcement>(r);
}

std::expected<BudgetConfig, json::Error> deserialize_budget_config(json::Reader& r) {
  return service_codec::read_at<BudgetConfig>(r);
}

std::expected<RateLimitConfig, json::Error> deserialize_rate_limit_config(json::Reader& r) {
  return service_codec::read_at<RateLimitConfig>(r);
}

json::Value serialize_auth_header_format(const AuthHeaderFormat& format) { return json::encode(format); }

json::Value serialize_cache_backend(const CacheBackend& backend) { return json::encode(backend); }

}  // namespace drova::model
