#include "core/http/runtime.h"


#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "core/log/log.h"

namespace drova::http {

namespace {

constexpr std::string_view kTarget = "drova_llm::http::runtime";
constexpr std::size_t kBlockingThreads = 2;
// How long process exit waits for workers to leave their current handler.
constexpr auto kExitGrace = std::chrono::milliseconds(250);

std::atomic<Runtime*> g_runtime{nullptr};
std::once_flag g_once;

// Leaked like the runtime: a worker that outlives the exit grace period must
// not touch a destroyed mutex.
struct ExitState {
  std::mutex mu;
  std::condition_variable cv;
  std::size_t running = 0;  // workers inside io_context::run
};
ExitState& exit_state() {
  static ExitState* state = new ExitState;
  return *state;
}

}  // namespace

std::size_t worker_count_for(std::optional<std::string_view> env_value, std::size_t cpus) {
  if (env_value) {
    std::string_view v = *env_value;
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    std::size_t n = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (!v.empty() && ec == std::errc() && ptr == v.data() + v.size() && n > 0) return n;
  }
  return cpus > 0 ? cpus : 1;
}

Runtime& Runtime::get() {
  if (Runtime* rt = g_runtime.load(std::memory_order_acquire)) return *rt;
  std::call_once(g_once, [] {
    const char* env = std::getenv("DROVA_LLM_WORKER_THREADS");
    std::size_t n = worker_count_for(env ? std::optional<std::string_view>(env) : std::nullopt,
                                     std::thread::hardware_concurrency());
    // Deliberately leaked: the runtime outlives every static destructor.
    exit_state();
    auto* rt = new Runtime(n);
    g_runtime.store(rt, std::memory_order_release);
    std::atexit([] {
      if (Runtime* r = g_runtime.load(std::memory_order_acquire)) r->stop_at_exit();
    });
  });
  return *g_runtime.load(std::memory_order_acquire);
}

Runtime::Runtime(std::size_t workers) : blocking_(new asio::thread_pool(kBlockingThreads)) {
  lanes_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) lanes_.push_back(std::make_unique<Lane>());
  for (auto& lane : lanes_) std::thread(&Runtime::run_worker, &lane->io).detach();
}

asio::io_context& Runtime::next_lane() {
  return lanes_[next_.fetch_add(1, std::memory_order_relaxed) % lanes_.size()]->io;
}

void Runtime::run_worker(asio::io_context* io) {
  ExitState& st = exit_state();
  {
    std::lock_guard lock(st.mu);
    ++st.running;
  }
  for (;;) {
    try {
      io->run();
      break;  // stopped: process exit
    } catch (const std::exception& e) {
      // A handler must not take a worker down with it.
      log::event(log::Level::Error, kTarget, "handler threw on a runtime worker", {{"error", e.what()}});
    } catch (...) {
      log::event(log::Level::Error, kTarget, "handler threw on a runtime worker");
    }
  }
  {
    std::lock_guard lock(st.mu);
    --st.running;
  }
  st.cv.notify_all();
}

void Runtime::stop_at_exit() {
  // Stop handing out work and give running handlers a moment to finish, but
  // never join: a worker may be blocked for good.
  for (auto& lane : lanes_) lane->io.stop();
  blocking_->stop();
  ExitState& st = exit_state();
  std::unique_lock lock(st.mu);
  st.cv.wait_for(lock, kExitGrace, [&] { return st.running == 0; });
}

}  // namespace drova::http
