// drova::http AWS event streams: `parse_event_stream_headers`,
// `EventStreamFramer`, `EventStreamDecoder` and `post_eventstream`.
//
// A frame is a 12-byte prelude (total length, headers length, CRC-32 of the
// first 8 bytes), a header block, a payload and a CRC-32 of everything before
// it; integers are big-endian. The framer checks the prelude as soon as it
// has arrived and refuses a frame that declares more than 16 MiB before
// buffering it (neither can be skipped safely, so both end the stream); a
// frame with a bad message CRC or header block is reported and passed over.
//
// EventStreamDecoder turns frames into items: for ":message-type" "event" it
// hands the ":event-type" and the payload text to a per-provider hook; for
// "exception" it reports the service's exception; other frames are skipped.
// One owner; not thread-safe. parse_event_stream_headers is pure.
#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error/llm_error.h"
#include "core/http/item_stream.h"
#include "core/http/response.h"
#include "core/http/senders.h"

namespace drova::http {

inline constexpr std::string_view kEventStreamTarget = "drova_llm::http::eventstream";

using EventStreamHeaders = std::vector<std::pair<std::string, std::string>>;

// The string headers (type 7) of a header block, in order; the nine other
// types are checked for length and passed over. LlmError::Streaming on a
// malformed block (no partial list).
Result<EventStreamHeaders> parse_event_stream_headers(std::string_view block);

struct EventStreamFrame {
  EventStreamHeaders headers;
  std::string payload;
  // The last ":event-type" / ":message-type" string header, if any.
  std::optional<std::string> event_type;
  std::optional<std::string> message_type;
};

class EventStreamFramer {
 public:
  static constexpr std::size_t kMaxFrame = 16 * 1024 * 1024;
  static constexpr std::size_t kPrelude = 12;
  static constexpr std::size_t kMinFrame = kPrelude + 4;

  enum class Kind { Frame, Error, NeedMore, End };
  struct Step {
    Kind kind;
    std::optional<EventStreamFrame> frame;
    std::optional<LlmError> error;
  };

  // The next frame, error or end; NeedMore when a piece must come first.
  Step next();
  void push(std::string_view piece);
  void finish();
  void fail(LlmError error);

 private:
  std::string buffer_;
  std::size_t pos_ = 0;  // start of the next frame
  bool finished_ = false;
  bool ended_ = false;
  std::optional<LlmError> pending_;
};

// What a provider makes of one event: an item, an error item, or nothing.
template <typename Item>
using EventHook = std::function<std::optional<Result<Item>>(std::string_view event_type, std::string_view payload)>;

namespace detail {
// The item of an "event" frame whose payload is not UTF-8, or of an
// "exception" frame; nullopt when the frame goes to the hook or is skipped.
std::optional<LlmError> event_frame_error(const EventStreamFrame& frame, bool& to_hook);
}  // namespace detail

// Applies the message-type rules to one frame: "event" goes to the hook (a
// payload that is not UTF-8 is an error item), "exception" is an error item,
// any other frame gives nothing.
template <typename Item>
std::optional<Result<Item>> decode_event_frame(const EventStreamFrame& frame, const EventHook<Item>& hook) {
  bool to_hook = false;
  if (auto e = detail::event_frame_error(frame, to_hook)) return Result<Item>(std::unexpected(std::move(*e)));
  if (!to_hook) return std::nullopt;
  return hook(frame.event_type ? std::string_view(*frame.event_type) : std::string_view(), frame.payload);
}

template <typename Item>
class EventStreamDecoder final : public ItemStream<Item> {
 public:
  EventStreamDecoder(Response body, EventHook<Item> hook) : body_(std::move(body)), hook_(std::move(hook)) {}

  asio::awaitable<std::optional<Result<Item>>> next() override {
    for (;;) {
      EventStreamFramer::Step step = framer_.next();
      switch (step.kind) {
        case EventStreamFramer::Kind::Frame:
          if (auto item = decode_event_frame<Item>(*step.frame, hook_)) co_return std::move(*item);
          break;
        case EventStreamFramer::Kind::Error:
          co_return Result<Item>(std::unexpected(std::move(*step.error)));
        case EventStreamFramer::Kind::End:
          body_.abandon();
          co_return std::nullopt;
        case EventStreamFramer::Kind::NeedMore: {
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
  EventStreamFramer framer_;
  EventHook<Item> hook_;
};

// Opens an event stream: a JSON POST through the retry loop inside the span
// "post_eventstream" (target drova_llm::http::eventstream); the 2xx body
// becomes an EventStreamDecoder over `hook`. The answer's Content-Type is not
// examined.
template <typename Item>
asio::awaitable<Result<std::unique_ptr<ItemStream<Item>>>> post_eventstream(ClientRef client, std::string url,
                                                                            SharedBytes body, AuthHeader auth,
                                                                            HeaderList headers,
                                                                            std::uint32_t max_retries,
                                                                            EventHook<Item> hook) {
  auto opened = co_await open_stream(std::move(client), std::move(url), std::move(body), std::move(auth),
                                     std::move(headers), max_retries, kEventStreamTarget, "post_eventstream");
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  co_return std::unique_ptr<ItemStream<Item>>(new EventStreamDecoder<Item>(std::move(*opened), std::move(hook)));
}

}  // namespace drova::http
