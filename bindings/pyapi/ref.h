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

#include <utility>

#include "bindings/python.h"

namespace drova::pyapi {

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
  ~Ref() { Py_XDECREF(ptr_); }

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
  void reset() noexcept { Py_CLEAR(ptr_); }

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
