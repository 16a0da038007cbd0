// The entry guard every function the interpreter calls runs its body under.
//
// `guarded(body)` marks the thread as holding the interpreter lock (gil.h),
// releases references parked by lock-less threads, runs the body and turns any
// C++ exception it throws into a Python one (MemoryError, or the panic exception
// of errors.h), so no C++ exception ever unwinds into the interpreter. The body
// follows the interpreter's convention: it returns a new reference, or null /
// -1 with an exception set.
//
// Thread-safety: call only from functions the interpreter calls with its lock.
#pragma once

#include <cxxabi.h>

#include <chrono>
#include <thread>
#include <type_traits>

#include "bindings/pyapi/errors.h"
#include "bindings/pyapi/gil.h"

namespace drova::pyapi {

// At exit the interpreter ends a daemon thread that asks for the lock again by
// unwinding it (pthread_exit). That unwinding cannot pass an entry point (the
// interpreter's C caller expects a return), so the thread stays parked here,
// without the lock, until the process is gone.
[[noreturn]] inline void park_exiting_thread() noexcept {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

template <typename Body>
auto guarded(Body&& body) noexcept -> decltype(body()) {
  using R = decltype(body());
  static_assert(std::is_pointer_v<R> || std::is_integral_v<R>,
                "an entry point returns an object pointer or a status");
  GilMarker marker;
  try {
    return body();
  } catch (abi::__forced_unwind&) {
    park_exiting_thread();
  } catch (...) {
    raise_current_cpp_exception();
    if constexpr (std::is_pointer_v<R>) {
      return nullptr;
    } else {
      return -1;
    }
  }
}

// The same for bodies that cannot report failure (deallocation): a C++ exception
// is reported through the unraisable-exception hook.
template <typename Body>
void guarded_void(Body&& body) noexcept {
  GilMarker marker(/*drain=*/false);
  try {
    body();
  } catch (abi::__forced_unwind&) {
    park_exiting_thread();
  } catch (...) {
    // A deallocation may run while an exception propagates; keep that one.
    PendingError propagating = PendingError::fetch();
    raise_current_cpp_exception();
    PyErr_WriteUnraisable(nullptr);
    std::move(propagating).restore();
  }
}

// A method table entry's function pointer, whatever its calling convention
// (the interpreter calls it through the flags given with it).
template <typename F>
PyCFunction method_pointer(F* function) noexcept {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

}  // namespace drova::pyapi
