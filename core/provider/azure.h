// AzureProvider: Azure OpenAI deployments.
//
// The OpenAI chat format, with the deployment named in the URL path, the API
// version in the "api-version" query parameter and the key in an "api-key"
// header. Requests to reasoning deployments lose the sampling members they
// refuse; a content-filtered choice without a message gets a refusal message.
//
// URLs: with an empty base URL the path alone; with a base URL that already
// holds "/openai/deployments/" that URL plus the path; otherwise the base URL,
// "/openai/deployments/", the deployment (percent-encoded as one segment;
// "." and ".." refused) and the path. The path always goes before any query
// the base URL carries, and "api-version" is added unless that query already
// has it. Immutable; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "core/provider/provider.h"

namespace drova::provider {

inline constexpr std::string_view kAzureDefaultApiVersion = "2025-02-01-preview";
inline constexpr std::string_view kAzureRefusal = "Content filtered by Azure content safety.";

class AzureProvider final : public Provider {
 public:
  AzureProvider(std::string base_url, std::string api_version);

  // Trailing '/' characters removed from `base_url`; the API version from
  // AZURE_API_VERSION when set (the empty value included), else the default.
  static AzureProvider create(std::string base_url);

  Result<void> validate() const override;
  std::string_view name() const override { return "azure"; }
  std::string_view base_url() const override { return base_url_; }
  std::string_view api_version() const { return api_version_; }
  std::optional<Header> auth_header(std::string_view key) const override;
  bool matches_model(std::string_view model) const override { return model.starts_with("azure/"); }
  std::string_view strip_model_prefix(std::string_view model) const override;
  Result<void> transform_request(json::Value& body) const override;
  Result<void> transform_response(json::Value& body) const override;
  Result<std::string> build_url(std::string_view path, std::string_view model) const override;

 private:
  std::string base_url_;
  std::string api_version_;
};

// The endpoint of a detected "azure/" model: AZURE_OPENAI_ENDPOINT when set
// (empty included), else AZURE_ENDPOINT, else empty; trailing '/' removed.
AzureProvider azure_provider_from_env();

}  // namespace drova::provider
