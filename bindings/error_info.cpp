/*
 * Turns the args of a Python exception into an `ErrorInfo` record. The entry point binds its one
 * argument, `read_error_info` reads indices 1 to 3 one by one through `item_at`, and the record is
 * wrapped in a new Python object. A failed read or conversion clears its Python error before the
 * next step, so none is left pending when the object is created.
 */
#include "bindings/error_info.h"

namespace drova::bindings {
namespace {

using pyapi::Ref;

// args[index], or empty (error cleared) when it cannot be read.
Ref item_at(PyObject* args, long index) {
  Ref key = Ref::steal(PyLong_FromLong(index));
  if (!key) throw std::bad_alloc();
  Ref item = Ref::steal(PyObject_GetItem(args, key.get()));
  if (!item) PyErr_Clear();
  return item;
}

// A plain `ValueError("x")` has args of length 1, so indices 1, 2 and 3 all miss and the result is
// 0, false and an empty string. Index 0, the message, is not read.
ErrorInfo read_error_info(PyObject* err) {
  ErrorInfo info;
  Ref args = Ref::steal(PyObject_GetAttrString(err, "args"));
  if (!args) {
    PyErr_Clear();
    return info;
  }
  if (Ref status = item_at(args.get(), 1)) {
    if (!pyapi::Convert<std::uint16_t>::from_python(status, info.status_code)) {
      PyErr_Clear();
      info.status_code = 0;
    }
  }
  if (Ref transient = item_at(args.get(), 2)) {
    // Compares identity with True, so a truthy value such as 1 still reads as false.
    info.is_transient = transient.get() == Py_True;
  }
  if (Ref error_type = item_at(args.get(), 3)) {
    if (!pyapi::Convert<std::string>::from_python(error_type, info.error_type)) {
      PyErr_Clear();
      info.error_type.clear();
    }
  }
  return info;
}

PyObject* drova_llm_error_info(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    static const char* const names[] = {"err"};
    static const pyapi::ParamList params{nullptr, "drova_llm_error_info", names, 1};
    std::array<Ref, 1> slots;
    if (!pyapi::bind_arguments(params, args, nargs, kwnames, slots)) return nullptr;
    return pyapi::create_object<ErrorInfo>(read_error_info(slots[0].get())).release();
  });
}

PyMethodDef error_info_definition = {
    "drova_llm_error_info",
    pyapi::method_pointer(&drova_llm_error_info),
    METH_FASTCALL | METH_KEYWORDS,
    "drova_llm_error_info(err)\n--\n\n"
    "Build a `DrovaLlmErrorInfo` from any exception raised by the `DrovaLlmError` hierarchy.\n"
    "\n"
    "The converter stores `(message, status_code, is_transient, error_type)` in the\n"
    "exception args tuple; this function extracts those values at indices 1\u20133.",
};

}  // namespace

PyMethodDef* error_info_function() { return &error_info_definition; }

}  // namespace drova::bindings
