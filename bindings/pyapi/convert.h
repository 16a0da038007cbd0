// Conversions between C++ field values and Python objects, by field kind.
//
// `Convert<T>` knows one C++ type: `from_python(object, out)` fills `out` or
// returns false with the Python error set; `to_python(value)` returns a new
// object (a copy: a list, dict, str or record object made afresh on every call;
// an enum value is its shared instance), or an empty Ref with the error set.
//
// Kinds and what from_python accepts (a TypeError here is prefixed with the
// parameter name by `convert_argument`, everything else passes unchanged):
//   std::string        str or a subclass; lone surrogates give UnicodeEncodeError
//   bool               True or False only
//   uint8..uint32,     anything with __index__; out of range: OverflowError
//   int8..int32          "out of range integral type conversion attempted"
//   uint64, int64      anything with __index__; the interpreter's OverflowError
//   double             float, int, or anything float() accepts
//   std::optional<T>   None for absent, else T
//   std::vector<T>     a sequence other than str, iterated once (its length is
//                      only a capacity hint)
//   std::map / std::unordered_map<std::string, V>
//                      a dict (or subclass) with str keys
//   a declared class   an instance of that class (or a subclass); its value is
//                      copied, an enum's variant is read under a shared borrow
//
// Thread-safety: needs the interpreter lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "bindings/pyapi/class_object.h"
#include "bindings/pyapi/enum_class.h"
#include "bindings/pyapi/errors.h"

namespace drova::pyapi {

template <typename T>
struct Convert;

template <typename T>
concept Convertible = requires(Borrowed object, T& out, const T& value) {
  { Convert<T>::from_python(object, out) } -> std::same_as<bool>;
  { Convert<T>::to_python(value) } -> std::same_as<Ref>;
};

// Copies the value of a Python object into `out` (for a class's own object, a
// copy of the value it holds); false with the error set.
template <typename T>
bool extract(Borrowed object, T& out) {
  return Convert<T>::from_python(object, out);
}

// Converts one bound argument, applying the argument rule on failure.
template <typename T>
bool convert_argument(const char* parameter, Borrowed object, T& out) {
  if (Convert<T>::from_python(object, out)) return true;
  wrap_argument_error(parameter);
  return false;
}

template <>
struct Convert<std::string> {
  static bool from_python(Borrowed object, std::string& out) {
    if (!PyUnicode_Check(object.get())) {
      raise_cast_error(object, "str");
      return false;
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(object.get(), &size);
    if (utf8 == nullptr) return false;
    out.assign(utf8, static_cast<std::size_t>(size));
    return true;
  }
  static Ref to_python(const std::string& value) {
    return Ref::steal(PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size())));
  }
};

template <>
struct Convert<bool> {
  static bool from_python(Borrowed object, bool& out) {
    if (object.get() == Py_True || object.get() == Py_False) {
      out = object.get() == Py_True;
      return true;
    }
    raise_cast_error(object, "bool");
    return false;
  }
  static Ref to_python(bool value) { return boolean(value); }
};

namespace detail {

// An int made from any object with __index__ (new reference), or null.
inline Ref as_index(Borrowed object) {
  if (PyLong_Check(object.get())) return object.ref();
  return Ref::steal(PyNumber_Index(object.get()));
}

}  // namespace detail

template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) < sizeof(long long))
struct Convert<T> {
  static bool from_python(Borrowed object, T& out) {
    Ref index = detail::as_index(object);
    if (!index) return false;
    long value = PyLong_AsLong(index.get());
    if (value == -1 && PyErr_Occurred()) return false;
    bool in_range;
    if constexpr (std::is_signed_v<T>) {
      in_range = value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max();
    } else {
      in_range = value >= 0 && static_cast<unsigned long>(value) <= std::numeric_limits<T>::max();
    }
    if (!in_range) {
      raise(PyExc_OverflowError, "out of range integral type conversion attempted");
      return false;
    }
    out = static_cast<T>(value);
    return true;
  }
  static Ref to_python(T value) {
    if constexpr (std::is_signed_v<T>) return Ref::steal(PyLong_FromLong(value));
    else return Ref::steal(PyLong_FromUnsignedLong(value));
  }
};

template <>
struct Convert<std::uint64_t> {
  static bool from_python(Borrowed object, std::uint64_t& out) {
    Ref index = detail::as_index(object);
    if (!index) return false;
    unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    out = value;
    return true;
  }
  static Ref to_python(std::uint64_t value) { return Ref::steal(PyLong_FromUnsignedLongLong(value)); }
};

template <>
struct Convert<std::int64_t> {
  static bool from_python(Borrowed object, std::int64_t& out) {
    Ref index = detail::as_index(object);
    if (!index) return false;
    long long value = PyLong_AsLongLong(index.get());
    if (value == -1 && PyErr_Occurred()) return false;
    out = value;
    return true;
  }
  static Ref to_python(std::int64_t value) { return Ref::steal(PyLong_FromLongLong(value)); }
};

template <>
struct Convert<double> {
  static bool from_python(Borrowed object, double& out) {
    double value = PyFloat_AsDouble(object.get());
    if (value == -1.0 && PyErr_Occurred()) return false;
    out = value;
    return true;
  }
  static Ref to_python(double value) { return Ref::steal(PyFloat_FromDouble(value)); }
};

template <typename T>
struct Convert<std::optional<T>> {
  static bool from_python(Borrowed object, std::optional<T>& out) {
    if (object.is_none()) {
      out.reset();
      return true;
    }
    T value{};
    if (!Convert<T>::from_python(object, value)) return false;
    out = std::move(value);
    return true;
  }
  static Ref to_python(const std::optional<T>& value) {
    return value ? Convert<T>::to_python(*value) : none();
  }
};

namespace detail {

// A sequence's reported length reserves at most this many elements up front, so
// a lying `__len__` cannot make the conversion allocate without bound.
inline constexpr Py_ssize_t kMaxReserve = 1024;

}  // namespace detail

template <typename T>
struct Convert<std::vector<T>> {
  static bool from_python(Borrowed object, std::vector<T>& out) {
    if (PyUnicode_Check(object.get())) {
      raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
      return false;
    }
    if (!PySequence_Check(object.get())) {
      raise_cast_error(object, "Sequence");
      return false;
    }
    Py_ssize_t hint = PySequence_Size(object.get());
    if (hint < 0) {
      PyErr_Clear();
      hint = 0;
    }
    std::vector<T> values;
    values.reserve(static_cast<std::size_t>(std::min(hint, detail::kMaxReserve)));
    Ref iterator = Ref::steal(PyObject_GetIter(object.get()));
    if (!iterator) return false;
    while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
      T value{};
      if (!Convert<T>::from_python(item, value)) return false;
      values.push_back(std::move(value));
    }
    if (PyErr_Occurred()) return false;
    out = std::move(values);
    return true;
  }
  static Ref to_python(const std::vector<T>& values) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) return list;
    for (std::size_t i = 0; i < values.size(); ++i) {
      Ref item = Convert<T>::to_python(values[i]);
      if (!item) return {};
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item.release());
    }
    return list;
  }
};

namespace detail {

template <typename Map>
struct ConvertMap {
  using V = typename Map::mapped_type;

  static bool from_python(Borrowed object, Map& out) {
    if (!PyDict_Check(object.get())) {
      raise_cast_error(object, "dict");
      return false;
    }
    Map values;
    Py_ssize_t size = PyDict_Size(object.get());
    Py_ssize_t pos = 0;
    PyObject *raw_key = nullptr, *raw_value = nullptr;
    while (PyDict_Next(object.get(), &pos, &raw_key, &raw_value)) {
      // Converting may run Python code that changes the dict; hold the pair.
      Ref key = Ref::borrow(raw_key), item = Ref::borrow(raw_value);
      std::string text;
      V value{};
      if (!Convert<std::string>::from_python(key, text) || !Convert<V>::from_python(item, value)) {
        return false;
      }
      if (PyDict_Size(object.get()) != size) {
        raise(PyExc_RuntimeError, "dictionary changed size during iteration");
        return false;
      }
      values.insert_or_assign(std::move(text), std::move(value));
    }
    out = std::move(values);
    return true;
  }

  static Ref to_python(const Map& values) {
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return dict;
    for (const auto& [key, value] : values) {
      Ref py_key = Convert<std::string>::to_python(key);
      Ref py_value = py_key ? Convert<V>::to_python(value) : Ref();
      if (!py_value || PyDict_SetItem(dict.get(), py_key.get(), py_value.get()) < 0) return {};
    }
    return dict;
  }
};

}  // namespace detail

template <typename V, typename C, typename A>
struct Convert<std::map<std::string, V, C, A>> : detail::ConvertMap<std::map<std::string, V, C, A>> {};

template <typename V, typename H, typename E, typename A>
struct Convert<std::unordered_map<std::string, V, H, E, A>>
    : detail::ConvertMap<std::unordered_map<std::string, V, H, E, A>> {};

// Objects of the module's own classes.
template <Declared T>
struct Convert<T> {
  static bool from_python(Borrowed object, T& out) {
    if constexpr (PyClass<T>::kind == ClassKind::Enum) {
      return enum_value<T>(object, out);
    } else {
      auto* instance = downcast<T>(object);
      if (instance == nullptr) return false;
      out = instance->value();
      return true;
    }
  }
  static Ref to_python(const T& value) {
    if constexpr (PyClass<T>::kind == ClassKind::Enum) {
      return variant_object(value);
    } else {
      return create_object<T>(T(value));
    }
  }
};

}  // namespace drova::pyapi
