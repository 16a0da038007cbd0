/*
 * Turns an operation's model and JSON body into a ready request, and sends the kinds whose answer
 * is raw bytes or plain JSON. prepare_model_request does the shared work: it picks the provider,
 * builds the URL, rewrites and serializes the body, then adds authorization and headers. The first
 * failing step ends the call, so nothing is posted after an error. get_client_json skips the
 * choice of provider and uses the client's own.
 */
#include "core/client/model_request.h"

// g++ 12 misreads asio's coroutine-frame allocator as a new/delete mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace drova::client::detail {

LlmError empty_model_error() { return LlmError::bad_request("model must not be empty", 400); }

asio::awaitable<Result<PreparedRequest>> prepare_model_request(ClientHandle client, std::string model, json::Value body,
                                                               PathOf path, BodyKind kind) {
  if (model.empty()) co_return std::unexpected(empty_model_error());
  PreparedRequest out;
  out.provider = client->provider_for(model);
  const provider::Provider& p = *out.provider;
  // This is a view that may point into `model`, so `model` must stay unchanged while it is in use.
  std::string_view stripped = p.strip_model_prefix(model);
  std::string_view endpoint = (p.*path)();
  Result<std::string> url =
      kind == BodyKind::ChatStream ? p.build_stream_url(endpoint, stripped) : p.build_url(endpoint, stripped);
  if (!url) co_return std::unexpected(std::move(url.error()));
  out.url = std::move(*url);

  // A body that is not an object is discarded, leaving just the fields set below.
  if (!body.is_object()) body = json::Object{};
  body["model"] = stripped;
  // Chat writes an explicit false and ChatStream true, overriding the caller's value; Plain leaves
  // the field untouched.
  if (kind != BodyKind::Plain) body["stream"] = kind == BodyKind::ChatStream;
  // Comes after "model" and "stream" are set, so the provider's rewrite sees their final values
  // and may change them.
  if (Result<void> rewritten = p.transform_request(body); !rewritten)
    co_return std::unexpected(std::move(rewritten.error()));
  // Serialized once, after the last change to the body: these same bytes are signed below and
  // later sent, so a later edit would not reach either.
  out.bytes = http::make_shared_bytes(json::to_string(body));

  Result<std::optional<Header>> auth = co_await LlmClient::resolve_auth_header(client, out.provider);
  if (!auth) co_return std::unexpected(std::move(auth.error()));
  out.auth = std::move(*auth);
  out.headers = LlmClient::collect_request_headers(p, out.url, body, *out.bytes);
  out.body = std::move(body);
  co_return out;
}

asio::awaitable<Result<std::string>> post_model_binary(ClientHandle client, std::string model, json::Value body,
                                                       PathOf path) {
  Result<PreparedRequest> prepared =
      co_await prepare_model_request(client, std::move(model), std::move(body), path, BodyKind::Plain);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  co_return co_await http::post_binary(client->http(), std::move(prepared->url), std::move(prepared->bytes),
                                       std::move(prepared->auth), std::move(prepared->headers),
                                       client->config().max_retries);
}

asio::awaitable<Result<json::Value>> get_client_json(ClientHandle client, PathOf path) {
  const provider::Provider& p = *client->provider();
  Result<std::string> url = p.build_url((p.*path)(), "");
  if (!url) co_return std::unexpected(std::move(url.error()));
  Result<std::optional<Header>> auth = co_await LlmClient::resolve_cached_auth_header(client);
  if (!auth) co_return std::unexpected(std::move(auth.error()));
  // A GET has no body, hence the null value and empty bytes. The headers must be made before the
  // URL is moved into the call below.
  HeaderList headers = client->collect_cached_request_headers("GET", *url, json::Value(), "");
  co_return co_await http::get_json_raw(client->http(), std::move(*url), std::move(*auth), std::move(headers),
                                        client->config().max_retries);
}

}  // namespace drova::client::detail
