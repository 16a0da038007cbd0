/*
 * Answers questions about the key variable, model matching and prefix stripping from the values
 * given at construction.
 */
#include "core/provider/compatible.h"

#include "core/provider/model_match.h"

namespace drova::provider {

std::optional<std::string_view> OpenAiCompatibleProvider::api_key_env_var() const {
  if (!api_key_env_var_) return std::nullopt;
  // The view points into this provider's own string, so it must not outlive the provider.
  return std::string_view(*api_key_env_var_);
}

bool OpenAiCompatibleProvider::matches_model(std::string_view model) const {
  return any_prefix_matches(model, model_prefixes_);
}

std::string_view OpenAiCompatibleProvider::strip_model_prefix(std::string_view model) const {
  return strip_routing_prefix(model, name_);
}

}  // namespace drova::provider
