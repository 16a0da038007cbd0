// The module's 17 exception classes and the mapping of `LlmError` onto them.
//
// A failed asynchronous operation ends, on a runtime worker without the
// interpreter lock, in `to_python_exception`, which picks the class and the four
// arguments (message, status_code, is_transient, error_type) and creates no
// Python object. The resulting `DeferredException` is moved to a thread that
// holds the lock and only there turned into the exception instance
// (`make_exception`) or raised (`raise_exception`).
//
// Each class derives directly from Exception, is named "_internal_bindings.X",
// has no docstring and no attributes of its own, and is created once per process
// (at import, or at its first delivery) and never released.
//
// Thread-safety: `to_python_exception`, `exception_class_name` and the value
// types work on any thread; everything that touches Python needs the lock.
#pragma once

#include <cstdint>
#include <string>

#include "bindings/pyapi/ref.h"
#include "core/error/llm_error.h"

namespace drova::bindings {

// In the order in which the module registers them.
enum class ExceptionClass : std::uint8_t {
  Authentication,         // AuthenticationError
  RateLimited,            // RateLimitedError
  BadRequest,             // BadRequestError
  ContextWindowExceeded,  // ContextWindowExceededError
  ContentPolicy,          // ContentPolicyError
  NotFound,               // NotFoundError
  Server,                 // ServerError
  ServiceUnavailable,     // ServiceUnavailableError
  Timeout,                // DrovaLlmTimeoutError
  Streaming,              // StreamingError
  EndpointNotSupported,   // EndpointNotSupportedError
  InvalidHeader,          // InvalidHeaderError
  Serialization,          // SerializationError
  BudgetExceeded,         // BudgetExceededError
  HookRejected,           // HookRejectedError
  Internal,               // InternalError
  Network,                // DrovaLlmError (the only kind without a class of its own)
};
inline constexpr int kExceptionClassCount = 17;

// The class name, "AuthenticationError" ... "DrovaLlmError".
const char* exception_class_name(ExceptionClass cls);

// The four values of a mapped exception's args, before they are Python objects.
struct ExceptionArgs {
  std::string message;       // the error's display text
  std::uint16_t status_code = 0;  // 0 when no status applies
  bool is_transient = false;
  std::string error_type;    // the kind's name, "RateLimited"
};

// A mapped failure waiting for delivery; holds no Python object.
struct DeferredException {
  ExceptionClass cls;
  ExceptionArgs args;
};

// Maps an error to its class and arguments. Creates no Python object; safe on
// any thread without the lock.
DeferredException to_python_exception(LlmError error);

// The class object (borrowed; the process keeps it), created on first use.
// Null with the panic exception set ("Failed to initialize new exception
// type.", the interpreter's error as its cause) when it cannot be made.
PyObject* exception_type_object(ExceptionClass cls);

// (message, status_code, is_transient, error_type) as a new tuple.
pyapi::Ref build_exception_args(ExceptionArgs args);

// The exception instance: the class called with the four arguments. On
// failure the error of the failing step is pending and the Ref is empty.
pyapi::Ref make_exception(DeferredException exception);

// Sets the mapped exception as the pending Python error.
void raise_exception(DeferredException exception);

// Adds the class under its name (creating it first); false with the error set.
bool add_exception_class(pyapi::Borrowed module, ExceptionClass cls);

}  // namespace drova::bindings
