/*
 * Registers values on a module by listing the name in `__all__` and then setting the attribute.
 * Functions are first built from their definition and then take the same path, under the name the
 * finished function object reports.
 */
#include "bindings/pyapi/module.h"

#include <cstring>

#include "bindings/pyapi/errors.h"

namespace drova::pyapi {

bool add_to_module(Borrowed module, Borrowed name, Borrowed value) {
  Ref all = Ref::steal(PyObject_GetAttrString(module.get(), "__all__"));
  if (!all) {
    // Only a missing `__all__` is recovered from, and its error must be cleared before more Python
    // calls; other lookup errors go to the caller.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    all = Ref::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(module.get(), "__all__", all.get()) < 0) return false;
  } else if (!PyList_Check(all.get())) {
    raise_conversion_error(all, "list");
    return false;
  }
  if (PyList_Append(all.get(), name.get()) < 0) return false;
  return PyObject_SetAttr(module.get(), name.get(), value.get()) == 0;
}

namespace {
// "pkg._internal_bindings" gives "_internal_bindings"; a name without a dot comes back whole, and
// null gives "". The result points into the argument, so that string must outlive it.
const char* last_component(const char* dotted) {
  if (dotted == nullptr) return "";
  const char* dot = std::strrchr(dotted, '.');
  return dot ? dot + 1 : dotted;
}
}  // namespace

bool add_function(Borrowed module, PyMethodDef* definition) {
  // Functions report the extension's own name ("_internal_bindings"), as the
  // exception classes do, whatever package the module was imported under.
  Ref full_name = Ref::steal(PyModule_GetNameObject(module.get()));
  if (!full_name) return false;
  Ref module_name = Ref::steal(PyUnicode_FromString(last_component(PyUnicode_AsUTF8AndSize(full_name.get(), nullptr))));
  if (!module_name) return false;
  Ref function = Ref::steal(PyCFunction_NewEx(definition, module.get(), module_name.get()));
  if (!function) return false;
  Ref name = Ref::steal(PyObject_GetAttrString(function.get(), "__name__"));
  if (!name) return false;
  if (!PyUnicode_Check(name.get())) {
    raise_conversion_error(name, "str");
    return false;
  }
  return add_to_module(module, name, function);
}

}  // namespace drova::pyapi
