// drova::http::ItemStream: the generic stream of items a streamed chat yields.
//
// Each `next()` completes with an item (a value or an LlmError) or with
// nullopt at the end of the stream; after the end the owner stops asking.
// One owner; not thread-safe. Dropping a stream closes its HTTP response.
#pragma once

#include <asio/awaitable.hpp>

#include <optional>

#include "core/error/llm_error.h"

namespace drova::http {

template <typename Item>
class ItemStream {
 public:
  virtual ~ItemStream() = default;
  virtual asio::awaitable<std::optional<Result<Item>>> next() = 0;
};

}  // namespace drova::http
