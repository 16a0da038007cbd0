// Helpers of the HTTP tests: running a core operation to completion, and
// sleepers that never really sleep.
#pragma once

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/redirect_error.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/http/client.h"
#include "core/http/task.h"

namespace drova::http::testing {

// Runs `op` on the runtime and waits (bounded) for its result.
template <typename T>
Result<T> run(asio::awaitable<Result<T>> op, std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  spawn<T>(std::move(op), [promise](Result<T> r) { promise->set_value(std::move(r)); });
  if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("operation did not finish");
  return future.get();
}

// A spawned operation whose result is awaited later; cancellable.
template <typename T>
struct Running {
  CancelHandle handle;
  std::shared_ptr<std::promise<Result<T>>> promise;
  std::future<Result<T>> future;

  Result<T> get(std::chrono::seconds limit = std::chrono::seconds(60)) {
    if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("operation did not finish");
    return future.get();
  }
};

template <typename T>
Running<T> start(asio::awaitable<Result<T>> op) {
  Running<T> r;
  r.promise = std::make_shared<std::promise<Result<T>>>();
  r.future = r.promise->get_future();
  auto p = r.promise;
  r.handle = spawn<T>(std::move(op), [p](Result<T> res) { p->set_value(std::move(res)); });
  return r;
}

// Records every requested delay and returns at once.
class RecordingSleeper final : public Sleeper {
 public:
  asio::awaitable<bool> sleep(std::chrono::nanoseconds delay) override {
    std::lock_guard lock(mu_);
    delays_.push_back(delay);
    co_return true;
  }
  std::vector<std::chrono::nanoseconds> delays() const {
    std::lock_guard lock(mu_);
    return delays_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::chrono::nanoseconds> delays_;
};

// Waits (on a real timer, an hour) until cancelled; counts the waits begun.
class ParkingSleeper final : public Sleeper {
 public:
  asio::awaitable<bool> sleep(std::chrono::nanoseconds) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
    started_.fetch_add(1);
    asio::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
  }
  int started() const { return started_.load(); }

 private:
  std::atomic<int> started_{0};
};

inline std::shared_ptr<const HttpClient> make_client(HttpClientOptions options = {}) {
  auto c = HttpClient::create(std::move(options));
  if (!c) throw std::runtime_error("client: " + llm_error_to_string(c.error()));
  return *c;
}

inline std::string error_text(const LlmError& e) { return llm_error_to_string(e); }

}  // namespace drova::http::testing
