// drova::http::Response: a received status and headers, with the body unread.
//
// The body is pulled piece by piece (`next_piece`) or whole (`read_all`).
// Pieces flow through a bounded queue: while it is full the transfer is
// paused, so memory per response stays bounded however fast the server
// sends. A Response has one owner and is not thread-safe; moving it is cheap.
// Dropping it before the body has ended abandons the transfer and closes its
// connection. A body read that is cancelled completes with `cancelled_error()`.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/error/llm_error.h"
#include "core/http/headers.h"

namespace drova::http {

namespace detail {
class Transfer;
}

class Response {
 public:
  Response(std::shared_ptr<detail::Transfer> transfer, std::uint16_t status, HeaderList headers);
  Response(Response&& other) noexcept = default;
  Response& operator=(Response&& other) noexcept;
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;
  ~Response();

  std::uint16_t status() const { return status_; }
  // The headers of the final response, in wire order.
  const HeaderList& headers() const { return headers_; }
  std::optional<std::string_view> header(std::string_view name) const { return find_header(headers_, name); }

  // The next piece of the body, or nullopt once the body has ended. A
  // transport failure (the timeout included) is LlmError::Network; after it
  // the body counts as ended.
  asio::awaitable<Result<std::optional<std::string>>> next_piece();

  // The rest of the body, whole.
  asio::awaitable<Result<std::string>> read_all();

  // Abandons the transfer now; later reads report the end of the body.
  void abandon();

 private:
  std::shared_ptr<detail::Transfer> transfer_;
  std::uint16_t status_ = 0;
  HeaderList headers_;
};

}  // namespace drova::http
