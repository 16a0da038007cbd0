// drova::client::LlmClient: the core client every endpoint operation runs on.
//
// Built once by `LlmClient::create` (or `client_from_parameters`,
// `client_from_json`) and never changed: it owns its configuration (the key
// zeroed on release), its provider, its one HTTP client (one connection pool,
// the extra headers as default headers, the total timeout) and the
// authorization and fixed headers computed at construction. It is shared
// through ClientHandle by its owner and every request in flight; all members
// are const and safe to use from any number of threads at once.
//
// Requests that take a model choose their provider per request: the client's
// own, unless the client has no base URL, its provider does not claim the
// model and detection finds another.
//
// The endpoint operations are coroutines that take the client handle and
// their argument by value; each does nothing until first awaited, keeps the
// client alive while it runs, and abandons its HTTP exchange and retry waits
// when it is cancelled or dropped. Include core/client/endpoints.h (which
// brings the records) to call them.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/client/config.h"
#include "core/error/llm_error.h"
#include "core/http/client.h"
#include "core/http/headers.h"
#include "core/http/item_stream.h"
#include "core/json/value.h"
#include "core/provider/provider.h"

namespace drova::model {
struct ChatCompletionRequest;
struct ChatCompletionResponse;
struct ChatCompletionChunk;
struct EmbeddingRequest;
struct EmbeddingResponse;
struct ModelsListResponse;
struct CreateImageRequest;
struct ImagesResponse;
struct CreateSpeechRequest;
struct CreateTranscriptionRequest;
struct TranscriptionResponse;
struct ModerationRequest;
struct ModerationResponse;
struct RerankRequest;
struct RerankResponse;
struct SearchRequest;
struct SearchResponse;
struct OcrRequest;
struct OcrResponse;
struct CreateFileRequest;
struct FileObject;
struct FileListQuery;
struct FileListResponse;
struct DeleteResponse;
struct BatchListQuery;
template <class Json>
struct CreateBatchRequestOf;
using CreateBatchRequest = CreateBatchRequestOf<json::Value>;
template <class Json>
struct BatchObjectOf;
using BatchObject = BatchObjectOf<json::Value>;
template <class Json>
struct BatchListResponseOf;
using BatchListResponse = BatchListResponseOf<json::Value>;
template <class Json>
struct CreateResponseRequestOf;
using CreateResponseRequest = CreateResponseRequestOf<json::Value>;
template <class Json>
struct ResponseObjectOf;
using ResponseObject = ResponseObjectOf<json::Value>;
}  // namespace drova::model

namespace drova::client {

using http::Header;
using http::HeaderList;
using provider::ProviderPtr;

class LlmClient;
using ClientHandle = std::shared_ptr<const LlmClient>;

// An open chat stream: chunks and error items in the order received, then the
// end. One owner; dropping it closes the HTTP response.
using ChatStream = std::unique_ptr<http::ItemStream<model::ChatCompletionChunk>>;

class LlmClient {
 public:
  // Chooses the provider (detection on the hint without a base URL; Azure for
  // an "azure/" hint with one, else the compatible "custom" provider),
  // validates it, takes the key from the provider's variable when none is
  // given, installs the Vertex AI token source when needed, and builds the
  // HTTP client. Sends nothing.
  static Result<ClientHandle> create(ClientConfig config, std::optional<std::string> model_hint);
  // The same with transport settings beyond the configuration's (trust
  // anchors, HTTP version, the retry sleeper); their default headers and
  // timeout are replaced by the configuration's.
  static Result<ClientHandle> create(ClientConfig config, std::optional<std::string> model_hint,
                                     http::HttpClientOptions transport);
  // The steps after the choice of provider, for a provider given by the
  // caller (a gateway or a test server in place of a public API).
  static Result<ClientHandle> with_provider(ClientConfig config, ProviderPtr provider,
                                            http::HttpClientOptions transport = {});

  // --- Endpoints that take a model ------------------------------------------
  // Each refuses an empty model with BadRequest (400) "model must not be
  // empty" before anything is sent, picks the provider for the model, sends
  // the request's JSON with "model" set to the model without its routing
  // prefix (chat: and "stream"), after the provider's request rewrite, and
  // decodes a 2xx answer after the provider's response rewrite. Failures:
  // the mapped HTTP status, Network for transport failures and unreadable
  // answers, Serialization for answers that do not decode.

  static asio::awaitable<Result<model::ChatCompletionResponse>> chat(ClientHandle client,
                                                                     model::ChatCompletionRequest request);
  // Opens the stream (server-sent events, or the AWS event stream for kinds
  // that use it); a failure to open is the result's error.
  static asio::awaitable<Result<ChatStream>> chat_stream(ClientHandle client, model::ChatCompletionRequest request);
  static asio::awaitable<Result<model::EmbeddingResponse>> embed(ClientHandle client, model::EmbeddingRequest request);
  // An absent model is refused like an empty one.
  static asio::awaitable<Result<model::ImagesResponse>> image_generate(ClientHandle client,
                                                                       model::CreateImageRequest request);
  // The answer body (audio), unparsed.
  static asio::awaitable<Result<std::string>> speech(ClientHandle client, model::CreateSpeechRequest request);
  // Sent as a JSON body ("file" stays the base64 text), not as a form.
  static asio::awaitable<Result<model::TranscriptionResponse>> transcribe(ClientHandle client,
                                                                          model::CreateTranscriptionRequest request);
  // An absent model is refused like an empty one.
  static asio::awaitable<Result<model::ModerationResponse>> moderate(ClientHandle client,
                                                                     model::ModerationRequest request);
  static asio::awaitable<Result<model::RerankResponse>> rerank(ClientHandle client, model::RerankRequest request);
  static asio::awaitable<Result<model::SearchResponse>> search(ClientHandle client, model::SearchRequest request);
  static asio::awaitable<Result<model::OcrResponse>> ocr(ClientHandle client, model::OcrRequest request);

  // --- Endpoints of the client's own provider -------------------------------
  // A GET of the models path with the cached authorization; the answer passes
  // the provider's response rewrite.
  static asio::awaitable<Result<model::ModelsListResponse>> list_models(ClientHandle client);

  // Files, batches and the responses API (include service_endpoints.h). Each
  // talks to the client's own provider with the cached authorization, applies
  // no provider rewrite, and decodes the answer as it comes. Ids go into the
  // URL as one percent-encoded path segment ("." and ".." are refused with
  // BadRequest); query texts are percent-encoded. Failures: the sender's
  // error unchanged, Serialization for answers that do not decode.

  // One multipart upload ("file", then "purpose"), never retried. `file` is
  // strict base64; bad data is BadRequest (400) "invalid base64 file data: ..."
  // before anything is sent.
  static asio::awaitable<Result<model::FileObject>> create_file(ClientHandle client, model::CreateFileRequest request);
  static asio::awaitable<Result<model::FileListResponse>> list_files(ClientHandle client,
                                                                     std::optional<model::FileListQuery> query);
  static asio::awaitable<Result<model::FileObject>> retrieve_file(ClientHandle client, std::string file_id);
  static asio::awaitable<Result<model::DeleteResponse>> delete_file(ClientHandle client, std::string file_id);
  // The body bytes exactly as received.
  static asio::awaitable<Result<std::string>> file_content(ClientHandle client, std::string file_id);

  static asio::awaitable<Result<model::BatchObject>> create_batch(ClientHandle client,
                                                                  model::CreateBatchRequest request);
  static asio::awaitable<Result<model::BatchObject>> retrieve_batch(ClientHandle client, std::string batch_id);
  static asio::awaitable<Result<model::BatchListResponse>> list_batches(ClientHandle client,
                                                                        std::optional<model::BatchListQuery> query);
  // A POST with an empty body.
  static asio::awaitable<Result<model::BatchObject>> cancel_batch(ClientHandle client, std::string batch_id);

  // The model is sent as given: no routing prefix is stripped and no other
  // provider is chosen for it. A tool configuration that is neither an object
  // nor null is Serialization before anything is sent.
  static asio::awaitable<Result<model::ResponseObject>> create_response(ClientHandle client,
                                                                        model::CreateResponseRequest request);
  static asio::awaitable<Result<model::ResponseObject>> retrieve_response(ClientHandle client, std::string response_id);
  // A POST with an empty body.
  static asio::awaitable<Result<model::ResponseObject>> cancel_response(ClientHandle client, std::string response_id);

  const ClientConfig& config() const { return config_; }
  const ProviderPtr& provider() const { return provider_; }
  const std::shared_ptr<const http::HttpClient>& http() const { return http_; }
  // The provider's authorization header for the resolved key, computed once.
  const std::optional<Header>& auth_header() const { return auth_header_; }
  // Copies of the provider's fixed headers, taken once.
  const HeaderList& static_headers() const { return static_headers_; }

  // The provider that serves a request for `model`.
  ProviderPtr provider_for(std::string_view model) const;

  // The authorization of a request through `request_provider`: a token from
  // the token source when there is one and the request goes to Vertex AI,
  // else that provider's header for the client's key. Fails only with the
  // token source's error.
  static asio::awaitable<Result<std::optional<Header>>> resolve_auth_header(ClientHandle client,
                                                                            ProviderPtr request_provider);
  // The authorization of a request without a model: the token source's, or
  // the header computed at construction.
  static asio::awaitable<Result<std::optional<Header>>> resolve_cached_auth_header(ClientHandle client);

  // Signing headers of "POST" `url` and `bytes`, then the fixed headers, then
  // the per-request headers for `body`, all from `request_provider`.
  static HeaderList collect_request_headers(const provider::Provider& request_provider, std::string_view url,
                                            const json::Value& body, std::string_view bytes);
  // The same for the client's own provider, with the cached fixed headers.
  HeaderList collect_cached_request_headers(std::string_view method, std::string_view url, const json::Value& body,
                                            std::string_view bytes) const;

 private:
  struct Parts;
  explicit LlmClient(Parts parts);

  ClientConfig config_;
  ProviderPtr provider_;
  std::shared_ptr<const http::HttpClient> http_;
  std::optional<Header> auth_header_;
  HeaderList static_headers_;
};

// A client from the arguments of create_client: the key (moved into secret
// storage), then the base URL, timeout in seconds and retry count when given.
Result<ClientHandle> client_from_parameters(std::string api_key, std::optional<std::string> base_url,
                                            std::optional<std::uint64_t> timeout_secs,
                                            std::optional<std::uint32_t> max_retries,
                                            std::optional<std::string> model_hint);

// The extra headers as one table: a later name (compared without regard to
// case) replaces an earlier one, name and value.
HeaderList merge_default_headers(const HeaderList& extra);

}  // namespace drova::client
