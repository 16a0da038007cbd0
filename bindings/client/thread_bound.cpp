/*
 * Hands out thread ids from a process-wide counter and posts the drop of shared references to the
 * runtime's next lane.
 */
#include "bindings/client/thread_bound.h"

#include <asio/post.hpp>

#include <atomic>

#include "core/http/runtime.h"

namespace drova::bindings {

std::uint64_t current_thread_id() noexcept {
  static std::atomic<std::uint64_t> next{1};
  // Drawn once per thread, on its first call; relaxed order is enough because only uniqueness
  // matters.
  thread_local const std::uint64_t id = next.fetch_add(1, std::memory_order_relaxed);
  return id;
}

void release_on_runtime(std::shared_ptr<const void> reference) noexcept {
  try {
    asio::post(http::Runtime::get().next_lane(), [r = std::move(reference)]() mutable { r.reset(); });
  } catch (...) {
    // Out of memory: the reference is dropped here instead.
  }
}

}  // namespace drova::bindings
