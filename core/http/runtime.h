// drova::http::Runtime: the process-wide asynchronous runtime.
//
// N worker threads (N = the number of CPUs, or DROVA_LLM_WORKER_THREADS when
// it holds a positive number), each running its own asio::io_context (a
// "lane"), plus a small separate blocking pool for work that may block
// (handing results to Python under the interpreter lock). One io_context
// shared by all workers wakes an idle thread for every handler, which costs
// several times the work of a small HTTP exchange; with lanes, one client's
// transfers and the tasks spawned on its strand stay on one thread, and
// clients and tasks are spread over the lanes round-robin.
//
// Created on first use by `Runtime::get()`, never at static-initialisation
// time, and never torn down: at process exit the lanes are stopped (not
// joined), so exit neither hangs on a blocked thread nor runs destructors
// under live I/O. All members are thread-safe.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace drova::http {

class Runtime {
 public:
  // The runtime, created (workers started) on the first call from any thread.
  static Runtime& get();

  // The io_context of the next lane, round-robin.
  asio::io_context& next_lane();
  // A new strand on the next lane: work posted to it never runs concurrently.
  asio::strand<asio::io_context::executor_type> make_strand() { return asio::make_strand(next_lane()); }
  asio::thread_pool& blocking_pool() { return *blocking_; }
  std::size_t worker_count() const { return lanes_.size(); }

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

 private:
  struct Lane {
    Lane() : io(1), work(io.get_executor()) {}
    asio::io_context io;
    // Keeps run() going while idle; never released: lanes stop only at exit.
    asio::executor_work_guard<asio::io_context::executor_type> work;
  };

  explicit Runtime(std::size_t workers);
  ~Runtime() = delete;  // lives until the process ends
  void stop_at_exit();
  static void run_worker(asio::io_context* io);

  std::vector<std::unique_ptr<Lane>> lanes_;
  std::atomic<std::size_t> next_{0};
  asio::thread_pool* blocking_;
};

// The worker count for an environment value (DROVA_LLM_WORKER_THREADS) and a
// CPU count: a positive decimal number wins, anything else (absent, empty,
// zero, junk) gives `cpus`, and never less than 1.
std::size_t worker_count_for(std::optional<std::string_view> env_value, std::size_t cpus);

}  // namespace drova::http
