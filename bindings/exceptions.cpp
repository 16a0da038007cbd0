/*
 * Maps native errors to Python exception classes in two stages. `to_python_exception` looks up the
 * kind in a constant table and fills plain values; later `make_exception` gets the class from
 * `exception_type_object`, packs the values into a tuple and calls the class with it. The classes
 * sit in one process-wide array of atomic cells, shared by registration in the module and by
 * delivery, so both paths use the same class object whichever comes first.
 */
#include "bindings/exceptions.h"

#include <array>
#include <atomic>
#include <optional>

#include "bindings/pyapi/errors.h"
#include "bindings/pyapi/module.h"

namespace drova::bindings {
namespace {

using pyapi::Ref;

// Indexed by `ExceptionClass`, so the order must follow the enum. It differs from the order of
// `kMappings`: Network is row 9 there, while its class name is entry 16 here.
constexpr std::array<const char*, kExceptionClassCount> kClassNames = {
    "AuthenticationError",  "RateLimitedError",          "BadRequestError",
    "ContextWindowExceededError", "ContentPolicyError",  "NotFoundError",
    "ServerError",          "ServiceUnavailableError",   "DrovaLlmTimeoutError",
    "StreamingError",       "EndpointNotSupportedError", "InvalidHeaderError",
    "SerializationError",   "BudgetExceededError",       "HookRejectedError",
    "InternalError",        "DrovaLlmError",
};

struct Mapping {
  ExceptionClass cls;
  std::optional<std::uint16_t> fixed_status;  // empty: the error's own HTTP status
  bool transient;
};

// Indexed by ErrorKind.
constexpr std::array<Mapping, kErrorKindCount> kMappings = {{
    {ExceptionClass::Authentication, std::nullopt, false},
    {ExceptionClass::RateLimited, 429, true},
    {ExceptionClass::BadRequest, std::nullopt, false},
    {ExceptionClass::ContextWindowExceeded, 400, false},
    {ExceptionClass::ContentPolicy, 400, false},
    {ExceptionClass::NotFound, 404, false},
    {ExceptionClass::Server, std::nullopt, true},
    {ExceptionClass::ServiceUnavailable, std::nullopt, true},
    {ExceptionClass::Timeout, 408, true},
    {ExceptionClass::Network, 0, true},
    {ExceptionClass::Streaming, 0, false},
    {ExceptionClass::EndpointNotSupported, 400, false},
    {ExceptionClass::InvalidHeader, 400, false},
    {ExceptionClass::Serialization, 0, false},
    {ExceptionClass::BudgetExceeded, 0, false},
    {ExceptionClass::HookRejected, 0, false},
    {ExceptionClass::Internal, 0, false},
}};

// Null until the class is first needed. A stored class keeps its creation reference for good,
// which is why callers can be given borrowed pointers.
std::array<std::atomic<PyObject*>, kExceptionClassCount> class_cells{};

PyObject* create_exception_class(ExceptionClass cls) {
  std::string qualified = std::string("_internal_bindings.") + exception_class_name(cls);
  Ref base = Ref::borrow(PyExc_Exception);
  PyObject* created = PyErr_NewExceptionWithDoc(qualified.c_str(), nullptr, base.get(), nullptr);
  if (created == nullptr) {
    pyapi::PendingError cause = pyapi::PendingError::fetch();
    // A cause is needed even if the failed call left no error pending, so a SystemError is raised
    // and fetched to serve as one.
    if (!cause) {
      pyapi::raise(PyExc_SystemError, "attempted to fetch exception but none was set");
      cause = pyapi::PendingError::fetch();
    }
    PyObject* panic = pyapi::panic_exception_type();
    pyapi::raise_with_cause(panic != nullptr ? panic : PyExc_SystemError,
                            "Failed to initialize new exception type.", std::move(cause));
  }
  return created;
}

}  // namespace

const char* exception_class_name(ExceptionClass cls) { return kClassNames[static_cast<std::size_t>(cls)]; }

DeferredException to_python_exception(LlmError error) {
  const Mapping& mapping = kMappings[static_cast<std::size_t>(error.kind())];
  ExceptionArgs args;
  args.message = llm_error_to_string(error);
  // Tests whether a fixed status exists, not its value: a Network error always reports 0, a rate
  // limit 429, and a Server error whose own status is 503 reports 503, or 0 when it has none.
  args.status_code = mapping.fixed_status ? *mapping.fixed_status : error.status().value_or(0);
  args.is_transient = mapping.transient;
  args.error_type = std::string(error.name());
  return DeferredException{mapping.cls, std::move(args)};
}

PyObject* exception_type_object(ExceptionClass cls) {
  std::atomic<PyObject*>& cell = class_cells[static_cast<std::size_t>(cls)];
  if (PyObject* existing = cell.load(std::memory_order_acquire)) return existing;
  PyObject* created = create_exception_class(cls);
  if (created == nullptr) return nullptr;
  // Making the class runs Python code, so another thread may have stored one
  // meanwhile; only the stored class is ever handed out.
  PyObject* expected = nullptr;
  if (!cell.compare_exchange_strong(expected, created, std::memory_order_acq_rel)) {
    Py_DECREF(created);
    return expected;
  }
  return created;
}

Ref build_exception_args(ExceptionArgs args) {
  Ref message = Ref::steal(
      PyUnicode_FromStringAndSize(args.message.data(), static_cast<Py_ssize_t>(args.message.size())));
  // The Python string holds its own copy, so the native text is freed before further objects are
  // made.
  args.message = std::string();
  if (!message) return {};
  Ref status = Ref::steal(PyLong_FromUnsignedLong(args.status_code));
  if (!status) return {};
  Ref transient = pyapi::boolean(args.is_transient);
  Ref error_type = Ref::steal(
      PyUnicode_FromStringAndSize(args.error_type.data(), static_cast<Py_ssize_t>(args.error_type.size())));
  args.error_type = std::string();
  if (!error_type) return {};
  // PyTuple_Pack takes its own reference to each item, so the four Refs may release theirs on
  // return.
  return Ref::steal(PyTuple_Pack(4, message.get(), status.get(), transient.get(), error_type.get()));
}

Ref make_exception(DeferredException exception) {
  PyObject* cls = exception_type_object(exception.cls);
  if (cls == nullptr) return {};
  Ref args = build_exception_args(std::move(exception.args));
  if (!args) return {};
  // The tuple is spread into four positional arguments, which the base Exception stores as `args`.
  return Ref::steal(PyObject_CallObject(cls, args.get()));
}

void raise_exception(DeferredException exception) {
  Ref instance = make_exception(std::move(exception));
  // An empty instance means the failing step's error is already pending, and it is left to stand
  // as the raised one.
  if (instance) PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.get())), instance.get());
}

bool add_exception_class(pyapi::Borrowed module, ExceptionClass cls) {
  PyObject* type = exception_type_object(cls);
  if (type == nullptr) return false;
  Ref name = Ref::steal(PyUnicode_FromString(exception_class_name(cls)));
  return name && pyapi::add_to_module(module, name, type);
}

}  // namespace drova::bindings
