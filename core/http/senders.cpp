/*
 * Sends provider calls over a shared client and turns each outcome into parsed JSON, raw bytes, an
 * open response or an LlmError. The public calls build a Request, and all but post_multipart pass
 * it to send_with_retry, which repeats it until a 2xx status, a final failure or a cancellation.
 * Readers then consume the body of the successful response, while open_stream hands it back
 * unread. Each call opens a log span first and lends it to the retry loop, so that warnings raised
 * there can be tied to the call.
 */
#include "core/http/senders.h"

// g++ 12 misreads asio's coroutine-frame allocator as a new/delete mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "core/http/error_response.h"
#include "core/http/retry.h"
#include "core/http/task.h"
#include "core/http/utf8.h"

namespace drova::http {

namespace {

// A 2xx answer whose body is not valid JSON is reported as a network error of kind Decode; the
// parser's own message is dropped.
LlmError decode_error() { return LlmError::network(TransportError{TransportError::Kind::Decode, 0, {}}); }

Request bodiless_request(Method method, std::string url, AuthHeader auth, HeaderList headers) {
  Request r;
  r.method = method;
  r.url = std::move(url);
  r.headers.reserve(headers.size() + 1);
  // The credential goes ahead of the caller's headers, and nothing is replaced: a caller header
  // with the same name is sent as a second entry.
  if (auth) r.headers.push_back(std::move(*auth));
  for (auto& h : headers) r.headers.push_back(std::move(h));
  return r;
}

// Expects at least one request to have been sent, since sent - 1 is unsigned and would wrap at 0.
// Three requests are recorded as a retry count of 2.
void record_success(log::AsyncSpan& span, std::uint16_t status, std::uint32_t sent) {
  span.record({"http.status_code", status});
  span.record({"http.retry_count", sent - 1});
}

asio::awaitable<Result<json::Value>> read_json(Response response) {
  auto text = co_await response.read_all();
  if (!text) co_return std::unexpected(text.error());
  auto value = json::parse(*text);
  if (!value) co_return std::unexpected(decode_error());
  co_return std::move(*value);
}

asio::awaitable<Result<json::Value>> retried_json(ClientRef client, Request request, std::uint32_t max_retries,
                                                  std::string_view name) {
  // The span reads the method and URL here, before the request is moved into the retry loop below.
  log::AsyncSpan span(log::Level::Info, kRequestTarget, name,
                      {{"http.method", method_name(request.method)}, {"http.url", request.url}});
  auto sent = co_await send_with_retry(std::move(client), max_retries, std::move(request), &span);
  if (!sent) co_return std::unexpected(sent.error());
  record_success(span, sent->response.status(), sent->requests_sent);
  co_return co_await read_json(std::move(sent->response));
}

asio::awaitable<Result<std::string>> retried_bytes(ClientRef client, Request request, std::uint32_t max_retries,
                                                   std::string_view name) {
  log::AsyncSpan span(log::Level::Info, kRequestTarget, name,
                      {{"http.method", method_name(request.method)}, {"http.url", request.url}});
  auto sent = co_await send_with_retry(std::move(client), max_retries, std::move(request), &span);
  if (!sent) co_return std::unexpected(sent.error());
  record_success(span, sent->response.status(), sent->requests_sent);
  // The response stays in this coroutine's frame until the read completes, so it outlives the
  // suspended read.
  co_return co_await sent->response.read_all();
}

std::optional<RetryAfter> retry_after_in(const log::AsyncSpan* span, const HeaderList& headers) {
  if (!span) return parse_retry_after(headers);
  // parse_retry_after may log a warning, so the span is entered around it. The scope lasts only
  // for this synchronous call and is never held across a suspension.
  auto scope = span->enter();
  return parse_retry_after(headers);
}

}  // namespace

Request json_post_request(std::string url, SharedBytes body, AuthHeader auth, HeaderList headers) {
  Request r;
  r.method = Method::Post;
  r.url = std::move(url);
  // Room for the caller's headers plus Content-Type and the optional credential.
  r.headers.reserve(headers.size() + 2);
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(body);
  if (auth) r.headers.push_back(std::move(*auth));
  for (auto& h : headers) r.headers.push_back(std::move(h));
  return r;
}

// Takes the response by value because it drains the body. The wait is parsed by the caller
// beforehand and is carried into the error whatever the status.
asio::awaitable<LlmError> error_of_response(Response response, std::optional<RetryAfter> retry_after) {
  std::uint16_t status = response.status();
  auto body = co_await response.read_all();
  std::string text;
  if (body) {
    text = utf8_lossy(*body);
  } else {
    // A body that cannot be read does not hide the HTTP failure: the status is still reported,
    // with this note in place of the text.
    text = "(failed to read body: " + llm_error_to_string(body.error()) + ")";
  }
  co_return error_from_response(status, text, retry_after);
}

// Here attempt counts the retries granted and sent counts the requests made. With max_retries 2
// and answers 503, 503, 200, the waits are for attempts 0 and 1 and the result carries sent = 3.
// With max_retries 0 the first failing status is final. The span may be null and is used only
// while parsing Retry-After.
asio::awaitable<Result<RetriedResponse>> send_with_retry(ClientRef client, std::uint32_t max_retries, Request request,
                                                         const log::AsyncSpan* span) {
  std::uint32_t attempt = 0;
  std::uint32_t sent = 0;
  for (;;) {
    // Checked on every round, so a cancelled call sends no further request.
    if (co_await stop_requested()) co_return std::unexpected(cancelled_error());
    ++sent;
    // The request is passed without a move because the next round sends it again; its body is a
    // shared pointer, so repeats can use the same bytes.
    auto response = co_await client->send(request);
    // Only HTTP statuses are retried; a failure of the send itself ends the call at once.
    if (!response) co_return std::unexpected(response.error());
    std::uint16_t status = response->status();
    if (status >= 200 && status <= 299) co_return RetriedResponse{std::move(*response), sent};

    // Parsed before the response can be moved away below, because both the delay and the final
    // error need it.
    std::optional<RetryAfter> retry_after = retry_after_in(span, response->headers());
    auto delay = retry_delay(status, attempt, max_retries, retry_after, client->now());
    // No delay means the status is not retryable or the retries are used up. Only this last
    // response has its body read for the error text.
    if (!delay) co_return std::unexpected(co_await error_of_response(std::move(*response), retry_after));

    ++attempt;
    bool waited = co_await client->sleeper().sleep(*delay);
    // The unread body of a response being retried is given up here, ahead of the cancellation
    // check, so both outcomes of the sleep release it.
    response->abandon();
    if (!waited) co_return std::unexpected(cancelled_error());
  }
}

asio::awaitable<Result<json::Value>> post_json_raw(ClientRef client, std::string url, SharedBytes body,
                                                   AuthHeader auth, HeaderList headers, std::uint32_t max_retries) {
  co_return co_await retried_json(std::move(client),
                                  json_post_request(std::move(url), std::move(body), std::move(auth), std::move(headers)),
                                  max_retries, "post_json_raw");
}

// Sends the same JSON request as post_json_raw but returns the 2xx body as bytes, without parsing
// it.
asio::awaitable<Result<std::string>> post_binary(ClientRef client, std::string url, SharedBytes body, AuthHeader auth,
                                                 HeaderList headers, std::uint32_t max_retries) {
  co_return co_await retried_bytes(std::move(client),
                                   json_post_request(std::move(url), std::move(body), std::move(auth), std::move(headers)),
                                   max_retries, "post_binary");
}

asio::awaitable<Result<json::Value>> get_json_raw(ClientRef client, std::string url, AuthHeader auth,
                                                  HeaderList headers, std::uint32_t max_retries) {
  co_return co_await retried_json(std::move(client),
                                  bodiless_request(Method::Get, std::move(url), std::move(auth), std::move(headers)),
                                  max_retries, "get_json_raw");
}

asio::awaitable<Result<json::Value>> delete_json(ClientRef client, std::string url, AuthHeader auth,
                                                 HeaderList headers, std::uint32_t max_retries) {
  co_return co_await retried_json(std::move(client),
                                  bodiless_request(Method::Delete, std::move(url), std::move(auth), std::move(headers)),
                                  max_retries, "delete_json");
}

asio::awaitable<Result<std::string>> get_binary(ClientRef client, std::string url, AuthHeader auth,
                                                HeaderList headers, std::uint32_t max_retries) {
  co_return co_await retried_bytes(std::move(client),
                                   bodiless_request(Method::Get, std::move(url), std::move(auth), std::move(headers)),
                                   max_retries, "get_binary");
}

// Sends the form exactly once: there is no retry loop, so even a 503 or 429 goes straight back as
// an error, with any Retry-After value attached for the caller.
asio::awaitable<Result<json::Value>> post_multipart(ClientRef client, std::string url, MultipartForm form,
                                                    AuthHeader auth, HeaderList headers) {
  // The span must take the URL before the next statement moves it into the request.
  log::AsyncSpan span(log::Level::Info, kRequestTarget, "post_multipart", {{"http.method", "POST"}, {"http.url", url}});
  Request request = bodiless_request(Method::Post, std::move(url), std::move(auth), std::move(headers));
  // No Content-Type is added here, because the transport sets it along with the boundary it picks.
  request.form = std::make_shared<const MultipartForm>(std::move(form));
  if (co_await stop_requested()) co_return std::unexpected(cancelled_error());
  auto response = co_await client->send(std::move(request));
  if (!response) co_return std::unexpected(response.error());
  std::uint16_t status = response->status();
  // Recorded before the status is judged, so failed uploads carry it too; the retried calls record
  // a status only on success.
  span.record({"http.status_code", status});
  if (status >= 200 && status <= 299) co_return co_await read_json(std::move(*response));
  std::optional<RetryAfter> retry_after = retry_after_in(&span, response->headers());
  co_return std::unexpected(co_await error_of_response(std::move(*response), retry_after));
}

}  // namespace drova::http

namespace drova::http {

// Retries cover only the opening. Once a 2xx response is returned, a failure while reading its
// body reaches the reader and is not repeated here.
asio::awaitable<Result<Response>> open_stream(ClientRef client, std::string url, SharedBytes body, AuthHeader auth,
                                              HeaderList headers, std::uint32_t max_retries, std::string_view target,
                                              std::string_view name) {
  // The span is local to this coroutine, so it covers the wait for the response, retries included,
  // but not the later reading of the stream.
  log::AsyncSpan span(log::Level::Info, target, name, {{"http.method", "POST"}, {"http.url", url}});
  auto sent = co_await send_with_retry(
      std::move(client), max_retries,
      json_post_request(std::move(url), std::move(body), std::move(auth), std::move(headers)), &span);
  if (!sent) co_return std::unexpected(sent.error());
  record_success(span, sent->response.status(), sent->requests_sent);
  co_return std::move(sent->response);
}

}  // namespace drova::http
