// drova::http tasks: running core operations on the runtime and cancelling them.
//
// `spawn` starts an `asio::awaitable<Result<T>>` on a fresh strand of the
// runtime and calls `done(Result<T>)` on that strand when it ends. The
// returned CancelHandle is the thread-safe way to stop it: `cancel()` posts a
// terminal cancellation onto the task's strand (a cancellation_signal may only
// be emitted on the executor that owns the operation). A cancelled operation
// abandons its HTTP transfer or retry wait at once and completes with
// `cancelled_error()`. Exceptions never leave a task: one thrown inside
// becomes an InternalError result.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include <exception>
#include <memory>
#include <string>

#include "core/error/llm_error.h"
#include "core/http/runtime.h"

namespace drova::http {

// The result of an operation stopped by cancellation.
LlmError cancelled_error();
bool is_cancelled(const LlmError& error);

// Inside a coroutine: true iff this task has been asked to stop.
asio::awaitable<bool> stop_requested();

using TaskStrand = asio::strand<asio::io_context::executor_type>;

class CancelHandle {
 public:
  CancelHandle() = default;
  // Requests terminal cancellation; safe from any thread, any number of times.
  void cancel() const;
  explicit operator bool() const { return state_ != nullptr; }

  struct State {
    explicit State(TaskStrand s) : strand(std::move(s)) {}
    TaskStrand strand;
    asio::cancellation_signal signal;  // touched only on `strand`
  };
  explicit CancelHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

namespace detail {

std::string describe_exception(std::exception_ptr e);

template <typename T, typename Done>
asio::awaitable<void> run_task(asio::awaitable<Result<T>> op, Done done, std::shared_ptr<CancelHandle::State> keep) {
  // Cancellation is reported through results, not exceptions.
  co_await asio::this_coro::throw_if_cancelled(false);
  std::exception_ptr failure;
  try {
    Result<T> result = co_await std::move(op);
    done(std::move(result));
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  done(Result<T>(std::unexpected(LlmError::internal("task failed: " + describe_exception(failure)))));
  (void)keep;
}

}  // namespace detail

// Starts `op` on `strand`; `done(Result<T>)` runs on that strand exactly
// once. `op` must not have been started. Running the requests of one client
// on that client's strand (HttpClient::strand()) saves a thread hop per
// transport event; a fresh strand lets CPU-heavy work spread over workers.
template <typename T, typename Done>
CancelHandle spawn_on(TaskStrand strand, asio::awaitable<Result<T>> op, Done done) {
  auto state = std::make_shared<CancelHandle::State>(std::move(strand));
  asio::co_spawn(state->strand, detail::run_task<T, Done>(std::move(op), std::move(done), state),
                 asio::bind_cancellation_slot(state->signal.slot(), asio::detached));
  return CancelHandle(state);
}

// Starts `op` on a new strand of the runtime.
template <typename T, typename Done>
CancelHandle spawn(asio::awaitable<Result<T>> op, Done done) {
  return spawn_on<T, Done>(Runtime::get().make_strand(), std::move(op), std::move(done));
}

}  // namespace drova::http
