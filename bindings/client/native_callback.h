// Python callables whose body is a C++ function object.
//
// The bridge hands the event loop small callables (a future's done-callback,
// the wake-up of a stream's waiters). `make_callback(fn)` wraps a function
// object taking the positional arguments of a call and returning a new
// reference (empty with a Python error set on failure). The object owns the
// function and destroys it when Python releases the object; it accepts no
// keyword arguments. The callable's class is private to the module: it is made
// once per process and never registered.
//
// Thread-safety: needs the interpreter lock.
#pragma once

#include <functional>
#include <span>

#include "bindings/pyapi/ref.h"

namespace drova::bindings {

using CallbackBody = std::move_only_function<pyapi::Ref(std::span<PyObject* const> args)>;

// A new callable object running `body`; empty with the error set on failure.
pyapi::Ref make_callback(CallbackBody body);

}  // namespace drova::bindings
