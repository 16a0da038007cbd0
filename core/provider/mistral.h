// MistralProvider: the public Mistral API in the OpenAI chat format.
//
// Bearer key (never read from the environment), the Mistral model families,
// and one request rewrite: tool_choice "required" becomes "any", and the
// members Mistral refuses (parallel_tool_calls, logit_bias, presence_penalty,
// frequency_penalty) are removed. Immutable; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "core/provider/provider.h"

namespace drova::provider {

inline constexpr std::string_view kMistralBaseUrl = "https://api.mistral.ai/v1";

class MistralProvider final : public Provider {
 public:
  MistralProvider() = default;
  // Serves the Mistral API at another address (a gateway, or a test server).
  explicit MistralProvider(std::string base_url) : base_url_(std::move(base_url)) {}

  std::string_view name() const override { return "mistral"; }
  std::string_view base_url() const override { return base_url_; }
  std::optional<Header> auth_header(std::string_view key) const override { return bearer_header(key); }
  bool matches_model(std::string_view model) const override;
  std::string_view strip_model_prefix(std::string_view model) const override;
  Result<void> transform_request(json::Value& body) const override;

 private:
  std::string base_url_{kMistralBaseUrl};
};

ProviderPtr mistral_provider();

}  // namespace drova::provider
