// VertexAiProvider: Gemini models on Google Vertex AI.
//
// The base URL is regional and per project (vertex_base_url_from_env). Claims
// "vertex_ai/" models (the prefix removed before sending), authenticates with
// a Bearer header (the key, or a token from the client's token source when it
// has no key), addresses chat as publishers/google/models/{model}
// :generateContent (streams add "?alt=sse") and embeddings as
// :predict with an "instances" body; chat bodies and all answers go through
// the shared Gemini functions of gemini.h. Immutable; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "core/provider/provider.h"

namespace drova::provider {

// Appended to "{location}-" to give the regional Vertex AI host.
inline constexpr std::string_view kVertexHostSuffix = "aiplatform.googleapis.com";

class VertexAiProvider final : public Provider {
 public:
  explicit VertexAiProvider(std::string base_url) : base_url_(std::move(base_url)) {}

  // Refuses an empty base URL (no project configured).
  Result<void> validate() const override;
  std::string_view name() const override { return "vertex_ai"; }
  std::string_view base_url() const override { return base_url_; }
  std::optional<Header> auth_header(std::string_view key) const override { return bearer_header(key); }
  bool matches_model(std::string_view model) const override { return model.starts_with("vertex_ai/"); }
  std::string_view strip_model_prefix(std::string_view model) const override;
  Result<void> transform_request(json::Value& body) const override;
  Result<void> transform_response(json::Value& body) const override;
  Result<std::string> build_url(std::string_view path, std::string_view model) const override;
  Result<std::optional<model::ChatCompletionChunk>> parse_stream_event(std::string_view data) const override;
  Result<std::string> build_stream_url(std::string_view path, std::string_view model) const override;

 private:
  std::string base_url_;
};

// "https://{location}-{suffix}/v1/projects/{project}/locations/{location}"
// from VERTEXAI_PROJECT and VERTEXAI_LOCATION ("us-central1" when unset; a
// set empty value is kept). Empty when the project is unset or empty.
std::string vertex_base_url_from_env();

// Empty for an empty base; otherwise the base without trailing '/' and then
// the model's generateContent (chat), predict (embeddings) or the path. The
// model is encoded as one path segment ("." and ".." refused).
Result<std::string> vertex_build_url(std::string_view base_url, std::string_view path, std::string_view model);
// vertex_build_url plus "?alt=sse", or empty when that is empty.
Result<std::string> vertex_build_stream_url(std::string_view base_url, std::string_view path, std::string_view model);

// An embeddings body ("input" without "messages") becomes
// {"instances": [{"content": first text}]}; every other body is a chat body
// for gemini_transform_request.
Result<void> vertex_transform_request(json::Value& body);

}  // namespace drova::provider
