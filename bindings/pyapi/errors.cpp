/*
 * Takes pending Python exceptions out of the interpreter, rewords or chains them, and puts them
 * back. Code that must call into Python while an error is pending first moves it into a
 * `PendingError`, which owns the references until `restore()` hands them back. New errors with a
 * text are set through `raise`, and a caught C++ exception becomes either MemoryError or the panic
 * exception. The panic class is the one piece of shared state, made on first use.
 */
#include "bindings/pyapi/errors.h"

#include <atomic>
#include <exception>
#include <new>

namespace drova::pyapi {

PendingError PendingError::fetch() noexcept {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PendingError error;
  if (type == nullptr) return error;
  PyErr_NormalizeException(&type, &value, &traceback);
  // Normalising does not attach the traceback to the value; without this it would be lost when
  // only the value is kept, as a cause is.
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  error.type_ = Ref::steal(type);
  error.value_ = Ref::steal(value);
  error.traceback_ = Ref::steal(traceback);
  return error;
}

std::string PendingError::message() const {
  Ref text = Ref::steal(value_ ? PyObject_Str(value_.get()) : nullptr);
  Py_ssize_t size = 0;
  const char* utf8 = text ? PyUnicode_AsUTF8AndSize(text.get(), &size) : nullptr;
  // str() can run Python code that raises, and a lone surrogate has no UTF-8 form; either error is
  // dropped here.
  if (utf8 == nullptr) {
    PyErr_Clear();
    return "<exception str() failed>";
  }
  return std::string(utf8, static_cast<std::size_t>(size));
}

void PendingError::restore() && noexcept {
  // PyErr_Restore takes over all three references, so this object is empty afterwards.
  PyErr_Restore(type_.release(), value_.release(), traceback_.release());
}

void raise(PyObject* type, std::string_view message) noexcept {
  // With "replace", malformed bytes become U+FFFD instead of raising a decode error. If no text
  // can be made, that failure stays pending in place of `type`.
  Ref text = Ref::steal(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (text) PyErr_SetObject(type, text.get());
}

std::string type_name(PyTypeObject* type) {
  Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__qualname__"));
  Py_ssize_t size = 0;
  const char* utf8 = name && PyUnicode_Check(name.get()) ? PyUnicode_AsUTF8AndSize(name.get(), &size)
                                                          : nullptr;
  if (utf8 == nullptr) {
    PyErr_Clear();
    return "<failed to extract type name>";
  }
  return std::string(utf8, static_cast<std::size_t>(size));
}

void raise_cast_error(Borrowed object, std::string_view expected) {
  std::string message;
  if (object.is_none()) {
    message = "'None' is not an instance of '";
  } else {
    // An int where "str" is expected gives "'int' object is not an instance of 'str'".
    message = "'" + type_name(object.type()) + "' object is not an instance of '";
  }
  message.append(expected).append("'");
  raise(PyExc_TypeError, message);
}

void raise_conversion_error(Borrowed object, std::string_view expected) {
  std::string message = "'" + type_name(object.type()) + "' object cannot be converted to '";
  message.append(expected).append("'");
  raise(PyExc_TypeError, message);
}

void wrap_argument_error(std::string_view parameter) noexcept {
  PendingError error = PendingError::fetch();
  if (!error) return;
  if (!error.is_exactly(PyExc_TypeError)) {
    std::move(error).restore();
    return;
  }
  try {
    // A failed conversion for parameter `id` might read "argument 'id': 'int' object is not an
    // instance of 'str'".
    std::string message = "argument '";
    message.append(parameter).append("': ").append(error.message());
    Ref cause = Ref::steal(PyException_GetCause(error.value()));
    raise(PyExc_TypeError, message);
    if (cause) {
      PendingError wrapped = PendingError::fetch();
      if (wrapped) PyException_SetCause(wrapped.value(), cause.release());
      std::move(wrapped).restore();
    }
  } catch (...) {
    // Only building the text can throw, which is before `raise`, so the first error is still whole
    // and goes back.
    std::move(error).restore();
  }
}

void raise_with_cause(PyObject* type, std::string_view message, PendingError cause) noexcept {
  raise(type, message);
  if (!cause) return;
  PendingError error = PendingError::fetch();
  if (error && cause.value() != nullptr) {
    // PyException_SetCause steals a reference, while `cause` still releases its own on return.
    Py_INCREF(cause.value());
    PyException_SetCause(error.value(), cause.value());
  }
  std::move(error).restore();
}

PyObject* panic_exception_type() noexcept {
  static std::atomic<PyObject*> cell{nullptr};
  if (PyObject* type = cell.load(std::memory_order_acquire)) return type;
  PyObject* created = PyErr_NewExceptionWithDoc(
      "_internal_bindings.PanicException",
      "An internal fault of the binding layer; not meant to be caught as a normal error.",
      PyExc_BaseException, nullptr);
  if (created == nullptr) return nullptr;
  PyObject* expected = nullptr;
  // Making the class may run Python code; if another thread won meanwhile, its
  // class is the one everybody uses.
  if (!cell.compare_exchange_strong(expected, created, std::memory_order_acq_rel)) {
    Py_DECREF(created);
    // The failed exchange stored the winner's class in `expected`. The cell keeps its reference
    // for good, so callers get a borrowed pointer.
    return expected;
  }
  return created;
}

void raise_panic(std::string_view message) noexcept {
  PyObject* type = panic_exception_type();
  if (type == nullptr) {
    PyErr_Clear();
    type = PyExc_SystemError;
  }
  raise(type, message);
}

void raise_current_cpp_exception() noexcept {
  try {
    // Rethrowing lets the handlers sort by type; bad_alloc comes first because it derives from
    // std::exception. With no exception being handled, `throw;` would terminate the process.
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_panic(e.what());
  } catch (...) {
    raise_panic("unknown C++ exception");
  }
}

}  // namespace drova::pyapi
