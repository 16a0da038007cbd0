/*
 * Gives Python access to two sources of provider data: the embedded registry, which is only read
 * here, and the global custom registry, which calls can add to and remove from. The two listing
 * functions go through `registry()` and convert a copy of its data. The two custom functions bind
 * and convert one argument, then call the custom registry. Failures reported by either source
 * reach Python as RuntimeError.
 */
#include "bindings/functions/providers.h"

#include <array>
#include <string>
#include <vector>

#include "bindings/classes/provider_config.h"
#include "bindings/pyapi/args.h"
#include "bindings/pyapi/convert.h"
#include "bindings/pyapi/entry.h"
#include "core/error/llm_error.h"
#include "core/provider/custom_registry.h"
#include "core/provider/registry.h"

namespace drova::bindings {
namespace {

using pyapi::Ref;

// The embedded registry, or null with RuntimeError set when it failed to parse.
const provider::ProviderRegistry* registry() {
  // Bound by reference, and its address is returned, so callers rely on `embedded()` handing out
  // an object that outlives this call.
  const provider::ProviderRegistry& embedded = provider::ProviderRegistry::embedded();
  if (embedded.ok()) return &embedded;
  // The error is dereferenced only after `ok()` has returned false.
  pyapi::raise(PyExc_RuntimeError, "server error: " + *embedded.error());
  return nullptr;
}

PyObject* all_providers(PyObject*, PyObject*) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    const provider::ProviderRegistry* providers = registry();
    if (providers == nullptr) return nullptr;
    // Copies first, so the objects share nothing with the registry.
    std::vector<model::ProviderConfig> copies = providers->providers();
    return pyapi::Convert<std::vector<model::ProviderConfig>>::to_python(copies).release();
  });
}

PyObject* complex_provider_names(PyObject*, PyObject*) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    const provider::ProviderRegistry* providers = registry();
    if (providers == nullptr) return nullptr;
    // Copies the names into a vector of strings because the conversion below works on that type,
    // whatever container holds them.
    std::vector<std::string> names(providers->complex_names().begin(), providers->complex_names().end());
    return pyapi::Convert<std::vector<std::string>>::to_python(names).release();
  });
}

PyObject* register_custom_provider(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    static const char* const names[] = {"config"};
    static const pyapi::ParamList params{nullptr, "register_custom_provider", names, 1};
    std::array<Ref, 1> slots;
    if (!pyapi::bind_arguments(params, args, nargs, kwnames, slots)) return nullptr;
    model::CustomProviderConfig config;
    if (!pyapi::convert_argument("config", slots[0], config)) return nullptr;
    // `config` is moved from here and must not be read afterwards; the message below is built from
    // the returned error alone.
    auto registered = provider::CustomProviderRegistry::global().register_provider(std::move(config));
    if (!registered) {
      pyapi::raise(PyExc_RuntimeError, llm_error_to_string(registered.error()));
      return nullptr;
    }
    return pyapi::none().release();
  });
}

PyObject* unregister_custom_provider(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    static const char* const names[] = {"name"};
    static const pyapi::ParamList params{nullptr, "unregister_custom_provider", names, 1};
    std::array<Ref, 1> slots;
    if (!pyapi::bind_arguments(params, args, nargs, kwnames, slots)) return nullptr;
    std::string name;
    if (!pyapi::convert_argument("name", slots[0], name)) return nullptr;
    // Two levels of result: a failure raises, while a false value inside a successful result is no
    // error and is returned to Python as False.
    auto removed = provider::CustomProviderRegistry::global().unregister(name);
    if (!removed) {
      pyapi::raise(PyExc_RuntimeError, llm_error_to_string(removed.error()));
      return nullptr;
    }
    return pyapi::boolean(*removed).release();
  });
}

// METH_NOARGS fits the two-parameter wrappers: the interpreter itself rejects any argument, so
// they bind nothing. The wrappers that take arguments have another signature and need
// `method_pointer` to be stored in the same field.
PyMethodDef all_providers_definition = {"all_providers", &all_providers, METH_NOARGS, "all_providers()\n--\n\n"};
PyMethodDef complex_provider_names_definition = {"complex_provider_names", &complex_provider_names, METH_NOARGS,
                                                 "complex_provider_names()\n--\n\n"};
PyMethodDef register_custom_provider_definition = {
    "register_custom_provider", pyapi::method_pointer(&register_custom_provider), METH_FASTCALL | METH_KEYWORDS,
    "register_custom_provider(config)\n--\n\n"};
PyMethodDef unregister_custom_provider_definition = {
    "unregister_custom_provider", pyapi::method_pointer(&unregister_custom_provider), METH_FASTCALL | METH_KEYWORDS,
    "unregister_custom_provider(name)\n--\n\n"};

}  // namespace

// The interpreter keeps this pointer in function objects made from it, so the definition must be
// static rather than a local copy.
PyMethodDef* all_providers_function() { return &all_providers_definition; }
PyMethodDef* complex_provider_names_function() { return &complex_provider_names_definition; }
PyMethodDef* register_custom_provider_function() { return &register_custom_provider_definition; }
PyMethodDef* unregister_custom_provider_function() { return &unregister_custom_provider_definition; }

}  // namespace drova::bindings
