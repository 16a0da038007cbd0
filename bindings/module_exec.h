// Registration of everything Python can see in `_internal_bindings`.
#pragma once

#include "bindings/python.h"

namespace drova::bindings {

// Adds the module's functions, classes and exception classes to `module`, in the
// start-up order. Returns 0, or -1 with a Python exception set.
int module_exec(PyObject* module);

}  // namespace drova::bindings
