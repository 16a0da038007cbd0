// CohereProvider: Cohere's chat API, version 2.
//
// Claims "command-" and "cohere/" models, sends chat to "/chat" under the v2
// root with a Bearer key, and translates between the OpenAI chat shape and
// Cohere's: the request loses "stream_options", the answer's finish reasons
// and token counts are renamed into the OpenAI shape, and each server-sent
// event of a stream becomes at most one chunk. Everything else is the
// interface default. No state: immutable, thread-safe, one shared instance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/provider/provider.h"

namespace drova::provider {

inline constexpr std::string_view kCohereBaseUrl = "https://api.cohere.com/v2";

class CohereProvider final : public Provider {
 public:
  CohereProvider() = default;
  // Serves the Cohere API at another address (a gateway, or a test server).
  explicit CohereProvider(std::string base_url) : base_url_(std::move(base_url)) {}

  std::string_view name() const override { return "cohere"; }
  std::string_view base_url() const override { return base_url_; }
  bool matches_model(std::string_view model) const override;
  std::string_view strip_model_prefix(std::string_view model) const override;
  std::string_view chat_path() const override { return "/chat"; }
  Result<void> transform_request(json::Value& body) const override;
  Result<void> transform_response(json::Value& body) const override;
  Result<std::optional<model::ChatCompletionChunk>> parse_stream_event(std::string_view data) const override;

 private:
  std::string base_url_{kCohereBaseUrl};
};

ProviderPtr cohere_provider();

// Removes "stream_options" from an object body; anything else is kept.
void cohere_transform_request(json::Value& body);

// Renames Cohere's finish reasons in "choices", derives "usage" from "tokens"
// when the answer has no "usage", and stamps "object" and "created" when they
// are missing. A null body becomes an object; other non-objects are kept.
void cohere_transform_response(json::Value& body);

// One event's data: a chunk, nothing (not a Cohere event we translate), or
// LlmError::Streaming when the data is not JSON.
Result<std::optional<model::ChatCompletionChunk>> cohere_parse_stream_event(std::string_view data);

// "COMPLETE", "MAX_TOKENS" and "TOOL_CALL" (exact bytes); anything else is Other.
model::FinishReason cohere_finish_reason(std::string_view reason);

namespace cohere {
// Wall-clock seconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t unix_time_secs();
}  // namespace cohere

}  // namespace drova::provider
