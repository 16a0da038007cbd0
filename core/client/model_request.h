// The one request path of the client's endpoint operations.
//
// `prepare_model_request` does, for an endpoint that takes a model, every
// step up to the send, in this order: the model check, the provider for the
// model, prefix stripping, the endpoint's path, the URL (the stream URL for a
// streamed chat), the body with "model" set to the stripped model (and
// "stream" for chat), the provider's request rewrite, the body text, the
// authorization and the further headers. `post_model_json` sends the result
// with post_json_raw and decodes the answer after the provider's response
// rewrite; `get_client_json` is the GET of the endpoints without a model.
// All are coroutines over values; the handle keeps the client alive.
#pragma once

#include <asio/awaitable.hpp>
#include <string>

#include "core/client/llm_client.h"
#include "core/http/eventstream.h"
#include "core/http/request.h"
#include "core/http/senders.h"
#include "core/http/sse.h"
#include "core/json/record.h"

namespace drova::client::detail {

using PathOf = std::string_view (provider::Provider::*)() const;

enum class BodyKind { Plain, Chat, ChatStream };

struct PreparedRequest {
  ProviderPtr provider;
  std::string url;
  json::Value body;  // as sent, after the provider's rewrite
  http::SharedBytes bytes;
  std::optional<Header> auth;
  HeaderList headers;
};

// "model must not be empty" (BadRequest, 400) for an empty model.
LlmError empty_model_error();

asio::awaitable<Result<PreparedRequest>> prepare_model_request(ClientHandle client, std::string model, json::Value body,
                                                               PathOf path, BodyKind kind);

// The core decoder of an answer record (consumes the parsed answer).
template <class T>
using AnswerDecoder = std::expected<T, json::Error> (*)(json::Value);

// The provider's response rewrite, then the record's core decoder; a failure
// to decode is LlmError::Serialization.
template <class T>
Result<T> decode_answer(const provider::Provider& p, json::Value answer, AnswerDecoder<T> decode) {
  if (Result<void> rewritten = p.transform_response(answer); !rewritten)
    return std::unexpected(std::move(rewritten.error()));
  auto decoded = decode(std::move(answer));
  if (!decoded) return std::unexpected(LlmError::serialization(std::move(decoded.error())));
  return std::move(*decoded);
}

template <class T>
std::expected<T, json::Error> decode_record(json::Value answer) {
  return json::decode_value<T>(answer, json::Family::Core);
}

template <class T>
asio::awaitable<Result<T>> post_model_json(ClientHandle client, std::string model, json::Value body, PathOf path,
                                           AnswerDecoder<T> decode = &decode_record<T>) {
  Result<PreparedRequest> prepared =
      co_await prepare_model_request(client, std::move(model), std::move(body), path, BodyKind::Plain);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  Result<json::Value> answer = co_await http::post_json_raw(client->http(), std::move(prepared->url),
                                                            std::move(prepared->bytes), std::move(prepared->auth),
                                                            std::move(prepared->headers), client->config().max_retries);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return decode_answer<T>(*prepared->provider, std::move(*answer), decode);
}

// How a stream's events become items, for the provider of one request.
template <class Item>
struct StreamReaders {
  http::EventParser<Item> (*sse)(ProviderPtr provider);
  http::EventHook<Item> (*event_stream)(ProviderPtr provider);
};

// Opens a streamed chat: server-sent events, or the AWS event stream when the
// provider uses it. A failure to open is the operation's error.
template <class Item>
asio::awaitable<Result<std::unique_ptr<http::ItemStream<Item>>>> open_model_stream(ClientHandle client,
                                                                                   std::string model, json::Value body,
                                                                                   StreamReaders<Item> readers) {
  Result<PreparedRequest> prepared = co_await prepare_model_request(
      client, std::move(model), std::move(body), &provider::Provider::chat_path, BodyKind::ChatStream);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  PreparedRequest& p = *prepared;
  if (p.provider->uses_event_stream()) {
    co_return co_await http::post_eventstream<Item>(client->http(), std::move(p.url), std::move(p.bytes),
                                                    std::move(p.auth), std::move(p.headers),
                                                    client->config().max_retries, readers.event_stream(p.provider));
  }
  co_return co_await http::post_stream<Item>(client->http(), std::move(p.url), std::move(p.bytes), std::move(p.auth),
                                             std::move(p.headers), client->config().max_retries,
                                             readers.sse(p.provider));
}

// A model-routed POST whose answer is the body bytes, unparsed.
asio::awaitable<Result<std::string>> post_model_binary(ClientHandle client, std::string model, json::Value body,
                                                       PathOf path);

// A GET through the client's own provider (empty model, cached authorization).
asio::awaitable<Result<json::Value>> get_client_json(ClientHandle client, PathOf path);

}  // namespace drova::client::detail
