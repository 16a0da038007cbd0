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

#include <type_traits>

#include "bindings/pyapi/errors.h"
#include "bindings/pyapi/gil.h"

namespace drova::pyapi {

template <typename Body>
auto guarded(Body&& body) noexcept -> decltype(body()) {
  using R = decltype(body());
  static_assert(std::is_pointer_v<R> || std::is_integral_v<R>,
                "an entry point returns an object pointer or a status");
  GilMarker marker;
  try {
    return body();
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
