// create_client, create_client_from_json and ensure_crypto_provider.
//
// They run to completion on the calling thread with the interpreter lock held
// (building the HTTP client included). A client that cannot be built raises
// RuntimeError with the error's display text.
#include <array>
#include <optional>
#include <string>

#include "bindings/client/default_client.h"
#include "core/client/file_config.h"
#include "core/client/llm_client.h"
#include "core/http/crypto_provider.h"

namespace drova::bindings {
namespace {

using pyapi::Ref;

// Converts a parameter that may be omitted or None (both: absent).
template <typename T>
bool optional_argument(const char* name, const Ref& slot, std::optional<T>& out) {
  // Leaves `out` empty and reports success, so absence stays distinct from a given value:
  // timeout_secs=0 arrives as a present 0, timeout_secs=None as no value at all.
  if (!slot || slot.get() == Py_None) return true;
  // Converted into a local first, so `out` is not touched when the conversion fails.
  T value{};
  if (!pyapi::convert_argument(name, slot, value)) return false;
  out = std::move(value);
  return true;
}

// Shared last step of both factories: a failed result becomes a pending RuntimeError and null,
// while a built handle is moved into a new Python object whose reference goes to the caller.
PyObject* client_object(Result<client::ClientHandle> built) {
  if (!built) {
    pyapi::raise(PyExc_RuntimeError, llm_error_to_string(built.error()));
    return nullptr;
  }
  return pyapi::create_object<ClientValue>(ClientValue(std::move(*built))).release();
}

PyObject* create_client(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    // The order fixes the slot numbers used below, and the names are the accepted keywords. Adding
    // a parameter means changing this list, the array size, the conversions and the signature text
    // together.
    static const char* const names[] = {"api_key", "base_url", "timeout_secs", "max_retries", "model_hint"};
    static const pyapi::ParamList params{nullptr, "create_client", names, 1};
    std::array<Ref, 5> slots;
    if (!pyapi::bind_arguments(params, args, nargs, kwnames, slots)) return nullptr;
    std::string api_key;
    std::optional<std::string> base_url, model_hint;
    std::optional<std::uint64_t> timeout_secs;
    std::optional<std::uint32_t> max_retries;
    // The chain stops at the first argument that fails, so its error is the one the caller sees.
    // `api_key` goes through the plain conversion because it has no default; None is not treated
    // as absent there.
    if (!pyapi::convert_argument("api_key", slots[0], api_key) ||
        !optional_argument("base_url", slots[1], base_url) ||
        !optional_argument("timeout_secs", slots[2], timeout_secs) ||
        !optional_argument("max_retries", slots[3], max_retries) ||
        !optional_argument("model_hint", slots[4], model_hint)) {
      return nullptr;
    }
    return client_object(client::client_from_parameters(std::move(api_key), std::move(base_url), timeout_secs,
                                                        max_retries, std::move(model_hint)));
  });
}

PyObject* create_client_from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    static const char* const names[] = {"json"};
    static const pyapi::ParamList params{nullptr, "create_client_from_json", names, 1};
    std::array<Ref, 1> slots;
    if (!pyapi::bind_arguments(params, args, nargs, kwnames, slots)) return nullptr;
    std::string text;
    if (!pyapi::convert_argument("json", slots[0], text)) return nullptr;
    // The JSON is read by the core, so malformed text and a client that cannot be built end in the
    // same RuntimeError.
    Result<client::ClientHandle> built = client::client_from_json(text);
    text = std::string();
    return client_object(std::move(built));
  });
}

PyObject* ensure_crypto_provider(PyObject*, PyObject*) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    http::install_crypto_provider();
    return pyapi::none().release();
  });
}

// CPython reads the part before "--" as the text signature shown by help() and inspect. It does
// not bind arguments: the defaults written here only describe what the function does with empty
// slots.
PyMethodDef create_client_definition = {
    "create_client", pyapi::method_pointer(&create_client), METH_FASTCALL | METH_KEYWORDS,
    "create_client(api_key, base_url=None, timeout_secs=None, max_retries=None, model_hint=None)\n--\n\n"};

PyMethodDef create_client_from_json_definition = {"create_client_from_json",
                                                  pyapi::method_pointer(&create_client_from_json),
                                                  METH_FASTCALL | METH_KEYWORDS, "create_client_from_json(json)\n--\n\n"};

PyMethodDef ensure_crypto_provider_definition = {"ensure_crypto_provider", &ensure_crypto_provider, METH_NOARGS,
                                                 "ensure_crypto_provider()\n--\n\n"};

}  // namespace

// The definitions have static storage because a Python function object keeps the pointer to its
// definition; callers must not free it.
PyMethodDef* create_client_function() { return &create_client_definition; }
PyMethodDef* create_client_from_json_function() { return &create_client_from_json_definition; }
PyMethodDef* ensure_crypto_provider_function() { return &ensure_crypto_provider_definition; }

}  // namespace drova::bindings
