// drova::http senders: one logical call per endpoint operation.
//
// Each sender builds its request afresh for every attempt (method, URL,
// Content-Type of a JSON body, the shared body itself, the authorization
// header, then the further headers, all appended in order), runs it through
// `send_with_retry` (except `post_multipart`, which makes one attempt), and
// returns the 2xx body as a JSON value or as bytes. Failures: a transport
// failure is LlmError::Network at once and never retried; a final non-2xx
// status goes through error_from_response; a 2xx body that cannot be read, or
// is not exactly one JSON document for the JSON senders, is LlmError::Network.
//
// Every call runs in an INFO span named after the sender (target
// drova_llm::http::request) with http.method and http.url, and records
// http.status_code and http.retry_count when a 2xx arrives. Calls hold the
// client by shared_ptr; any number may run at once. Cancelling a call (see
// task.h) abandons its request or retry wait.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/error/llm_error.h"
#include "core/http/client.h"
#include "core/http/headers.h"
#include "core/http/request.h"
#include "core/http/response.h"
#include "core/http/retry.h"
#include "core/json/value.h"
#include "core/log/log.h"

namespace drova::http {

using ClientRef = std::shared_ptr<const HttpClient>;
using AuthHeader = std::optional<Header>;

inline constexpr std::string_view kRequestTarget = "drova_llm::http::request";

// The 2xx response of a retried call, body unread, and how many requests it took.
struct RetriedResponse {
  Response response;
  std::uint32_t requests_sent = 0;
};

// Sends `request` (copied per attempt; the body is shared, never copied) until
// a 2xx arrives or the retry policy gives up; at most max_retries + 1 requests.
// `span` (may be null) is where the Retry-After warning is reported.
asio::awaitable<Result<RetriedResponse>> send_with_retry(ClientRef client, std::uint32_t max_retries, Request request,
                                                         const log::AsyncSpan* span = nullptr);

// The request of a JSON POST attempt: Content-Type, body, auth, further headers.
Request json_post_request(std::string url, SharedBytes body, AuthHeader auth, HeaderList headers);

asio::awaitable<Result<json::Value>> post_json_raw(ClientRef client, std::string url, SharedBytes body,
                                                   AuthHeader auth, HeaderList headers, std::uint32_t max_retries);
asio::awaitable<Result<std::string>> post_binary(ClientRef client, std::string url, SharedBytes body, AuthHeader auth,
                                                 HeaderList headers, std::uint32_t max_retries);
asio::awaitable<Result<json::Value>> get_json_raw(ClientRef client, std::string url, AuthHeader auth,
                                                  HeaderList headers, std::uint32_t max_retries);
asio::awaitable<Result<json::Value>> delete_json(ClientRef client, std::string url, AuthHeader auth,
                                                 HeaderList headers, std::uint32_t max_retries);
asio::awaitable<Result<std::string>> get_binary(ClientRef client, std::string url, AuthHeader auth,
                                                HeaderList headers, std::uint32_t max_retries);
// One attempt, never retried (429 and 503 included).
asio::awaitable<Result<json::Value>> post_multipart(ClientRef client, std::string url, MultipartForm form,
                                                    AuthHeader auth, HeaderList headers);

// The error of a final non-2xx response: its body read as lossy UTF-8 text
// ("(failed to read body: {})" when unreadable) through error_from_response.
asio::awaitable<LlmError> error_of_response(Response response, std::optional<RetryAfter> retry_after);

// Opens a streamed JSON POST (requests built as for post_json_raw) through the
// retry loop, inside an INFO span `name` under `target`; the 2xx response is
// returned with its body unread.
asio::awaitable<Result<Response>> open_stream(ClientRef client, std::string url, SharedBytes body, AuthHeader auth,
                                              HeaderList headers, std::uint32_t max_retries, std::string_view target,
                                              std::string_view name);

}  // namespace drova::http
