// Entry point of the extension module `_internal_bindings`.
//
// The entry point only hands the interpreter a static definition asking for
// multi-phase initialisation; all registration happens in `module_exec`, which
// the interpreter runs with the interpreter lock held. Nothing here starts a
// thread, touches the network, a file or TLS, or parses an embedded table.
#include "bindings/module_exec.h"

namespace {

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&drova::bindings::module_exec)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_internal_bindings",
    "",       // the module's docstring is the empty string, not None
    0,        // no per-module state
    nullptr,  // functions are added by module_exec
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__internal_bindings() {
  return PyModuleDef_Init(&module_def);
}
