// drova::http::Runtime: the process-wide asynchronous runtime.
//
// One asio::io_context run by N worker threads (N = the number of CPUs, or
// DROVA_LLM_WORKER_THREADS when it holds a positive number), plus a small
// separate blocking pool for work that may block (handing results to Python
// under the interpreter lock). Created on first use by `Runtime::get()`, never
// at static-initialisation time, and never torn down: at process exit the
// workers are stopped (not joined), so exit neither hangs on a blocked thread
// nor runs destructors under live I/O. All members are thread-safe.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace drova::http {

class Runtime {
 public:
  // The runtime, created (workers started) on the first call from any thread.
  static Runtime& get();

  asio::io_context& io_context() { return io_; }
  asio::io_context::executor_type executor() { return io_.get_executor(); }
  // A new strand on the workers: work posted to it never runs concurrently.
  asio::strand<asio::io_context::executor_type> make_strand() { return asio::make_strand(io_); }
  asio::thread_pool& blocking_pool() { return *blocking_; }
  std::size_t worker_count() const { return workers_; }

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

 private:
  explicit Runtime(std::size_t workers);
  ~Runtime() = delete;  // lives until the process ends
  void stop_at_exit();
  static void run_worker(Runtime* self);

  asio::io_context io_;
  // Keeps run() going while idle; never released, as the runtime only stops
  // at process exit.
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::size_t workers_;
  asio::thread_pool* blocking_;
};

// The worker count for an environment value (DROVA_LLM_WORKER_THREADS) and a
// CPU count: a positive decimal number wins, anything else (absent, empty,
// zero, junk) gives `cpus`, and never less than 1.
std::size_t worker_count_for(std::optional<std::string_view> env_value, std::size_t cpus);

}  // namespace drova::http
