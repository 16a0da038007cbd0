#include "bindings/module_exec.h"

namespace drova::bindings {

int module_exec(PyObject* /*module*/) {
  // Registration order: init_async_runtime, the classes, the module functions,
  // the exception classes, DrovaLlmErrorInfo, drova_llm_error_info.
  return 0;
}

}  // namespace drova::bindings
