// Binding a call's positional and keyword arguments to a parameter list.
//
// Every parameter of the module's constructors, static methods and functions may
// be given by position or by keyword; the first `required` parameters have no
// default. Binding fills one slot per parameter with a new reference to the
// argument, or leaves it empty when the argument was omitted, and fails with the
// binding layer's TypeError ("{} got an unexpected keyword argument '{}'",
// "{} got multiple values for argument '{}'", "{} takes {} positional arguments
// but {} {} given", "{} missing {} required positional argument{}: ...") naming
// the call as, for example, "FileObject.__new__()".
//
// Conversion of the bound arguments is left to the caller; `convert_argument`
// (convert.h) applies the argument rule: a TypeError becomes "argument '{}': {}".
//
// Thread-safety: needs the interpreter lock. A ParamList is immutable.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "bindings/pyapi/ref.h"

namespace drova::pyapi {

struct ParamList {
  const char* owner;      // class name for methods and constructors, null for module functions
  const char* function;   // "__new__", "from_json", "drova_llm_error_info", ...
  std::span<const char* const> names;
  std::size_t required;   // leading parameters without a default

  // "Owner.function()" or "function()".
  std::string full_name() const;
};

// tp_new / tp_call form: `args` a tuple, `kwargs` a dict or null.
bool bind_arguments(const ParamList& params, PyObject* args, PyObject* kwargs,
                    std::span<Ref> slots);

// Vector form (METH_FASTCALL | METH_KEYWORDS): `kwnames` a tuple of the keyword
// names whose values follow the positional ones in `args`, or null.
bool bind_arguments(const ParamList& params, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, std::span<Ref> slots);

}  // namespace drova::pyapi
