/*
 * Wraps a move-only C++ function object in a Python object that the interpreter can call. Creation
 * fetches the shared heap type, allocates an instance and constructs the body in its inline
 * storage. A call then passes the positional arguments to that body as a span, and deallocation
 * destroys the body before freeing the memory.
 */
#include "bindings/client/native_callback.h"

#include <array>
#include <atomic>
#include <new>
#include <vector>

#include "bindings/pyapi/entry.h"

namespace drova::bindings {
namespace {

using pyapi::Ref;

struct CallbackObject {
  PyObject ob_base;
  alignas(CallbackBody) unsigned char storage[sizeof(CallbackBody)];
  CallbackBody& body() noexcept { return *std::launder(reinterpret_cast<CallbackBody*>(storage)); }
};

PyObject* callback_call(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    if (kwargs != nullptr && PyDict_Size(kwargs) != 0) {
      pyapi::raise(PyExc_TypeError, "native callback takes no keyword arguments");
      return nullptr;
    }
    Py_ssize_t count = PyTuple_Size(args);
    if (count < 0) return nullptr;
    std::array<PyObject*, 4> small{};
    std::vector<PyObject*> large;
    std::span<PyObject*> items;
    if (static_cast<std::size_t>(count) <= small.size()) {
      items = std::span<PyObject*>(small.data(), static_cast<std::size_t>(count));
    } else {
      large.resize(static_cast<std::size_t>(count));
      items = large;
    }
    // These are borrowed references, kept alive by the args tuple during the call; a body that
    // keeps one longer must take its own.
    for (Py_ssize_t i = 0; i < count; ++i) items[static_cast<std::size_t>(i)] = PyTuple_GetItem(args, i);
    return reinterpret_cast<CallbackObject*>(self)->body()(items).release();
  });
}

void callback_dealloc(PyObject* self) noexcept {
  // Read the type first: self is gone after free_object, and an instance of a heap type owns a
  // reference to its type, dropped last.
  PyTypeObject* type = Py_TYPE(self);
  pyapi::guarded_void([&] { reinterpret_cast<CallbackObject*>(self)->body().~CallbackBody(); });
  auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_object(self);
  Py_DECREF(type);
}

PyType_Slot callback_slots[] = {
    {Py_tp_call, reinterpret_cast<void*>(&callback_call)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&callback_dealloc)},
    {0, nullptr},
};

// Instantiation from Python is disallowed because only make_callback constructs the body that call
// and dealloc rely on.
PyType_Spec callback_spec = {
    "_internal_bindings.NativeCallback",
    static_cast<int>(sizeof(CallbackObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    callback_slots,
};

PyTypeObject* callback_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  if (PyTypeObject* type = cell.load(std::memory_order_acquire)) return type;
  auto* created = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&callback_spec));
  if (created == nullptr) return nullptr;
  PyTypeObject* expected = nullptr;
  // If another thread stored its type first, the exchange fails and writes that type into
  // expected; ours is dropped.
  if (!cell.compare_exchange_strong(expected, created, std::memory_order_acq_rel)) {
    Py_DECREF(created);
    return expected;
  }
  return created;  // kept for the life of the process
}

}  // namespace

Ref make_callback(CallbackBody body) {
  PyTypeObject* type = callback_type();
  if (type == nullptr) return {};
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  Ref object = Ref::steal(alloc(type, 0));
  if (!object) return object;
  // Nothing may release the object before this line, since dealloc would destroy a body never
  // constructed.
  new (reinterpret_cast<CallbackObject*>(object.get())->storage) CallbackBody(std::move(body));
  return object;
}

}  // namespace drova::bindings
