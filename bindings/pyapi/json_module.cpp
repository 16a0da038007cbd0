/*
 * Calls functions of a json module by name with a single argument; dumping and loading share one
 * path, where an empty result means the Python error is already set.
 */
#include "bindings/pyapi/json_module.h"

namespace drova::pyapi {
namespace {

Ref call_json(Borrowed json_module, const char* function, Ref argument) {
  // Lets json_loads pass its new string unchecked: if the text is not valid UTF-8, that error
  // reaches the caller.
  if (!argument) return {};
  Ref name = Ref::steal(PyUnicode_FromString(function));
  if (!name) return {};
  Ref args = Ref::steal(PyTuple_New(1));
  if (!args) return {};
  // PyTuple_SetItem steals the reference, so the tuple owns the argument from here on.
  PyTuple_SetItem(args.get(), 0, argument.release());
  Ref callable = Ref::steal(PyObject_GetAttr(json_module.get(), name.get()));
  if (!callable) return {};
  return Ref::steal(PyObject_Call(callable.get(), args.get(), nullptr));
}

}  // namespace

Ref import_json() { return Ref::steal(PyImport_ImportModule("json")); }

Ref json_dumps(Borrowed json_module, Borrowed value) { return call_json(json_module, "dumps", value.ref()); }

Ref json_loads(Borrowed json_module, std::string_view text) {
  return call_json(json_module, "loads",
                   Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()))));
}

}  // namespace drova::pyapi
