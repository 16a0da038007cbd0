// The frame of enumeration classes: one shared object per variant.
//
// Declaration (the C++ enum's values must be 0, 1, 2, ... in table order):
//
//   template <>
//   struct pyapi::PyClass<model::BatchStatus> : pyapi::Enum<model::BatchStatus> {
//     static constexpr const char* name = "BatchStatus";
//     static constexpr pyapi::EnumVariant variants[] = {
//         {"VALIDATING", "validating"}, {"FAILED", "failed"}, ...};
//   };
//
// The class has no constructor and no docstring. Its class attributes (upper
// case, in table order) hold the shared instances, which are also what record
// getters return, so `is` tests a variant. str() and repr() give the wire text,
// int() the discriminant; == and != compare with instances of the same class
// and with integers (anything with `__index__`), other comparisons are refused
// and the instances are unhashable. Every slot takes a shared borrow.
//
// Thread-safety: needs the interpreter lock. The instances are created once per
// variant and process and never released.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <string>

#include "bindings/pyapi/class_object.h"
#include "bindings/pyapi/entry.h"

namespace drova::pyapi {

struct EnumVariant {
  const char* attribute;  // class attribute, "IN_PROGRESS"
  const char* text;       // wire text, str() and repr(), "in_progress"
};

template <typename E>
struct Enum {
  using Value = E;
  using Stored = std::uint8_t;
  static constexpr ClassKind kind = ClassKind::Enum;

  static Ref build_type();
  static bool finish_type(PyTypeObject* type);
};

template <typename T>
concept EnumDeclared = Declared<T> && PyClass<T>::kind == ClassKind::Enum;

namespace detail {

template <EnumDeclared E>
constexpr std::size_t variant_count() {
  return std::size(PyClass<E>::variants);
}

template <EnumDeclared E>
std::atomic<PyObject*>* variant_cells() noexcept {
  static std::atomic<PyObject*> cells[variant_count<E>()];
  return cells;
}

// The discriminant held by an enum object under a shared borrow; false with the
// error set when `object` is not such an object.
template <EnumDeclared E>
bool read_discriminant(Borrowed object, std::uint8_t& out) {
  auto* instance = downcast<E>(object);
  if (instance == nullptr) return false;
  SharedBorrow borrow;
  if (!borrow.acquire(instance)) return false;
  out = instance->value();
  return true;
}

}  // namespace detail

// A new reference to the shared instance of `value`'s variant, created on first
// use; empty with the error set on failure.
template <EnumDeclared E>
Ref variant_object(E value) {
  auto discriminant = static_cast<std::size_t>(value);
  if (discriminant >= detail::variant_count<E>()) {
    raise(PyExc_RuntimeError, std::string("invalid ") + PyClass<E>::name + " value " +
                                  std::to_string(discriminant));
    return {};
  }
  std::atomic<PyObject*>& cell = detail::variant_cells<E>()[discriminant];
  if (PyObject* shared = cell.load(std::memory_order_acquire)) return Ref::borrow(shared);
  PyTypeObject* type = bare_type_object<E>();
  if (type == nullptr) return {};
  Ref made = create_in_type(type, static_cast<std::uint8_t>(discriminant));
  if (!made) return made;
  PyObject* expected = nullptr;
  if (cell.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) {
    return made.dup();  // the cell keeps `made`'s reference for good
  }
  return Ref::borrow(expected);
}

template <EnumDeclared E>
bool enum_value(Borrowed object, E& out) {
  std::uint8_t discriminant = 0;
  if (!detail::read_discriminant<E>(object, discriminant)) return false;
  out = static_cast<E>(discriminant);
  return true;
}

namespace detail {

template <EnumDeclared E>
PyObject* enum_text(PyObject* self) noexcept {
  return guarded([&]() -> PyObject* {
    std::uint8_t discriminant = 0;
    if (!read_discriminant<E>(self, discriminant)) return nullptr;
    return PyUnicode_FromString(PyClass<E>::variants[discriminant].text);
  });
}

template <EnumDeclared E>
PyObject* enum_int(PyObject* self) noexcept {
  return guarded([&]() -> PyObject* {
    std::uint8_t discriminant = 0;
    if (!read_discriminant<E>(self, discriminant)) return nullptr;
    return PyLong_FromLong(discriminant);
  });
}

inline PyObject* not_implemented() noexcept { return Ref::borrow(Py_NotImplemented).release(); }

template <EnumDeclared E>
PyObject* enum_richcompare(PyObject* self, PyObject* other, int op) noexcept {
  return guarded([&]() -> PyObject* {
    auto* instance = downcast<E>(self);
    SharedBorrow self_borrow;
    if (instance == nullptr || !self_borrow.acquire(instance)) {
      PyErr_Clear();
      return not_implemented();
    }
    if (op < Py_LT || op > Py_GE) return not_implemented();
    long theirs = 0;
    bool ok = false;
    if (is_instance<E>(other, ok)) {
      auto* other_instance = Instance<std::uint8_t>::of(other);
      SharedBorrow other_borrow;
      if (!other_instance->filled || !other_borrow.acquire(other_instance)) {
        PyErr_Clear();
        return not_implemented();
      }
      theirs = other_instance->value();
    } else {
      theirs = PyLong_AsLong(other);
      if (theirs == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return not_implemented();
      }
    }
    bool equal = theirs == static_cast<long>(instance->value());
    if (op == Py_EQ) return boolean(equal).release();
    if (op == Py_NE) return boolean(!equal).release();
    return not_implemented();
  });
}

template <EnumDeclared E>
void enum_dealloc(PyObject* self) noexcept {
  guarded_void([&] { dealloc_instance<std::uint8_t>(self); });
}

}  // namespace detail

template <typename E>
Ref Enum<E>::build_type() {
  using Decl = PyClass<E>;
  static PyType_Slot slots[] = {
      {Py_tp_dealloc, reinterpret_cast<void*>(&detail::enum_dealloc<E>)},
      {Py_tp_repr, reinterpret_cast<void*>(&detail::enum_text<E>)},
      {Py_tp_str, reinterpret_cast<void*>(&detail::enum_text<E>)},
      {Py_nb_int, reinterpret_cast<void*>(&detail::enum_int<E>)},
      {Py_tp_richcompare, reinterpret_cast<void*>(&detail::enum_richcompare<E>)},
      {0, nullptr},
  };
  static PyType_Spec spec = {
      qualified_type_name(Decl::name),
      static_cast<int>(sizeof(Instance<std::uint8_t>)),
      0,
      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
      slots,
  };
  return type_from_spec(&spec);
}

template <typename E>
bool Enum<E>::finish_type(PyTypeObject* type) {
  using Decl = PyClass<E>;
  constexpr std::size_t count = detail::variant_count<E>();
  std::array<Ref, count> values;
  for (std::size_t i = 0; i < count; ++i) {
    values[i] = variant_object(static_cast<E>(i));
    if (!values[i]) {
      raise_with_cause(PyExc_RuntimeError,
                       std::string("An error occurred while initializing `") + Decl::name + "." +
                           Decl::variants[i].attribute + "`",
                       PendingError::fetch());
      return false;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), Decl::variants[i].attribute,
                               values[i].get()) < 0) {
      raise_with_cause(PyExc_RuntimeError,
                       std::string("An error occurred while initializing `") + Decl::name + ".__dict__`",
                       PendingError::fetch());
      return false;
    }
  }
  return true;
}

}  // namespace drova::pyapi
