/*
 * Supplies the defaults a provider kind inherits, which keep the OpenAI wire format: a Bearer key,
 * untouched bodies, base URL plus path, no extra headers and no signature. An event-stream event
 * falls through to parse_stream_event, so a kind that overrides only that one changes both.
 */
#include "core/provider/provider.h"

namespace drova::provider {

Header bearer_header(std::string_view key) {
  std::string value;
  // 7 counts "Bearer " with its space.
  value.reserve(7 + key.size());
  value.append("Bearer ").append(key);
  return Header{"Authorization", std::move(value)};
}

std::optional<Header> Provider::auth_header(std::string_view key) const { return bearer_header(key); }

const HeaderList& Provider::static_headers() const {
  // The caller gets a reference, so the empty list has to outlive the call.
  static const HeaderList kNone;
  return kNone;
}

HeaderList Provider::request_headers(const json::Value&) const { return {}; }

Result<void> Provider::transform_request(json::Value&) const { return {}; }

Result<void> Provider::transform_response(json::Value&) const { return {}; }

Result<std::string> Provider::build_url(std::string_view path, std::string_view) const {
  std::string url;
  // base_url() is virtual, so the derived kind's address is used; no '/' is added between base and
  // path.
  std::string_view base = base_url();
  url.reserve(base.size() + path.size());
  url.append(base).append(path);
  return url;
}

HeaderList Provider::sign_request(std::string_view, std::string_view, std::string_view) const { return {}; }

Result<std::optional<model::ChatCompletionChunk>> Provider::parse_stream_event(std::string_view data) const {
  auto chunk = model::deserialize_chat_completion_chunk(data, json::Family::Core);
  if (!chunk) return std::unexpected(LlmError::streaming("failed to parse SSE data: " + chunk.error().to_string()));
  return std::optional<model::ChatCompletionChunk>(std::move(*chunk));
}

Result<std::optional<model::ChatCompletionChunk>> Provider::parse_event_stream_event(std::string_view,
                                                                                     std::string_view payload) const {
  return parse_stream_event(payload);
}

}  // namespace drova::provider
