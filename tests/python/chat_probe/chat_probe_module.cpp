// `_drova_chat_probe`: a test-only extension holding the module's own classes
// (registered by the same module_exec) plus functions that reach what the
// client's methods use and Python cannot call directly:
//   core_chat_request(req)         the core request of a ChatCompletionRequest,
//                                  as (JSON text of the record, logit_bias keys
//                                  in the record's order or None)
//   chat_response_from_core(text)  a ChatCompletionResponse made as the client
//                                  makes it: the core decoder, then `wrap`
//   chat_chunk_from_core(text)     the same for a stream chunk
//   embedding_response_from_core(text)
//                                  the same for an embeddings answer
#include <string>
#include <string_view>
#include <utility>

#include "bindings/classes/chat_request_conversion.h"
#include "bindings/classes/results.h"
#include "bindings/module_exec.h"
#include "bindings/pyapi/classes.h"
#include "core/json/value.h"
#include "core/model/chat_response.h"
#include "core/model/embeddings.h"

namespace drova::probe {
namespace {

using pyapi::Ref;

PyObject* core_chat_request(PyObject*, PyObject* request) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    auto core = bindings::core_chat_request(request);
    if (!core) return nullptr;
    Ref keys = pyapi::none();
    if (core->logit_bias) {
      keys = Ref::steal(PyList_New(0));
      for (const auto& entry : *core->logit_bias) {
        Ref key = pyapi::Convert<std::string>::to_python(entry.first);
        if (!key || PyList_Append(keys.get(), key.get()) < 0) return nullptr;
      }
    }
    Ref text = pyapi::Convert<std::string>::to_python(json::to_string(json::encode(*core)));
    if (!text) return nullptr;
    return PyTuple_Pack(2, text.get(), keys.get());
  });
}

// The text parsed into a value, as the client's response path has it.
bool parse_body(PyObject* text, json::Value& out) {
  std::string body;
  if (!pyapi::Convert<std::string>::from_python(text, body)) return false;
  auto parsed = json::parse(body);
  if (!parsed) {
    pyapi::raise(PyExc_ValueError, parsed.error().to_string());
    return false;
  }
  out = std::move(*parsed);
  return true;
}

PyObject* chat_response_from_core(PyObject*, PyObject* text) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    json::Value body;
    if (!parse_body(text, body)) return nullptr;
    auto decoded = model::deserialize_chat_completion_response(std::move(body));
    if (!decoded) {
      pyapi::raise(PyExc_ValueError, decoded.error().to_string());
      return nullptr;
    }
    return bindings::wrap(std::move(*decoded));
  });
}

PyObject* chat_chunk_from_core(PyObject*, PyObject* text) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    std::string event;
    if (!pyapi::Convert<std::string>::from_python(text, event)) return nullptr;
    auto decoded = model::deserialize_chat_completion_chunk(event, json::Family::Core);
    if (!decoded) {
      pyapi::raise(PyExc_ValueError, decoded.error().to_string());
      return nullptr;
    }
    return bindings::wrap(std::move(*decoded));
  });
}

PyObject* embedding_response_from_core(PyObject*, PyObject* text) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    json::Value body;
    if (!parse_body(text, body)) return nullptr;
    auto decoded = model::deserialize_embedding_response(std::move(body));
    if (!decoded) {
      pyapi::raise(PyExc_ValueError, decoded.error().to_string());
      return nullptr;
    }
    return bindings::wrap(std::move(*decoded));
  });
}

PyMethodDef probe_functions[] = {
    {"core_chat_request", &core_chat_request, METH_O, nullptr},
    {"chat_response_from_core", &chat_response_from_core, METH_O, nullptr},
    {"chat_chunk_from_core", &chat_chunk_from_core, METH_O, nullptr},
    {"embedding_response_from_core", &embedding_response_from_core, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

int probe_exec(PyObject* module) {
  if (bindings::module_exec(module) < 0) return -1;
  return PyModule_AddFunctions(module, probe_functions);
}

PyModuleDef_Slot probe_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&probe_exec)},
    {0, nullptr},
};

PyModuleDef probe_def = {
    PyModuleDef_HEAD_INIT, "_drova_chat_probe", "", 0, nullptr, probe_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace drova::probe

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__drova_chat_probe() {
  return PyModuleDef_Init(&drova::probe::probe_def);
}
