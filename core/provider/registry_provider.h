// ConfigDrivenProvider: one OpenAI-format entry of the providers registry.
//
// Refers to its registry entry (which outlives every provider) without
// owning it. The key goes as a Bearer token, in "x-api-key" for API-key
// entries, or not at all for "none"; the key variable is the entry's. Claims
// the models its prefixes start; strips its routing prefix (name + '/');
// renames request members by the entry's parameter mappings. Immutable;
// thread-safe.
#pragma once

#include "core/model/provider_config.h"
#include "core/provider/provider.h"

namespace drova::provider {

class ConfigDrivenProvider final : public Provider {
 public:
  // `entry` must outlive the provider (registry entries live until the
  // process ends).
  explicit ConfigDrivenProvider(const model::ProviderConfig& entry) : entry_(&entry) {}

  std::optional<std::string_view> api_key_env_var() const override;
  std::string_view name() const override { return entry_->name; }
  std::string_view base_url() const override;
  std::optional<Header> auth_header(std::string_view key) const override;
  bool matches_model(std::string_view model) const override;
  std::string_view strip_model_prefix(std::string_view model) const override;
  Result<void> transform_request(json::Value& body) const override;

  const model::ProviderConfig& entry() const { return *entry_; }

 private:
  const model::ProviderConfig* entry_;
};

}  // namespace drova::provider
