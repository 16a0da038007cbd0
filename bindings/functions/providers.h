// The module functions of the provider registries: `all_providers`,
// `complex_provider_names`, `register_custom_provider` and
// `unregister_custom_provider`.
//
// Each runs to completion on the calling thread with the interpreter lock held
// and returns new Python objects; library errors become RuntimeError with the
// error's display text. The definitions have static storage.
#pragma once

#include "bindings/python.h"

namespace drova::bindings {

PyMethodDef* all_providers_function();
PyMethodDef* complex_provider_names_function();
PyMethodDef* register_custom_provider_function();
PyMethodDef* unregister_custom_provider_function();

}  // namespace drova::bindings
