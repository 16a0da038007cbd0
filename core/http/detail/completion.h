// One stored completion handler of signature void(T), type-erased.
//
// The transport keeps at most one per waiting operation and completes it from
// its strand; completion always posts to the handler's own executor, so user
// code never runs inside a curl callback. Not thread-safe: owned by one strand.
#pragma once

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

#include <memory>
#include <utility>

namespace drova::http::detail {

template <typename T>
class Completion {
 public:
  Completion() = default;

  template <typename Handler>
  explicit Completion(Handler&& handler)
      : impl_(std::make_unique<Impl<std::decay_t<Handler>>>(std::forward<Handler>(handler))) {}

  explicit operator bool() const { return impl_ != nullptr; }

  // Posts the handler with `value` to its executor; the completion is then empty.
  void complete(T value) {
    auto impl = std::move(impl_);
    if (impl) impl->post(std::move(value));
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void post(T value) = 0;
  };

  template <typename H>
  struct Impl final : Base {
    explicit Impl(H h) : handler(std::move(h)), work(asio::get_associated_executor(handler)) {}
    void post(T value) override {
      auto ex = work.get_executor();
      asio::post(ex, [h = std::move(handler), v = std::move(value)]() mutable { std::move(h)(std::move(v)); });
      work.reset();
    }
    H handler;
    asio::executor_work_guard<asio::associated_executor_t<H>> work;
  };

  std::unique_ptr<Base> impl_;
};

// Starts an operation on `strand`: `start(Completion<T>)` runs there. If the
// caller's handler has a cancellation slot, a cancellation posts `on_cancel`
// to the strand (the slot fires on the caller's executor, which is not ours).
template <typename T, typename Strand, typename Start, typename OnCancel, typename Token>
auto async_on_strand(Strand strand, Start start, OnCancel on_cancel, Token&& token) {
  return asio::async_initiate<Token, void(T)>(
      [](auto handler, Strand strand, Start start, OnCancel on_cancel) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
          slot.assign([strand, on_cancel](asio::cancellation_type type) {
            if (type != asio::cancellation_type::none) asio::post(strand, on_cancel);
          });
        }
        asio::post(strand, [start = std::move(start), c = Completion<T>(std::move(handler))]() mutable {
          start(std::move(c));
        });
      },
      token, std::move(strand), std::move(start), std::move(on_cancel));
}

}  // namespace drova::http::detail
