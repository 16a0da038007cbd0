// Who holds the interpreter lock, and releasing references from threads that don't.
//
// The limited API cannot ask whether the current thread holds the interpreter
// lock, so the binding layer keeps a per-thread count: every entry point from
// Python (entry.h), every `AcquireGil` scope raises it, and `AllowThreads` sets
// it to zero while the lock is let go. `gil_held_here()` is therefore true only
// where the lock is certainly held.
//
// `SendableRef` owns a Python reference and may be moved to and destroyed on any
// thread. Destroyed where the lock is held, it releases at once; elsewhere the
// reference goes to `release_later`, which hands it to the release hook (the
// async runtime installs one that posts the release to a thread that takes the
// lock) or, with no hook installed, parks it in a process-wide queue. The queue
// is drained by the next thread that enters the binding layer from Python or
// takes the lock through `AcquireGil`.
//
// Thread-safety: `release_later`, `set_release_hook` and `SendableRef` may be
// used from any thread; everything else needs the interpreter lock.
#pragma once

#include <cstddef>
#include <utility>

#include "bindings/pyapi/ref.h"

namespace drova::pyapi {

bool gil_held_here() noexcept;

// Marks the current thread as holding the interpreter lock for the scope. Made
// by entry points, which the interpreter calls with the lock held. The outermost
// marker drains the pending-release queue unless asked not to (deallocation).
class GilMarker {
 public:
  explicit GilMarker(bool drain = true) noexcept;
  ~GilMarker();
  GilMarker(const GilMarker&) = delete;
  GilMarker& operator=(const GilMarker&) = delete;
};

// Takes the interpreter lock for the scope from any thread the interpreter knows
// or not (PyGILState_Ensure). Must not be used after interpreter finalisation.
class AcquireGil {
 public:
  AcquireGil() noexcept;
  ~AcquireGil();
  AcquireGil(const AcquireGil&) = delete;
  AcquireGil& operator=(const AcquireGil&) = delete;

 private:
  PyGILState_STATE state_;
  int saved_depth_;
};

// Lets the interpreter lock go for the scope (PyEval_SaveThread) and takes it
// back at its end. Python objects must not be touched inside.
class AllowThreads {
 public:
  AllowThreads() noexcept;
  ~AllowThreads();
  AllowThreads(const AllowThreads&) = delete;
  AllowThreads& operator=(const AllowThreads&) = delete;

 private:
  PyThreadState* saved_;
  int saved_depth_;
};

// Releases one strong reference (stolen) now when the lock is held here, or
// later under the lock otherwise. Safe on any thread; never blocks for the lock.
void release_later(PyObject* object) noexcept;

// A hook that takes over a reference to be released under the lock; called on
// threads without the lock. Installing null goes back to the pending queue.
using ReleaseHook = void (*)(PyObject* object) noexcept;
void set_release_hook(ReleaseHook hook) noexcept;

// Called by the thread that runs the interpreter's exit (an atexit hook, with
// the lock): from then on references dropped on other threads leak (ref.h).
void mark_interpreter_exiting() noexcept;

// Releases every reference parked in the queue. Needs the lock.
void drain_pending_releases() noexcept;

// Number of references parked in the queue (for tests).
std::size_t pending_release_count() noexcept;

// An owned reference that may be destroyed on any thread (see above). Creating
// one from a `Ref` and turning it back into a `Ref` need the lock.
class SendableRef {
 public:
  SendableRef() noexcept = default;
  explicit SendableRef(Ref ref) noexcept : ptr_(ref.release()) {}
  SendableRef(const SendableRef&) = delete;
  SendableRef& operator=(const SendableRef&) = delete;
  SendableRef(SendableRef&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  SendableRef& operator=(SendableRef&& other) noexcept {
    SendableRef old(std::move(*this));
    ptr_ = std::exchange(other.ptr_, nullptr);
    return *this;
  }
  ~SendableRef() {
    if (ptr_ != nullptr) release_later(ptr_);
  }

  explicit operator bool() const noexcept { return ptr_ != nullptr; }
  // Back to a plain reference; the lock must be held.
  [[nodiscard]] Ref take() noexcept { return Ref::steal(std::exchange(ptr_, nullptr)); }
  // The object, for use under the lock while this handle keeps it alive.
  PyObject* get() const noexcept { return ptr_; }

 private:
  PyObject* ptr_ = nullptr;
};

}  // namespace drova::pyapi
