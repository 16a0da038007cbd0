// CustomProvider: a provider the caller registered at run time.
//
// Holds its own copy of the registration (name, base URL, prefixes, key
// form), so a later change to the registry does not touch a provider already
// built. OpenAI format throughout; the key never comes from the environment.
// Immutable; thread-safe.
#pragma once

#include "core/model/provider_config.h"
#include "core/provider/provider.h"

namespace drova::provider {

class CustomProvider final : public Provider {
 public:
  explicit CustomProvider(model::CustomProviderConfig config) : config_(std::move(config)) {}

  std::string_view name() const override { return config_.name; }
  std::string_view base_url() const override { return config_.base_url; }
  std::optional<Header> auth_header(std::string_view key) const override;
  bool matches_model(std::string_view model) const override;
  std::string_view strip_model_prefix(std::string_view model) const override;

  const model::CustomProviderConfig& config() const { return config_; }

 private:
  model::CustomProviderConfig config_;
};

}  // namespace drova::provider
