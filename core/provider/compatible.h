// OpenAiCompatibleProvider: any server speaking the OpenAI format at a base
// URL the caller gives (the "custom" provider of a client built with one).
//
// Keeps every default of the interface; Bearer key; claims only models that
// start with one of its prefixes (none, as clients build it) and strips its
// own routing prefix (name + '/'). Immutable; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/provider/provider.h"

namespace drova::provider {

class OpenAiCompatibleProvider final : public Provider {
 public:
  OpenAiCompatibleProvider(std::string name, std::string base_url, std::vector<std::string> model_prefixes = {},
                           std::optional<std::string> api_key_env_var = std::nullopt)
      : name_(std::move(name)),
        base_url_(std::move(base_url)),
        model_prefixes_(std::move(model_prefixes)),
        api_key_env_var_(std::move(api_key_env_var)) {}

  std::optional<std::string_view> api_key_env_var() const override;
  std::string_view name() const override { return name_; }
  std::string_view base_url() const override { return base_url_; }
  std::optional<Header> auth_header(std::string_view key) const override { return bearer_header(key); }
  bool matches_model(std::string_view model) const override;
  std::string_view strip_model_prefix(std::string_view model) const override;

 private:
  std::string name_;
  std::string base_url_;
  std::vector<std::string> model_prefixes_;
  std::optional<std::string> api_key_env_var_;
};

}  // namespace drova::provider
