// drova::http::HttpClient: the HTTP client of one LlmClient.
//
// Owns one libcurl multi handle, driven on a strand of the runtime through
// curl's socket and timer callbacks: one connection pool (HTTP/1.1 keep-alive,
// HTTP/2 multiplexed over TLS via ALPN), the default headers and the total
// request timeout (from connecting until the whole body has been read; zero
// times out at once). TLS is always verified, against SSL_CERT_FILE /
// SSL_CERT_DIR when set, else the system bundle. Only http and https URLs
// with a host are accepted, redirects are never followed and URLs go out as
// given. Header names and values are checked before anything is sent.
//
// Thread-safe: any number of `send` calls may run at once from any thread.
// Held by shared_ptr; in-flight requests keep the machinery alive after the
// client is gone. The retry hooks (sleeper, clock) live here so tests can make
// retry waits instant.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/error/llm_error.h"
#include "core/http/headers.h"
#include "core/http/request.h"
#include "core/http/response.h"

namespace drova::http {

// HTTP/2 is negotiated over TLS only (ALPN); cleartext is always HTTP/1.1.
enum class HttpVersion { Http1_1, Http2 };

// How a retry loop waits. Implementations must honour cancellation.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Waits for `delay`; returns false when the wait was cancelled.
  virtual asio::awaitable<bool> sleep(std::chrono::nanoseconds delay) = 0;
};

// The sleeper on the runtime's timers.
std::shared_ptr<Sleeper> timer_sleeper();

using WallClock = std::function<std::chrono::system_clock::time_point()>;

struct HttpClientOptions {
  HeaderList default_headers;  // sent for names a request does not carry itself
  std::chrono::nanoseconds timeout = std::chrono::seconds(60);
  HttpVersion http_version = HttpVersion::Http1_1;
  // Bound of a streamed body's queue; the transfer pauses while it is full.
  std::size_t stream_buffer_bytes = 256 * 1024;
  // A body read whole that grows past this fails with a body error.
  std::size_t max_body_bytes = std::size_t{1} << 30;
  // Trust anchors; when unset, SSL_CERT_FILE / SSL_CERT_DIR, else the system's.
  std::optional<std::string> ca_file;
  std::optional<std::string> ca_dir;
  std::shared_ptr<Sleeper> sleeper;  // null: the runtime's timers
  WallClock clock;                   // null: the system clock
};

namespace detail {
class Core;
}

class HttpClient {
 public:
  // Builds a client; nothing is sent. Invalid default headers give
  // LlmError::InvalidHeader; a later default header replaces an earlier one of
  // the same name.
  static Result<std::shared_ptr<HttpClient>> create(HttpClientOptions options = {});

  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends one request and completes once the final status and headers have
  // arrived, or with LlmError::Network: a builder error (bad URL or header;
  // nothing was sent) or a request error (connection, TLS, timeout).
  asio::awaitable<Result<Response>> send(Request request) const;

  // The strand that drives this client's transfers. Tasks spawned on it
  // (spawn_on) are resumed without crossing threads.
  asio::strand<asio::io_context::executor_type> strand() const;

  const HttpClientOptions& options() const { return options_; }
  Sleeper& sleeper() const { return *sleeper_; }
  std::chrono::system_clock::time_point now() const;

 private:
  HttpClient(HttpClientOptions options, std::shared_ptr<detail::Core> core);

  HttpClientOptions options_;
  std::shared_ptr<Sleeper> sleeper_;
  std::shared_ptr<detail::Core> core_;
};

// Checks a URL before it is sent: http or https, a host, no whitespace or
// control bytes. On failure the builder error of LlmError::Network.
Result<void> check_url(std::string_view url);

// Checks every header of a list; on failure the builder error.
Result<void> check_headers(const HeaderList& headers);

}  // namespace drova::http
