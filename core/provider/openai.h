// The public OpenAI API, and the OpenAI model families.
//
// OpenAiProvider keeps every default of the interface (paths, URL form,
// stream parsing) and authenticates with a Bearer key from OPENAI_API_KEY
// when none is given. It has no state but its base URL, which is the public
// API unless a test points it elsewhere. Immutable; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "core/provider/provider.h"

namespace drova::provider {

inline constexpr std::string_view kOpenAiBaseUrl = "https://api.openai.com/v1";

// True for the OpenAI families: "gpt-", "o1"/"o3"/"o4" alone or followed by
// '-', "dall-e-", "tts-", "whisper-", "text-embedding-", "chatgpt-" and the
// routing prefix "openai/".
bool openai_matches_model(std::string_view model);

class OpenAiProvider final : public Provider {
 public:
  OpenAiProvider() = default;
  // Serves the OpenAI API at another address (a gateway, or a test server).
  explicit OpenAiProvider(std::string base_url) : base_url_(std::move(base_url)) {}

  std::optional<std::string_view> api_key_env_var() const override { return "OPENAI_API_KEY"; }
  std::string_view name() const override { return "openai"; }
  std::string_view base_url() const override { return base_url_; }
  std::optional<Header> auth_header(std::string_view key) const override { return bearer_header(key); }
  bool matches_model(std::string_view model) const override { return openai_matches_model(model); }
  std::string_view strip_model_prefix(std::string_view model) const override;

 private:
  std::string base_url_{kOpenAiBaseUrl};
};

// The shared stateless instance.
ProviderPtr openai_provider();

}  // namespace drova::provider
