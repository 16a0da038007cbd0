// Raising, fetching and rewording Python exceptions.
//
// Every failing helper of the binding layer follows the interpreter's rule: it
// returns an empty `Ref`, false or -1 with a Python exception set. The texts made
// here are the binding layer's fixed messages (cast errors, the argument prefix,
// the panic exception's payload).
//
// Thread-safety: everything here needs the interpreter lock.
#pragma once

#include <string>
#include <string_view>

#include "bindings/pyapi/ref.h"

namespace drova::pyapi {

// The exception that is pending, taken out of the interpreter and normalised
// (its value is an exception instance). Empty when none was pending.
class PendingError {
 public:
  [[nodiscard]] static PendingError fetch() noexcept;

  explicit operator bool() const noexcept { return static_cast<bool>(type_); }
  PyObject* type() const noexcept { return type_.get(); }
  PyObject* value() const noexcept { return value_.get(); }
  // Whether the exception's class is exactly `type` (not a subclass).
  bool is_exactly(PyObject* type) const noexcept { return type_.get() == type; }
  // str() of the exception value, or a stand-in when that fails.
  std::string message() const;

  // Makes this the pending exception again.
  void restore() && noexcept;

 private:
  Ref type_, value_, traceback_;
};

// Sets `type` with a message given as UTF-8 (which may contain NUL bytes).
void raise(PyObject* type, std::string_view message) noexcept;

// The `__qualname__` of a type as UTF-8, or "<failed to extract type name>".
std::string type_name(PyTypeObject* type);

// TypeError "'{}' object is not an instance of '{}'" (the object's type name,
// then `expected`), or "'None' is not an instance of '{}'" for None: the error of
// a failed class check.
void raise_cast_error(Borrowed object, std::string_view expected);

// TypeError "'{}' object cannot be converted to '{}'": a value of the wrong
// built-in type found by the binding layer itself (say `__all__` not a list).
void raise_conversion_error(Borrowed object, std::string_view expected);

// Replaces a pending TypeError (of exactly that class) by TypeError
// "argument '{}': {}" that takes over the first error's cause; any other pending
// exception stays as it is. Call right after an argument's conversion failed.
void wrap_argument_error(std::string_view parameter) noexcept;

// Raises `type` with `message` whose `__cause__` is `cause` (if any).
void raise_with_cause(PyObject* type, std::string_view message, PendingError cause) noexcept;

// The binding layer's exception for internal faults: derives from BaseException
// so that `except Exception` does not swallow it. Null (with an error set) only
// when the class itself cannot be made.
PyObject* panic_exception_type() noexcept;

// Raises the panic exception carrying `message` (falls back to SystemError).
void raise_panic(std::string_view message) noexcept;

// Raises the Python form of the C++ exception being handled: MemoryError for an
// allocation failure, else the panic exception with its text. Call only inside
// a catch block.
void raise_current_cpp_exception() noexcept;

}  // namespace drova::pyapi
