// The objects of the module's classes: layout, type objects, creation, checks.
//
// A class is declared by specialising `PyClass<T>` for the C++ value type `T` it
// holds, deriving from one of the frames `Record<T>` (record.h), `Enum<E>`
// (enum_class.h) or `Union<T>` (union_class.h). Every object of such a class is
// an `Instance<Stored>`: the object header, a shared-borrow counter (used by the
// borrow-tracked classes only), a "filled" flag and the value. The flag is false
// only for an object that Python code allocated around the constructor (say by
// replacing `__new__`); such an object raises a clear error when read and
// releases nothing when destroyed.
//
// Each class has one process-wide type object, built on first use by
// `type_object<T>()` and kept until the process ends; a failure to build it is
// RuntimeError "An error occurred while initializing class {}" with the cause.
// The cells need no waiting: they are filled with the interpreter lock held, and
// should two threads race (the lock can be let go while a type is built), the
// first result stored wins and the other is dropped before anyone sees it.
//
// Thread-safety: everything here needs the interpreter lock; filled cells are
// read with one acquiring load. Objects of immutable classes may be read from
// any Python thread.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "bindings/pyapi/errors.h"
#include "bindings/pyapi/ref.h"

namespace drova::pyapi {

// The declaration of the Python class that holds values of type T. Specialise it
// once per class, deriving from one of the frames.
template <typename T>
struct PyClass;

enum class ClassKind : std::uint8_t { Record, Enum, Union };

template <typename T>
concept Declared = requires {
  { PyClass<T>::name } -> std::convertible_to<const char*>;
  PyClass<T>::kind;
};

template <typename Stored>
struct Instance {
  PyObject ob_base;
  std::intptr_t borrow_count;  // 0 free, n > 0 shared borrows, -1 exclusive; atomic access only
  bool filled;
  alignas(Stored) unsigned char storage[sizeof(Stored)];

  Stored& value() noexcept { return *std::launder(reinterpret_cast<Stored*>(storage)); }

  static Instance* of(PyObject* object) noexcept { return reinterpret_cast<Instance*>(object); }
};

// The process-wide cell of one class's type object.
struct TypeCell {
  std::atomic<PyTypeObject*> type{nullptr};  // owns one reference, never released
  std::atomic<bool> complete{false};         // type stored and class attributes set
};

template <typename T>
TypeCell& type_cell() noexcept {
  static TypeCell cell;
  return cell;
}

// "builtins.<name>", kept for the life of the process (the type refers to it).
const char* qualified_type_name(const char* name);

// The docstring that carries a text signature: "<name><params>\n--\n\n" (kept
// for the life of the process).
const char* signature_doc(const char* name, const std::string& params);

// Builds a heap type from a PyType_Spec with static storage; on failure returns
// null with the error set.
Ref type_from_spec(PyType_Spec* spec) noexcept;

// Raises RuntimeError "An error occurred while initializing class {}" whose
// cause is the pending error.
void raise_class_init_error(const char* class_name) noexcept;

namespace detail {

template <typename T>
PyTypeObject* store_type(Ref built) noexcept {
  TypeCell& cell = type_cell<T>();
  PyTypeObject* expected = nullptr;
  auto* type = reinterpret_cast<PyTypeObject*>(built.get());
  if (cell.type.compare_exchange_strong(expected, type, std::memory_order_acq_rel)) {
    (void)built.release();  // the cell keeps it
    return type;
  }
  return expected;  // another thread stored one first; `built` is dropped unseen
}

}  // namespace detail

// The type object without its class attributes: what an enumeration's variant
// instances are made from while the attributes are being set. Borrowed pointer;
// null with the class-initialisation error set on failure.
template <Declared T>
PyTypeObject* bare_type_object() noexcept {
  TypeCell& cell = type_cell<T>();
  if (PyTypeObject* type = cell.type.load(std::memory_order_acquire)) return type;
  Ref built;
  try {
    built = PyClass<T>::build_type();
  } catch (...) {
    raise_current_cpp_exception();
  }
  if (!built) {
    raise_class_init_error(PyClass<T>::name);
    return nullptr;
  }
  return detail::store_type<T>(std::move(built));
}

// The class's type object, created with its class attributes on first use.
// Borrowed pointer (the cell keeps it for good); null with the error set.
template <Declared T>
PyTypeObject* type_object() noexcept {
  TypeCell& cell = type_cell<T>();
  if (cell.complete.load(std::memory_order_acquire)) return cell.type.load(std::memory_order_relaxed);
  PyTypeObject* type = bare_type_object<T>();
  if (type == nullptr) return nullptr;
  bool finished = false;
  try {
    finished = PyClass<T>::finish_type(type);
  } catch (...) {
    raise_current_cpp_exception();
  }
  if (!finished) {
    raise_class_init_error(PyClass<T>::name);
    return nullptr;
  }
  cell.complete.store(true, std::memory_order_release);
  return type;
}

template <Declared T>
using StoredOf = typename PyClass<T>::Stored;

// Allocates an object of `type` (as object.__new__ would) and moves `value` in.
// On failure the value is released and the error returned.
template <typename Stored>
Ref create_in_type(PyTypeObject* type, Stored&& value) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  Ref object = Ref::steal(alloc != nullptr ? alloc(type, 0) : nullptr);
  if (!object) return object;
  auto* instance = Instance<std::remove_cvref_t<Stored>>::of(object.get());
  std::atomic_ref<std::intptr_t>(instance->borrow_count).store(0, std::memory_order_relaxed);
  new (instance->storage) std::remove_cvref_t<Stored>(std::forward<Stored>(value));
  instance->filled = true;
  return object;
}

// A new object of exactly T's class holding `value` (moved in).
template <Declared T>
Ref create_object(StoredOf<T> value) {
  PyTypeObject* type = type_object<T>();
  if (type == nullptr) return {};
  return create_in_type(type, std::move(value));
}

// Whether `object` is an instance of T's class or of a subclass. Sets the class
// initialisation error and returns false when the class cannot be made.
template <Declared T>
bool is_instance(Borrowed object, bool& ok) noexcept {
  PyTypeObject* type = type_object<T>();
  ok = type != nullptr;
  if (!ok) return false;
  return object.type() == type || PyType_IsSubtype(object.type(), type);
}

// RuntimeError for an object made around its class's constructor.
void raise_unfilled(PyTypeObject* type) noexcept;

// The instance behind `object` when it is an object of T's class; null with the
// cast error ("'{}' object is not an instance of '{}'") otherwise, or with
// RuntimeError when the object was never filled.
template <Declared T>
Instance<StoredOf<T>>* downcast(Borrowed object) {
  bool ok = false;
  if (!is_instance<T>(object, ok)) {
    if (ok) raise_cast_error(object, PyClass<T>::name);
    return nullptr;
  }
  auto* instance = Instance<StoredOf<T>>::of(object.get());
  if (!instance->filled) {
    raise_unfilled(object.type());
    return nullptr;
  }
  return instance;
}

// A shared borrow of a borrow-tracked object for the length of a call. Refused
// (RuntimeError "Already mutably borrowed") only while an exclusive borrow is
// held, which nothing in the module ever takes.
class SharedBorrow {
 public:
  SharedBorrow() noexcept = default;
  SharedBorrow(SharedBorrow&& other) noexcept : counter_(std::exchange(other.counter_, nullptr)) {}
  SharedBorrow& operator=(SharedBorrow&& other) noexcept {
    std::swap(counter_, other.counter_);
    return *this;
  }
  ~SharedBorrow() {
    if (counter_ != nullptr) std::atomic_ref<std::intptr_t>(*counter_).fetch_sub(1, std::memory_order_release);
  }

  // Takes the borrow; false with the error set when refused.
  template <typename Stored>
  bool acquire(Instance<Stored>* instance) noexcept {
    std::atomic_ref<std::intptr_t> count(instance->borrow_count);
    std::intptr_t seen = count.load(std::memory_order_relaxed);
    do {
      if (seen == -1) {
        raise(PyExc_RuntimeError, "Already mutably borrowed");
        return false;
      }
    } while (!count.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire));
    counter_ = &instance->borrow_count;
    return true;
  }

 private:
  std::intptr_t* counter_ = nullptr;
};

// The deallocation every class shares: releases the value of a filled object,
// frees the object and the object's reference to its heap type.
template <typename Stored>
void dealloc_instance(PyObject* self) noexcept {
  PyTypeObject* type = Py_TYPE(self);
  auto* instance = Instance<Stored>::of(self);
  if (instance->filled) {
    instance->filled = false;
    instance->value().~Stored();
  }
  auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_object(self);
  Py_DECREF(type);
}

}  // namespace drova::pyapi
