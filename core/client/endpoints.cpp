/*
 * Turns typed requests into provider calls and JSON answers back into typed results. An endpoint
 * with a request first serializes it, then hands the body and the model name to a shared helper,
 * along with a pointer to the Provider method for the path and, where the answer is JSON, a
 * deserializer. The chat call spells out the steps itself: prepare, post, decode. Streaming passes
 * reader factories instead of a deserializer, and the model listing sends no body. Failures come
 * back as the error side of Result.
 */
#include "core/client/endpoints.h"

// g++ 12 misreads asio's coroutine-frame allocator as a new/delete mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "core/client/model_request.h"

namespace drova::client {

namespace {

using detail::post_model_json;
using provider::Provider;

// Turns the parser's three outcomes inside out for the stream. An error becomes an item that
// carries it, an event without a chunk becomes nullopt, and a chunk becomes a good item. The error
// test must come first, because `*parsed` may be read only on success.
std::optional<Result<model::ChatCompletionChunk>> as_item(Result<std::optional<model::ChatCompletionChunk>> parsed) {
  if (!parsed) return Result<model::ChatCompletionChunk>(std::unexpected(std::move(parsed.error())));
  if (!*parsed) return std::nullopt;
  return Result<model::ChatCompletionChunk>(std::move(**parsed));
}

// The closure keeps its own ProviderPtr, as the parser is used after this function has returned.
http::EventParser<model::ChatCompletionChunk> sse_reader(ProviderPtr provider) {
  return
      [provider = std::move(provider)](std::string_view data) { return as_item(provider->parse_stream_event(data)); };
}

// Same ownership as `sse_reader`, but for events whose type arrives apart from the payload; the
// provider needs both to parse one.
http::EventHook<model::ChatCompletionChunk> event_stream_reader(ProviderPtr provider) {
  return [provider = std::move(provider)](std::string_view event_type, std::string_view payload) {
    return as_item(provider->parse_event_stream_event(event_type, payload));
  };
}

}  // namespace

asio::awaitable<Result<model::ChatCompletionResponse>> LlmClient::chat(ClientHandle client,
                                                                       model::ChatCompletionRequest request) {
  // The body is built while `request.model` is still intact; the next statement moves it away. The
  // final false is what sets this call apart from the one in `chat_stream`.
  json::Value body = model::serialize_chat_completion_request(request, request.model, false);
  // `client` is passed without a move because its HTTP client and retry count are still needed
  // below.
  Result<detail::PreparedRequest> prepared = co_await detail::prepare_model_request(
      client, std::move(request.model), std::move(body), &Provider::chat_path, detail::BodyKind::Chat);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  // These moves empty four fields of `prepared` but leave its provider, which the decoding step
  // still needs.
  Result<json::Value> answer = co_await http::post_json_raw(client->http(), std::move(prepared->url),
                                                            std::move(prepared->bytes), std::move(prepared->auth),
                                                            std::move(prepared->headers), client->config().max_retries);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // Decodes with the provider that preparation chose for this request, rather than asking the
  // client for one.
  co_return detail::decode_answer<model::ChatCompletionResponse>(*prepared->provider, std::move(*answer),
                                                                 &model::deserialize_chat_completion_response);
}

asio::awaitable<Result<ChatStream>> LlmClient::chat_stream(ClientHandle client, model::ChatCompletionRequest request) {
  json::Value body = model::serialize_chat_completion_request(request, request.model, true);
  // Both reader factories go along, since nothing here decides how the events of the answer are
  // framed.
  co_return co_await detail::open_model_stream<model::ChatCompletionChunk>(
      std::move(client), std::move(request.model), std::move(body),
      detail::StreamReaders<model::ChatCompletionChunk>{&sse_reader, &event_stream_reader});
}

asio::awaitable<Result<model::EmbeddingResponse>> LlmClient::embed(ClientHandle client,
                                                                   model::EmbeddingRequest request) {
  // Serializing in a statement of its own matters: C++ leaves the order of argument evaluation
  // open, so inside the call below `request.model` could be moved out before the serializer reads
  // it. The other endpoints that move the model keep the same order.
  json::Value body = model::serialize_embedding_request(request);
  co_return co_await post_model_json<model::EmbeddingResponse>(std::move(client), std::move(request.model),
                                                               std::move(body), &Provider::embeddings_path,
                                                               &model::deserialize_embedding_response);
}

asio::awaitable<Result<model::ImagesResponse>> LlmClient::image_generate(ClientHandle client,
                                                                         model::CreateImageRequest request) {
  json::Value body = model::serialize_create_image_request(request);
  // The model is optional here; without one the helper receives an empty name, while the body is
  // still serialized from the request as given.
  co_return co_await post_model_json<model::ImagesResponse>(std::move(client), request.model.value_or(std::string()),
                                                            std::move(body), &Provider::image_generations_path,
                                                            &model::deserialize_images_response);
}

asio::awaitable<Result<std::string>> LlmClient::speech(ClientHandle client, model::CreateSpeechRequest request) {
  json::Value body = model::serialize_create_speech_request(request);
  // The answer is raw bytes held in a std::string, so no deserializer is passed.
  co_return co_await detail::post_model_binary(std::move(client), std::move(request.model), std::move(body),
                                               &Provider::speech_path);
}

asio::awaitable<Result<model::TranscriptionResponse>> LlmClient::transcribe(ClientHandle client,
                                                                            model::CreateTranscriptionRequest request) {
  json::Value body = model::serialize_create_transcription_request(request);
  co_return co_await post_model_json<model::TranscriptionResponse>(std::move(client), std::move(request.model),
                                                                   std::move(body), &Provider::transcriptions_path,
                                                                   &model::deserialize_transcription_response);
}

asio::awaitable<Result<model::ModerationResponse>> LlmClient::moderate(ClientHandle client,
                                                                       model::ModerationRequest request) {
  json::Value body = model::serialize_moderation_request(request);
  // As in `image_generate`, a missing model is passed on as an empty name.
  co_return co_await post_model_json<model::ModerationResponse>(
      std::move(client), request.model.value_or(std::string()), std::move(body), &Provider::moderations_path,
      &model::deserialize_moderation_response);
}

asio::awaitable<Result<model::RerankResponse>> LlmClient::rerank(ClientHandle client, model::RerankRequest request) {
  json::Value body = model::serialize_rerank_request(request);
  // The response type, path method and deserializer belong together; a new endpoint in this style
  // has to supply a matching set of all three.
  co_return co_await post_model_json<model::RerankResponse>(std::move(client), std::move(request.model),
                                                            std::move(body), &Provider::rerank_path,
                                                            &model::deserialize_rerank_response);
}

asio::awaitable<Result<model::SearchResponse>> LlmClient::search(ClientHandle client, model::SearchRequest request) {
  json::Value body = model::serialize_search_request(request);
  co_return co_await post_model_json<model::SearchResponse>(std::move(client), std::move(request.model),
                                                            std::move(body), &Provider::search_path,
                                                            &model::deserialize_search_response);
}

asio::awaitable<Result<model::OcrResponse>> LlmClient::ocr(ClientHandle client, model::OcrRequest request) {
  json::Value body = model::serialize_ocr_request(request);
  co_return co_await post_model_json<model::OcrResponse>(std::move(client), std::move(request.model), std::move(body),
                                                         &Provider::ocr_path, &model::deserialize_ocr_response);
}

asio::awaitable<Result<model::ModelsListResponse>> LlmClient::list_models(ClientHandle client) {
  // The provider must be fetched before `client` is moved into the request below, and this handle
  // is kept across the wait because decoding the answer needs it.
  ProviderPtr own = client->provider();
  Result<json::Value> answer = co_await detail::get_client_json(std::move(client), &Provider::models_path);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // There is no model to choose a provider by, so the client's own one decodes the list.
  co_return detail::decode_answer<model::ModelsListResponse>(*own, std::move(*answer),
                                                             &model::deserialize_models_list_response);
}

}  // namespace drova::client
