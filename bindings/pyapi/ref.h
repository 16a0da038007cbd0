// Owned and borrowed references to Python objects.
//
// `Ref` owns exactly one strong reference and gives it back when it is destroyed
// or reset; it cannot be copied, only moved, so a reference is released once.
// `Borrowed` names an object some other owner keeps alive and releases nothing.
// Functions of the binding layer take `Borrowed` and return `Ref`; an empty `Ref`
// returned from a function means "failed, with a Python exception set".
//
// Thread-safety: both may only be created, used and destroyed by a thread that
// holds the interpreter lock. A reference that must be dropped on a thread
// without the lock goes into a `SendableRef` (gil.h).
#pragma once

#include <atomic>
#include <utility>

#include "bindings/python.h"

namespace drova::pyapi {

namespace detail {
// Set when the interpreter begins to exit (`mark_interpreter_exiting`, gil.h).
// From then on only the exiting thread releases references: another thread
// may be a daemon thread that the interpreter is ending by unwinding it
// without the lock, and its references must leak rather than be released.
extern std::atomic<bool> interpreter_exiting;
bool on_exiting_thread() noexcept;
}  // namespace detail

// Releases one reference (null allowed), unless this thread may no longer
// touch Python at exit (above).
inline void release_ref(PyObject* object) noexcept {
  if (object == nullptr) return;
  if (detail::interpreter_exiting.load(std::memory_order_relaxed) && !detail::on_exiting_thread()) return;
  Py_DECREF(object);
}

class Ref {
 public:
  Ref() noexcept = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    Ref old(std::move(*this));
    ptr_ = std::exchange(other.ptr_, nullptr);
    return *this;
  }
  ~Ref() { release_ref(ptr_); }

  // Takes over a new reference, typically the result of a C-API call (null allowed).
  [[nodiscard]] static Ref steal(PyObject* object) noexcept { return Ref(object); }
  // Adds a reference of its own to an object someone else owns (null allowed).
  [[nodiscard]] static Ref borrow(PyObject* object) noexcept {
    Py_XINCREF(object);
    return Ref(object);
  }

  PyObject* get() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

  // Hands the reference to the caller (for returning to the interpreter, or to a
  // C-API call that steals it); the Ref is empty afterwards.
  [[nodiscard]] PyObject* release() noexcept { return std::exchange(ptr_, nullptr); }
  [[nodiscard]] Ref dup() const noexcept { return borrow(ptr_); }
  void reset() noexcept { release_ref(std::exchange(ptr_, nullptr)); }

 private:
  explicit Ref(PyObject* object) noexcept : ptr_(object) {}
  PyObject* ptr_ = nullptr;
};

// A non-owning view; never null when handed to the binding layer's conversions.
class Borrowed {
 public:
  Borrowed(PyObject* object) noexcept : ptr_(object) {}  // NOLINT: implicit by design
  Borrowed(const Ref& ref) noexcept : ptr_(ref.get()) {}  // NOLINT: implicit by design

  PyObject* get() const noexcept { return ptr_; }
  PyTypeObject* type() const noexcept { return Py_TYPE(ptr_); }
  bool is_none() const noexcept { return ptr_ == Py_None; }
  [[nodiscard]] Ref ref() const noexcept { return Ref::borrow(ptr_); }

 private:
  PyObject* ptr_;
};

// A new reference to None, True or False.
inline Ref none() noexcept { return Ref::borrow(Py_None); }
inline Ref boolean(bool value) noexcept { return Ref::borrow(value ? Py_True : Py_False); }

}  // namespace drova::pyapi
