// drova::http server-sent events: `SseFramer`, `SseStream` and `post_stream`.
//
// SseFramer is the synchronous core: it takes body pieces, keeps at most
// 1,048,576 bytes of text, checks UTF-8 across piece boundaries (a character
// split between two pieces is fine; a sequence that is ill-formed in the
// stream is an error, reported after the complete lines before it) and yields the value of each "data:" line, a "[DONE]"
// end, errors and the end of the stream. Values are views into its buffer,
// valid until the next call. Handled lines are dropped only once they are
// more than half the buffer, so compaction moves fewer bytes than it frees.
//
// SseStream wraps a response body and an event parser (the provider's hook
// turning a data value into an item, an error or nothing). `post_stream`
// opens one through the senders' retry loop. One owner; not thread-safe.
#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/llm_error.h"
#include "core/http/item_stream.h"
#include "core/http/response.h"
#include "core/http/senders.h"

namespace drova::http {

inline constexpr std::string_view kStreamingTarget = "drova_llm::http::streaming";

class SseFramer {
 public:
  static constexpr std::size_t kLimit = 1048576;

  enum class Kind { Data, Error, NeedMore, End };
  struct Step {
    Kind kind;
    std::string_view data;        // Kind::Data: the value, a view into the buffer
    std::optional<LlmError> error;  // Kind::Error
  };

  SseFramer();

  // The next data value, error or end; NeedMore when a piece must be pushed
  // (or the body's end or failure reported) first.
  Step next();
  // A piece of the body; call only after next() answered NeedMore.
  void push(std::string_view piece);
  // The body has ended.
  void finish();
  // The body failed: the error is the next item, then the stream ends.
  void fail(LlmError error);

 private:
  void compact();
  Step end_step();

  std::string buffer_;
  std::size_t pos_ = 0;        // start of the first unhandled line
  std::size_t checked_ = 0;    // bytes known to be valid UTF-8 (a cut character may follow)
  std::size_t dropped_ = 0;    // bytes compacted away, for stream offsets
  bool finished_ = false;
  bool ended_ = false;
  std::optional<LlmError> pending_;   // reported at once
  std::optional<LlmError> deferred_;  // reported once the complete lines are handled
};

// Turns one data value into an item, an error item, or nothing.
template <typename Item>
using EventParser = std::function<std::optional<Result<Item>>(std::string_view)>;

template <typename Item>
class SseStream final : public ItemStream<Item> {
 public:
  SseStream(Response body, EventParser<Item> parser) : body_(std::move(body)), parser_(std::move(parser)) {}

  asio::awaitable<std::optional<Result<Item>>> next() override {
    for (;;) {
      SseFramer::Step step = framer_.next();
      switch (step.kind) {
        case SseFramer::Kind::Data:
          if (auto item = parser_(step.data)) co_return std::move(*item);
          break;
        case SseFramer::Kind::Error:
          co_return Result<Item>(std::unexpected(std::move(*step.error)));
        case SseFramer::Kind::End:
          body_.abandon();
          co_return std::nullopt;
        case SseFramer::Kind::NeedMore: {
          auto piece = co_await body_.next_piece();
          if (!piece) framer_.fail(std::move(piece.error()));
          else if (!*piece) framer_.finish();
          else framer_.push(**piece);
          break;
        }
      }
    }
  }

 private:
  Response body_;
  SseFramer framer_;
  EventParser<Item> parser_;
};

// Opens a server-sent-event stream: a JSON POST through the retry loop inside
// the span "post_stream" (target drova_llm::http::streaming); the 2xx body
// becomes an SseStream over `parser`. No Accept header is added and the
// Content-Type of the answer is not examined.
template <typename Item>
asio::awaitable<Result<std::unique_ptr<ItemStream<Item>>>> post_stream(ClientRef client, std::string url,
                                                                       SharedBytes body, AuthHeader auth,
                                                                       HeaderList headers, std::uint32_t max_retries,
                                                                       EventParser<Item> parser) {
  auto opened = co_await open_stream(std::move(client), std::move(url), std::move(body), std::move(auth),
                                     std::move(headers), max_retries, kStreamingTarget, "post_stream");
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  co_return std::unique_ptr<ItemStream<Item>>(new SseStream<Item>(std::move(*opened), std::move(parser)));
}

}  // namespace drova::http
