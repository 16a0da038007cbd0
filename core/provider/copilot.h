// GithubCopilotProvider: the GitHub Copilot chat API (OpenAI-shaped).
//
// Bearer key (a Copilot token; none is read from the environment), the
// routing prefix "github_copilot/", the integration headers Copilot asks of
// every request, and two per-request headers: X-Initiator ("agent" once the
// conversation holds assistant or tool turns, else "user") and
// Copilot-Vision-Request when a message carries an image. Immutable;
// thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "core/provider/provider.h"

namespace drova::provider {

inline constexpr std::string_view kGithubCopilotBaseUrl = "https://api.githubcopilot.com";

class GithubCopilotProvider final : public Provider {
 public:
  explicit GithubCopilotProvider(std::string base_url = std::string(kGithubCopilotBaseUrl));

  std::string_view name() const override { return "github_copilot"; }
  std::string_view base_url() const override { return base_url_; }
  std::optional<Header> auth_header(std::string_view key) const override { return bearer_header(key); }
  const HeaderList& static_headers() const override { return static_headers_; }
  HeaderList request_headers(const json::Value& body) const override;
  bool matches_model(std::string_view model) const override { return model.starts_with("github_copilot/"); }
  std::string_view strip_model_prefix(std::string_view model) const override;

 private:
  std::string base_url_;
  HeaderList static_headers_;
};

// GITHUB_COPILOT_API_BASE when set and not empty (taken unchanged), else the
// public Copilot API base.
GithubCopilotProvider github_copilot_provider_from_env();

}  // namespace drova::provider
