#include "bindings/pyapi/class_object.h"

namespace drova::pyapi {

// The strings below are deliberately never freed: the interpreter keeps
// pointers to them inside type and method objects that live as long as the
// process.

const char* qualified_type_name(const char* name) {
  return (new std::string(std::string("builtins.") + name))->c_str();
}

const char* signature_doc(const char* name, const std::string& params) {
  return (new std::string(std::string(name) + params + "\n--\n\n"))->c_str();
}

Ref type_from_spec(PyType_Spec* spec) noexcept { return Ref::steal(PyType_FromSpec(spec)); }

void raise_class_init_error(const char* class_name) noexcept {
  PendingError cause = PendingError::fetch();
  try {
    raise_with_cause(PyExc_RuntimeError,
                     std::string("An error occurred while initializing class ") + class_name,
                     std::move(cause));
  } catch (...) {
    PyErr_NoMemory();
  }
}

void raise_unfilled(PyTypeObject* type) noexcept {
  try {
    std::string name = type_name(type);
    raise(PyExc_RuntimeError,
          "this " + name + " object was created without calling " + name + "() and holds no value");
  } catch (...) {
    PyErr_NoMemory();
  }
}

}  // namespace drova::pyapi
