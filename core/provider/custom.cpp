/*
 * Applies the stored registration when choosing the key header and when matching or stripping
 * model names.
 */
#include "core/provider/custom.h"

#include "core/provider/model_match.h"

namespace drova::provider {

std::optional<Header> CustomProvider::auth_header(std::string_view key) const {
  // The order decides: no header at all, then the caller's own header carrying the bare key, then
  // Bearer as the fallback.
  if (config_.auth_header.is_none()) return std::nullopt;
  if (const std::string* header = config_.auth_header.api_key_header()) return Header{*header, std::string(key)};
  return bearer_header(key);
}

bool CustomProvider::matches_model(std::string_view model) const {
  return any_prefix_matches(model, config_.model_prefixes);
}

std::string_view CustomProvider::strip_model_prefix(std::string_view model) const {
  return strip_routing_prefix(model, config_.name);
}

}  // namespace drova::provider
