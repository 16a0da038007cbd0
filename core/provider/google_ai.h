// GoogleAiProvider: the Gemini API in its own wire format.
//
// Claims "gemini/" and "google_ai/" models (one prefix removed before
// sending), sends the key in "x-goog-api-key", addresses chat as
// models/{model}:generateContent (streams add "?alt=sse") and embeddings as
// models/{model}:embedContent, and translates bodies with the shared Gemini
// functions of gemini.h. Immutable; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "core/provider/provider.h"

namespace drova::provider {

inline constexpr std::string_view kGoogleAiBaseUrl = "https://generativelanguage.googleapis.com/v1beta";

class GoogleAiProvider final : public Provider {
 public:
  GoogleAiProvider() = default;
  // Serves the Gemini API at another address (a gateway, or a test server).
  explicit GoogleAiProvider(std::string base_url) : base_url_(std::move(base_url)) {}

  std::string_view name() const override { return "google_ai"; }
  std::string_view base_url() const override { return base_url_; }
  std::optional<Header> auth_header(std::string_view key) const override;
  bool matches_model(std::string_view model) const override;
  std::string_view strip_model_prefix(std::string_view model) const override;
  Result<void> transform_request(json::Value& body) const override;
  Result<void> transform_response(json::Value& body) const override;
  Result<std::string> build_url(std::string_view path, std::string_view model) const override;
  Result<std::optional<model::ChatCompletionChunk>> parse_stream_event(std::string_view data) const override;
  Result<std::string> build_stream_url(std::string_view path, std::string_view model) const override;

 private:
  std::string base_url_{kGoogleAiBaseUrl};
};

ProviderPtr google_ai_provider();

// The URL of `path` for `model` on `base` (no trailing '/'): chat and
// embeddings go to the model's method, any other path is appended. The model
// is encoded as one path segment ("." and ".." refused).
Result<std::string> google_ai_build_url(std::string_view base, std::string_view path, std::string_view model);

}  // namespace drova::provider
