#include "core/model/provider_config.h"

#include "core/model/service_decode.h"

namespace drova::model {

namespace {

using AuthTypeCodec = json::Codec<AuthType>;

template <class E>
std::expected<E, json::Error> match_enum(std::string_view s) {
  E out{};
  if (json::Codec<E>::match(s, json::Family::Class, out)) return out;
  return std::unexpected(json::Error{json::msg::unknown_variant(s, json::Codec<E>::decl.names)});
}

template <std::size_t N>
std::expected<std::size_t, json::Error> match_name(const std::array<std::string_view, N>& names, std::string_view s) {
  int i = json::detail::find_name(names, s);
  if (i < 0) return std::unexpected(json::Error{json::msg::unknown_variant(s, names)});
  return static_cast<std::size_t>(i);
}

// The registry's reading of an auth type: a string, or the one-member object
// whose value is null, naming any text.
template <class S>
bool registry_auth_type_tree(S& in, AuthType& out) {
  auto match = [&](std::string_view s, int&) {
    out = registry_auth_type(s);
    return true;
  };
  auto body = [](int, S& v) { return json::detail::unit_tree(v); };
  return json::detail::variant_tree(in, AuthTypeCodec::decl.names, match, body, [](int) { return true; });
}

}  // namespace

bool AuthTypeField::read(json::TextIn& in, AuthType& out) {
  if (in.ctx.family == json::Family::Class) return AuthTypeCodec::read(in, out);
  auto match = [&](std::string_view s, int&) {
    out = registry_auth_type(s);
    return true;
  };
  auto body = [](int, json::TextIn& t) { return json::detail::unit_text(t); };
  return json::detail::variant_text(in, AuthTypeCodec::decl.names, match, body, [](int) { return true; });
}
bool AuthTypeField::read(json::BufIn& in, AuthType& out) {
  if (in.ctx.family == json::Family::Class) return AuthTypeCodec::read(in, out);
  return registry_auth_type_tree(in, out);
}
bool AuthTypeField::read(json::ValIn& in, AuthType& out) {
  if (in.ctx.family == json::Family::Class) return AuthTypeCodec::read(in, out);
  return registry_auth_type_tree(in, out);
}
void AuthTypeField::write(const AuthType& v, json::Value& out) { AuthTypeCodec::write(v, out); }

CacheConfig default_cache_config() {
  CacheConfig out;
  out.max_entries = 256;
  out.ttl = 300000;
  out.backend = MemoryCacheBackend{};
  return out;
}

BudgetConfig default_budget_config() { return BudgetConfig{}; }

RateLimitConfig default_rate_limit_config() {
  RateLimitConfig out;
  out.window = 60000;
  return out;
}

std::expected<AuthType, json::Error> match_auth_type(std::string_view s) { return match_enum<AuthType>(s); }

AuthType registry_auth_type(std::string_view s) {
  if (s == "bearer") return AuthType::Bearer;
  if (s == "api-key" || s == "x-api-key" || s == "header") return AuthType::ApiKey;
  if (s == "none") return AuthType::None;
  return AuthType::Unknown;
}

std::string_view wire_string(AuthType type) { return AuthTypeCodec::name(type); }

std::expected<AuthType, json::Error> deserialize_auth_type(json::Reader& r, json::Family family) {
  AuthType out{};
  json::TextIn in{r, json::Ctx{family}};
  if (!AuthTypeField::read(in, out)) return std::unexpected(r.take_error());
  return out;
}

std::expected<AuthConfig, json::Error> deserialize_auth_config(json::Reader& r, json::Family family) {
  return detail::read_at<AuthConfig>(r, family);
}

std::expected<ProviderConfig, json::Error> deserialize_provider_config(json::Reader& r, json::Family family) {
  return detail::read_at<ProviderConfig>(r, family);
}

std::expected<std::size_t, json::Error> match_auth_header_format_variant(std::string_view s) {
  return match_name(json::Codec<AuthHeaderFormat>::decl.names, s);
}

std::expected<AuthHeaderFormat, json::Error> deserialize_auth_header_format(json::Reader& r) {
  return detail::read_at<AuthHeaderFormat>(r);
}

std::expected<CustomProviderConfig, json::Error> deserialize_custom_provider_config(json::Reader& r) {
  return detail::read_at<CustomProviderConfig>(r);
}

std::expected<std::size_t, json::Error> match_cache_backend_type(std::string_view s) {
  return match_name(json::Codec<CacheBackend>::decl.tags, s);
}

std::expected<CacheBackend, json::Error> deserialize_cache_backend(json::Reader& r) {
  return detail::read_at<CacheBackend>(r);
}

std::expected<CacheConfig, json::Error> deserialize_cache_config(json::Reader& r) {
  return detail::read_at<CacheConfig>(r);
}

std::expected<Enforcement, json::Error> match_enforcement(std::string_view s) { return match_enum<Enforcement>(s); }

std::string_view wire_string(Enforcement enforcement) { return json::Codec<Enforcement>::name(enforcement); }

std::expected<Enforcement, json::Error> deserialize_enforcement(json::Reader& r) {
  return detail::read_at<Enforcement>(r);
}

std::expected<BudgetConfig, json::Error> deserialize_budget_config(json::Reader& r) {
  return detail::read_at<BudgetConfig>(r);
}

std::expected<RateLimitConfig, json::Error> deserialize_rate_limit_config(json::Reader& r) {
  return detail::read_at<RateLimitConfig>(r);
}

json::Value serialize_auth_header_format(const AuthHeaderFormat& format) { return json::encode(format); }

json::Value serialize_cache_backend(const CacheBackend& backend) { return json::encode(backend); }

}  // namespace drova::model
