/*
 * Matches call arguments to parameter slots for both of CPython's calling forms. Positional
 * arguments fill the slots from the left, keywords are then placed by name, and a last pass looks
 * for empty required slots. That order matters: a slot already filled by position is how a
 * repeated argument is detected. The first error sets a TypeError and ends the binding.
 */
#include "bindings/pyapi/args.h"

#include <cstring>
#include <vector>

#include "bindings/pyapi/errors.h"

namespace drova::pyapi {
namespace {

// Returns false so callers can return its result directly. With 1 of 3 parameters required and 4
// given, the text reads "takes from 1 to 3 positional arguments but 4 were given".
bool too_many_positional(const ParamList& params, Py_ssize_t given) {
  std::string message = params.full_name();
  std::size_t count = params.names.size();
  if (params.required != count) {
    message += " takes from " + std::to_string(params.required) + " to " + std::to_string(count);
  } else {
    message += " takes " + std::to_string(count);
  }
  message += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") +
             " given";
  raise(PyExc_TypeError, message);
  return false;
}

bool keyword_error(const ParamList& params, const char* what, PyObject* name) {
  std::string prefix = params.full_name() + what;
  PyObject* message = PyUnicode_FromFormat("%s'%U'", prefix.c_str(), name);
  if (message != nullptr) {
    PyErr_SetObject(PyExc_TypeError, message);
    Py_DECREF(message);
  }
  return false;
}

// Puts one keyword argument into its slot.
bool bind_keyword(const ParamList& params, PyObject* name, PyObject* value, std::span<Ref> slots) {
  if (!PyUnicode_Check(name)) {
    raise(PyExc_TypeError, params.full_name() + " keywords must be strings");
    return false;
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(name, &size);
  if (utf8 == nullptr) PyErr_Clear();  // not encodable: matches no parameter
  for (std::size_t i = 0; utf8 != nullptr && i < params.names.size(); ++i) {
    const char* candidate = params.names[i];
    // Comparing lengths first keeps `memcmp` within both strings and stops a keyword with an
    // embedded null character from matching a parameter equal to its beginning.
    if (std::strlen(candidate) != static_cast<std::size_t>(size) ||
        std::memcmp(candidate, utf8, static_cast<std::size_t>(size)) != 0) {
      continue;
    }
    if (slots[i]) return keyword_error(params, " got multiple values for argument ", name);
    slots[i] = Ref::borrow(value);
    return true;
  }
  return keyword_error(params, " got an unexpected keyword argument ", name);
}

bool check_required(const ParamList& params, std::span<Ref> slots) {
  std::vector<const char*> missing;
  for (std::size_t i = 0; i < params.required; ++i) {
    if (!slots[i]) missing.push_back(params.names[i]);
  }
  if (missing.empty()) return true;
  std::string message = params.full_name() + " missing " + std::to_string(missing.size()) +
                        " required positional argument" + (missing.size() == 1 ? "" : "s") + ": ";
  for (std::size_t i = 0; i < missing.size(); ++i) {
    // Two names give "'a' and 'b'"; three give "'a', 'b', and 'c'".
    if (i > 0) message += missing.size() == 2 ? " and " : (i + 1 == missing.size() ? ", and " : ", ");
    message.append("'").append(missing[i]).append("'");
  }
  raise(PyExc_TypeError, message);
  return false;
}

}  // namespace

std::string ParamList::full_name() const {
  std::string name;
  if (owner != nullptr) name.append(owner).append(".");
  return name.append(function).append("()");
}

// `slots` must hold at least one entry per parameter, all empty on entry, because a filled slot
// counts as an argument already given. After a failure, slots bound so far keep their references
// until the caller drops them.
bool bind_arguments(const ParamList& params, PyObject* args, PyObject* kwargs, std::span<Ref> slots) {
  Py_ssize_t nargs = args != nullptr ? PyTuple_Size(args) : 0;
  if (nargs < 0) return false;
  if (static_cast<std::size_t>(nargs) > params.names.size()) return too_many_positional(params, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) slots[static_cast<std::size_t>(i)] = Ref::borrow(PyTuple_GetItem(args, i));
  if (kwargs != nullptr) {
    Py_ssize_t pos = 0;
    PyObject *name = nullptr, *value = nullptr;
    while (PyDict_Next(kwargs, &pos, &name, &value)) {
      if (!bind_keyword(params, name, value, slots)) return false;
    }
  }
  return check_required(params, slots);
}

bool bind_arguments(const ParamList& params, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    std::span<Ref> slots) {
  if (static_cast<std::size_t>(nargs) > params.names.size()) return too_many_positional(params, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) slots[static_cast<std::size_t>(i)] = Ref::borrow(args[i]);
  Py_ssize_t nkw = kwnames != nullptr ? PyTuple_Size(kwnames) : 0;
  for (Py_ssize_t i = 0; i < nkw; ++i) {
    // `nargs` counts positional arguments only: with 2 of them, the first keyword's value is
    // `args[2]`.
    if (!bind_keyword(params, PyTuple_GetItem(kwnames, i), args[nargs + i], slots)) return false;
  }
  return check_required(params, slots);
}

}  // namespace drova::pyapi
