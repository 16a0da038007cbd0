// Adding functions and classes to a module object.
//
// Every registration ends in `add_to_module`: the name is appended to the
// module's `__all__` list (created by the first registration) and the value set
// as the attribute of that name, so `__all__` lists the names in registration
// order.
//
// Thread-safety: needs the interpreter lock.
#pragma once

#include "bindings/pyapi/class_object.h"
#include "bindings/pyapi/ref.h"

namespace drova::pyapi {

// Appends `name` to `__all__` and sets the attribute; false with the error set.
// An `__all__` that exists but is not a list is TypeError "'{}' object cannot be
// converted to 'list'".
bool add_to_module(Borrowed module, Borrowed name, Borrowed value);

// Makes a function object bound to the module from a definition with static
// storage and adds it under its `__name__`.
bool add_function(Borrowed module, PyMethodDef* definition);

// Adds a declared class's type object (creating it first) under its name.
template <Declared T>
bool add_class(Borrowed module) {
  PyTypeObject* type = type_object<T>();
  if (type == nullptr) return false;
  Ref name = Ref::steal(PyUnicode_FromString(PyClass<T>::name));
  return name && add_to_module(module, name, reinterpret_cast<PyObject*>(type));
}

}  // namespace drova::pyapi
