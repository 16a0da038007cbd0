// AnthropicProvider: the Anthropic Messages API behind the OpenAI chat shape.
//
// The kind sends its key as "x-api-key", a fixed "anthropic-version", and an
// "anthropic-beta" header naming the beta features the translated body uses.
// Chat bodies are rewritten both ways: an OpenAI chat request becomes a
// Messages request (system blocks, content blocks, tools, thinking, JSON
// mode), a Messages answer becomes a chat completion, and each streamed
// Messages event becomes at most one chunk.
//
// The kind holds nothing but its base URL, fixed to the public API unless a
// test points it elsewhere. Every function here is a pure function of its
// arguments (the response and stream builders also read the clock, and the
// message conversion may log a warning), so all may run on any thread at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.h"
#include "core/provider/provider.h"

namespace drova::provider {

inline constexpr std::string_view kAnthropicBaseUrl = "https://api.anthropic.com/v1";

class AnthropicProvider final : public Provider {
 public:
  AnthropicProvider() = default;
  // Serves the Messages API at another address (a test server).
  explicit AnthropicProvider(std::string base_url) : base_url_(std::move(base_url)) {}

  std::string_view name() const override { return "anthropic"; }
  std::string_view base_url() const override { return base_url_; }
  // ("x-api-key", key): the key exactly as given, the empty one included.
  std::optional<Header> auth_header(std::string_view key) const override;
  // ("anthropic-version", "2023-06-01").
  const HeaderList& static_headers() const override;
  // One "anthropic-beta" header when the body uses a beta feature, else none.
  HeaderList request_headers(const json::Value& body) const override;
  // "claude-" or "anthropic/" (bytes, case-sensitive).
  bool matches_model(std::string_view model) const override;
  // Drops one leading "anthropic/".
  std::string_view strip_model_prefix(std::string_view model) const override;
  std::string_view chat_path() const override { return "/messages"; }
  Result<void> transform_request(json::Value& body) const override;
  Result<void> transform_response(json::Value& body) const override;
  Result<std::optional<model::ChatCompletionChunk>> parse_stream_event(std::string_view data) const override;

 private:
  std::string base_url_{kAnthropicBaseUrl};
};

// The shared instance at the public API.
ProviderPtr anthropic_provider();

// True when the key "cache_control" occurs anywhere in `value`, at any depth.
bool has_cache_control(const json::Value& value);

// The beta names `body` switches on, joined by ','; empty when none applies.
std::string anthropic_beta_value(const json::Value& body);

// --- Request translation ---------------------------------------------------

// Rewrites an OpenAI chat body into a Messages body in place. Fails only with
// BadRequest (400) "messages array must not be empty" when "messages" is not
// a non-empty array.
Result<void> anthropic_transform_request(json::Value& body);

// One OpenAI message in Messages form: user, assistant, tool and function
// messages are converted, anything else comes back unchanged. Never fails.
json::Value anthropic_convert_messages(json::Value message);

// The block of one user content part, or nothing when the part is dropped.
// A part of an unknown type logs a warning and falls back to its text.
std::optional<json::Value> anthropic_convert_user_content(const json::Value& part);

// The image block of a URL: a base64 source for a "data:" URL with a comma,
// a url source for anything else.
json::Value anthropic_image_block(std::string_view url);

// `id` with every character outside [A-Za-z0-9_-] replaced by one '_'. An id
// that needs no change is handed back as it came (moved, not copied).
std::string sanitize_tool_call_id(std::string id);

// --- Response translation --------------------------------------------------

// Replaces a Messages answer (an object with "stop_reason") by a chat
// completion; any other body is left as it is. Never fails.
Result<void> anthropic_transform_response(json::Value& body);

// The finish-reason text of a stop reason: "stop", "tool_calls", "length" or
// "content_filter" (unknown reasons are "stop").
std::string_view anthropic_finish_reason(std::string_view stop_reason);

// The tool-call objects of the "tool_use" and "server_tool_use" blocks of
// `blocks`, in block order.
json::Array anthropic_extract_tool_calls(const json::Array& blocks);

// --- Stream events -----------------------------------------------------------

// One server-sent event's data: a chunk, nothing, or LlmError::Streaming for
// data that is not JSON and for "error" events.
Result<std::optional<model::ChatCompletionChunk>> anthropic_parse_stream_event(std::string_view data);

// A chunk whose delta carries `text` as content.
model::ChatCompletionChunk text_delta_chunk(std::string text);

// A chunk whose delta carries a fragment of the arguments of tool call `index`.
model::ChatCompletionChunk tool_arguments_delta_chunk(std::uint32_t index, std::string partial_json);

}  // namespace drova::provider
