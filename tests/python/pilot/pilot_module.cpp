// `_drova_pilot`: a test-only extension module built on the binding layer.
//
// It registers the pilot classes through the same frame and helpers as the real
// module, plus a few functions that reach into the layer: raising a mapped
// LlmError of each kind, dropping a reference on a thread without the lock,
// reading an enum object's borrow counter and throwing a C++ exception inside an
// entry point. With DROVA_PILOT_BROKEN set, it also registers a class whose
// declaration cannot be built, to show how the import then fails.
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "bindings/exceptions.h"
#include "bindings/pyapi/entry.h"
#include "bindings/pyapi/module.h"
#include "pilot_classes.h"
#include "pilot_client.h"

namespace drova::pilot {

struct Broken {
  std::string a;
  std::string b;
};

}  // namespace drova::pilot

namespace drova::pyapi {
namespace {

PyObject* call_describe(PyObject* self, PyObject*) noexcept {
  return guarded([&]() -> PyObject* {
    SharedBorrow borrow;
    const pilot::Call* call = record_value<pilot::Call>(self, borrow);
    if (call == nullptr) return nullptr;
    return Convert<std::string>::to_python(call->name + "(" + call->arguments + ")").release();
  });
}

Py_ssize_t call_length(PyObject* self) noexcept {
  return guarded([&]() -> Py_ssize_t {
    SharedBorrow borrow;
    const pilot::Call* call = record_value<pilot::Call>(self, borrow);
    return call != nullptr ? static_cast<Py_ssize_t>(call->arguments.size()) : -1;
  });
}

}  // namespace

std::span<const PyMethodDef> PyClass<pilot::Call>::methods() {
  static const PyMethodDef table[] = {{"describe", &call_describe, METH_NOARGS, "describe($self)\n--\n\n"}};
  return table;
}

std::span<const PyType_Slot> PyClass<pilot::Call>::slots() {
  static const PyType_Slot table[] = {{Py_sq_length, reinterpret_cast<void*>(&call_length)}};
  return table;
}

template <>
struct PyClass<pilot::Broken> : Record<pilot::Broken> {
  static constexpr const char* name = "PilotBroken";
  static constexpr auto fields = std::tuple{
      field(&pilot::Broken::a, "a", nullptr),
      field(&pilot::Broken::b, "b", nullptr).read_as("a"),
  };
};

}  // namespace drova::pyapi

namespace drova::pilot {
namespace {

using pyapi::Ref;

template <typename T>
bool arg(PyObject* const* args, Py_ssize_t nargs, Py_ssize_t index, const char* name, T& out) {
  if (index >= nargs) {
    pyapi::raise(PyExc_TypeError, std::string("missing argument ") + name);
    return false;
  }
  return pyapi::convert_argument(name, args[index], out);
}

LlmError make_error(int kind, const std::string& message, std::uint16_t status) {
  switch (kind) {
    case 0: return LlmError::authentication(message, status);
    case 1: return LlmError::rate_limited(message, std::chrono::seconds(7));
    case 2: return LlmError::bad_request(message, status);
    case 3: return LlmError::context_window_exceeded(message);
    case 4: return LlmError::content_policy(message);
    case 5: return LlmError::not_found(message);
    case 6: return LlmError::server_error(message, status);
    case 7: return LlmError::service_unavailable(message, status);
    case 8: return LlmError::timeout();
    case 9: return LlmError::network(TransportError{TransportError::Kind::Request, 0, ""});
    case 10: return LlmError::streaming(message);
    case 11: return LlmError::endpoint_not_supported(message, "chat");
    case 12: return LlmError::invalid_header(message, "contains a newline");
    case 13: return LlmError::serialization(json::Error{message, 3, 14});
    case 14: return LlmError::budget_exceeded(message);
    case 15: return LlmError::hook_rejected(message);
    default: return LlmError::internal(message);
  }
}

// raise_llm_error(kind, message, status): raises the mapped exception of an
// LlmError of kind `kind` (ErrorKind order), as a client method would deliver it.
PyObject* raise_llm_error(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    int kind = 0;
    std::string message;
    std::uint16_t status = 0;
    if (!arg(args, nargs, 0, "kind", kind) || !arg(args, nargs, 1, "message", message) ||
        !arg(args, nargs, 2, "status", status)) {
      return nullptr;
    }
    // Mapped where no lock is held, as on a runtime worker.
    std::optional<bindings::DeferredException> deferred;
    {
      pyapi::AllowThreads unlocked;
      std::thread worker([&] { deferred = bindings::to_python_exception(make_error(kind, message, status)); });
      worker.join();
    }
    bindings::raise_exception(std::move(*deferred));
    return nullptr;
  });
}

PyObject* exception_classes(PyObject*, PyObject*) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    Ref list = Ref::steal(PyList_New(0));
    for (int i = 0; list && i < bindings::kExceptionClassCount; ++i) {
      PyObject* cls = bindings::exception_type_object(static_cast<bindings::ExceptionClass>(i));
      if (cls == nullptr || PyList_Append(list.get(), cls) < 0) return nullptr;
    }
    return list.release();
  });
}

PyObject* pending_releases(PyObject*, PyObject*) noexcept {
  return pyapi::guarded([&]() -> PyObject* { return PyLong_FromSize_t(pyapi::pending_release_count()); });
}

// drop_on_thread(obj): destroys a reference to `obj` on a thread that does not
// hold the lock; returns the number of parked references right after.
PyObject* drop_on_thread(PyObject*, PyObject* object) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    pyapi::SendableRef ref(Ref::borrow(object));
    {
      pyapi::AllowThreads unlocked;
      std::thread worker([moved = std::move(ref)]() mutable { pyapi::SendableRef dropped = std::move(moved); });
      worker.join();
    }
    return PyLong_FromSize_t(pyapi::pending_release_count());
  });
}

PyObject* borrow_count(PyObject*, PyObject* object) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    auto* instance = pyapi::downcast<Shade>(object);
    if (instance == nullptr) return nullptr;
    return PyLong_FromSsize_t(std::atomic_ref<std::intptr_t>(instance->borrow_count).load());
  });
}

PyObject* throw_cpp(PyObject*, PyObject* message) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    std::string text;
    if (!pyapi::Convert<std::string>::from_python(message, text)) return nullptr;
    if (text == "bad_alloc") throw std::bad_alloc();
    throw std::runtime_error(text);
  });
}

// A record made on the C++ side, as a client result would be.
PyObject* make_everything(PyObject*, PyObject*) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    Everything value;
    value.text = "h\xc3\xa9llo";
    value.small = 4294967295u;
    value.seed = -9223372036854775807LL - 1;
    value.big = 18446744073709551615ull;
    value.ratio = 0.1;
    value.flag = true;
    value.words = {"a", "b"};
    value.floats = {1.5, -0.0};
    value.pages = std::vector<std::uint32_t>{1, 4294967295u};
    value.weights = {{"x", 1.0}};
    value.labels = std::unordered_map<std::string, std::string>{{"k", "v"}};
    value.shade = Shade::Low;
    value.call = Call{"f", "{}"};
    value.part = Part{CallPart{Call{"g", "[]"}}};
    value.calls = {Call{"a", "1"}, Call{"b", "2"}};
    value.stops = std::vector<Stop>{Stop{"x"}, Stop{std::vector<std::string>{"y", "z"}}};
    return pyapi::create_object<Everything>(std::move(value)).release();
  });
}

PyMethodDef functions[] = {
    {"raise_llm_error", pyapi::method_pointer(&raise_llm_error), METH_FASTCALL, nullptr},
    {"exception_classes", &exception_classes, METH_NOARGS, nullptr},
    {"pending_releases", &pending_releases, METH_NOARGS, nullptr},
    {"drop_on_thread", &drop_on_thread, METH_O, nullptr},
    {"borrow_count", &borrow_count, METH_O, nullptr},
    {"throw_cpp", &throw_cpp, METH_O, nullptr},
    {"make_everything", &make_everything, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

int pilot_exec(PyObject* module) {
  return pyapi::guarded([&]() -> int {
    bool ok = pyapi::add_class<Shade>(module) && pyapi::add_class<Kind>(module) &&
              pyapi::add_class<Call>(module) && pyapi::add_class<Limits>(module) &&
              pyapi::add_class<Part>(module) && pyapi::add_class<Stop>(module) &&
              pyapi::add_class<Choice>(module) && pyapi::add_class<Everything>(module);
    for (PyMethodDef* def = functions; ok && def->ml_name != nullptr; ++def) ok = pyapi::add_function(module, def);
    ok = ok && add_pilot_client(module);
    if (ok && std::getenv("DROVA_PILOT_BROKEN") != nullptr) ok = pyapi::add_class<Broken>(module);
    return ok ? 0 : -1;
  });
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&pilot_exec)},
    {0, nullptr},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "_drova_pilot", "", 0, nullptr, slots, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace drova::pilot

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__drova_pilot() {
  return PyModuleDef_Init(&drova::pilot::definition);
}
