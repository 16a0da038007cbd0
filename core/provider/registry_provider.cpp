/*
 * Answers provider questions straight from one registry entry, so a new OpenAI-format service
 * needs data rather than a class. Optional parts of the entry that are absent fall back: no base
 * URL gives an empty view, no auth section gives Bearer, no prefixes claim no model. Returned
 * views point into the entry or the caller's model text, so they stay valid only as long as those
 * do.
 */
#include "core/provider/registry_provider.h"

#include "core/provider/model_match.h"

namespace drova::provider {

std::optional<std::string_view> ConfigDrivenProvider::api_key_env_var() const {
  if (!entry_->auth || !entry_->auth->env_var) return std::nullopt;
  return std::string_view(*entry_->auth->env_var);
}

std::string_view ConfigDrivenProvider::base_url() const {
  return entry_->base_url ? std::string_view(*entry_->base_url) : std::string_view();
}

std::optional<Header> ConfigDrivenProvider::auth_header(std::string_view key) const {
  if (entry_->auth) {
    switch (entry_->auth->auth_type) {
      case model::AuthType::ApiKey:
        return Header{"x-api-key", std::string(key)};
      case model::AuthType::None:
        return std::nullopt;
      case model::AuthType::Bearer:
      // An unrecognized auth type is sent as Bearer, just like an entry without an auth section.
      case model::AuthType::Unknown:
        break;
    }
  }
  return bearer_header(key);
}

bool ConfigDrivenProvider::matches_model(std::string_view model) const {
  return entry_->model_prefixes && any_prefix_matches(model, *entry_->model_prefixes);
}

std::string_view ConfigDrivenProvider::strip_model_prefix(std::string_view model) const {
  return strip_routing_prefix(model, entry_->name);
}

Result<void> ConfigDrivenProvider::transform_request(json::Value& body) const {
  json::Object* object = body.as_object();
  if (!entry_->param_mappings || object == nullptr) return {};
  for (const auto& [from, to] : *entry_->param_mappings) {
    if (from == to) continue;
    auto it = object->find(from);
    if (it == object->end()) continue;
    // The value is taken out before the erase destroys its member. Mappings apply in turn, so a
    // later one sees earlier renames: with a to b and then b to c, a member "a" ends up as "c".
    json::Value moved = std::move(it->second);
    object->erase(it);
    (*object)[to] = std::move(moved);
  }
  return {};
}

}  // namespace drova::provider
