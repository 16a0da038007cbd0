// Native client handles held by Python objects bound to their creating thread.
//
// `BoundHandle<Handle>` is the value of such an object (DefaultClient): the
// shared handle of the native client and the identity of the thread that made
// it. Methods check the calling thread with `on_owner_thread`. The handle is
// released on the runtime, never in place: whichever thread drops the Python
// object (its owner, another Python thread, the interpreter at exit), the
// native client's last reference, and with it the client's teardown, goes to a
// runtime worker, so the object can be released anywhere without blocking a
// Python thread or leaking the client.
//
// Thread-safety: `current_thread_id` works on any thread; a BoundHandle is
// created and destroyed under the interpreter lock.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace drova::bindings {

// Unique for each thread over the life of the process.
std::uint64_t current_thread_id() noexcept;

// Hands a reference to the runtime, which drops it on a worker.
void release_on_runtime(std::shared_ptr<const void> reference) noexcept;

template <typename Handle>
struct BoundHandle {
  using HandleType = Handle;

  explicit BoundHandle(Handle h) : handle(std::move(h)), owner(current_thread_id()) {}
  BoundHandle(BoundHandle&&) noexcept = default;
  BoundHandle& operator=(BoundHandle&&) = delete;
  ~BoundHandle() {
    if (handle) release_on_runtime(std::move(handle));
  }

  bool on_owner_thread() const noexcept { return owner == current_thread_id(); }

  Handle handle;
  std::uint64_t owner;
};

}  // namespace drova::bindings
