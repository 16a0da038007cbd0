// drova::provider::Provider: what differs between the HTTP APIs we talk to.
//
// One abstract class with 30 operations in a fixed slot order; each kind (one
// file each) overrides a few and inherits the defaults for the rest. A
// provider is built complete, never changed, and shared through ProviderPtr
// by its client and every request in flight, so every operation is const and
// may run on any thread at once without locks.
//
// Operations that can fail return Result: `validate`, `transform_request`,
// `transform_response`, `parse_stream_event`, and the URL builders, which
// refuse a model that would not stay one path segment (see azure.h). Beyond
// the 30 slots, `parse_event_stream_event` reads one AWS event-stream event
// for the kinds whose `uses_event_stream` is true.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/llm_error.h"
#include "core/http/headers.h"
#include "core/json/value.h"
#include "core/model/chat_response.h"

namespace drova::provider {

using http::Header;
using http::HeaderList;

class Provider {
 public:
  virtual ~Provider() = default;

  // 0: checks the kind's settings once, when a client is built.
  virtual Result<void> validate() const { return {}; }
  // 1: the environment variable holding the API key, if the kind has one.
  virtual std::optional<std::string_view> api_key_env_var() const { return std::nullopt; }
  // 2, 3
  virtual std::string_view name() const = 0;
  virtual std::string_view base_url() const = 0;
  // 4: the authorization header for `key` (empty keys included); the default
  // is the Bearer form every OpenAI-format kind uses.
  virtual std::optional<Header> auth_header(std::string_view key) const;
  // 5: fixed headers, the same list on every call.
  virtual const HeaderList& static_headers() const;
  // 6: headers that depend on the request body.
  virtual HeaderList request_headers(const json::Value& body) const;
  // 7: true iff the kind claims `model` (decides whether a request re-detects).
  virtual bool matches_model(std::string_view model) const = 0;
  // 8: the model name to send: a view into `model`, never a copy.
  virtual std::string_view strip_model_prefix(std::string_view model) const = 0;

  // 9..21: endpoint paths.
  virtual std::string_view chat_path() const { return "/chat/completions"; }
  virtual std::string_view embeddings_path() const { return "/embeddings"; }
  virtual std::string_view models_path() const { return "/models"; }
  virtual std::string_view image_generations_path() const { return "/images/generations"; }
  virtual std::string_view speech_path() const { return "/audio/speech"; }
  virtual std::string_view transcriptions_path() const { return "/audio/transcriptions"; }
  virtual std::string_view moderations_path() const { return "/moderations"; }
  virtual std::string_view rerank_path() const { return "/rerank"; }
  virtual std::string_view files_path() const { return "/files"; }
  virtual std::string_view batches_path() const { return "/batches"; }
  virtual std::string_view responses_path() const { return "/responses"; }
  virtual std::string_view search_path() const { return "/search"; }
  virtual std::string_view ocr_path() const { return "/ocr"; }

  // 22: answers true for every kind; nothing asks it.
  virtual bool capability_flag() const { return true; }

  // 23: rewrites an OpenAI-format request body ("model" included) in place.
  virtual Result<void> transform_request(json::Value& body) const;
  // 24: rewrites a parsed 2xx answer in place, before it is decoded.
  virtual Result<void> transform_response(json::Value& body) const;
  // 25: the URL of `path` for `model` (after prefix stripping; may be empty).
  // The default is the base URL immediately followed by the path.
  virtual Result<std::string> build_url(std::string_view path, std::string_view model) const;

  // 26: the data of one server-sent event: a chunk, nothing (the event gives
  // no chunk), or an error item after which the stream goes on. The default
  // decodes one chunk; any other text is LlmError::Streaming
  // "failed to parse SSE data: <reader's text>".
  virtual Result<std::optional<model::ChatCompletionChunk>> parse_stream_event(std::string_view data) const;

  // 27: true when streamed answers use AWS event-stream framing.
  virtual bool uses_event_stream() const { return false; }
  // 28: the URL of a streamed chat; the default is build_url.
  virtual Result<std::string> build_stream_url(std::string_view path, std::string_view model) const {
    return build_url(path, model);
  }
  // 29: signing headers for one request (method, full URL, body bytes).
  virtual HeaderList sign_request(std::string_view method, std::string_view url, std::string_view body) const;

  // One event of an AWS event stream (its ":event-type" and UTF-8 payload),
  // with the same three answers as parse_stream_event, which the default
  // applies to the payload.
  virtual Result<std::optional<model::ChatCompletionChunk>> parse_event_stream_event(std::string_view event_type,
                                                                                     std::string_view payload) const;
};

using ProviderPtr = std::shared_ptr<const Provider>;

// ("Authorization", "Bearer " + key), the key used as given.
Header bearer_header(std::string_view key);

}  // namespace drova::provider
