// `DrovaLlmErrorInfo` and `drova_llm_error_info`: an exception's details as a
// small immutable record.
//
// `drova_llm_error_info(err)` reads `err.args[1:4]` (status code, transient
// flag, error type) as the mapped exceptions carry them and never fails on what
// it is given: whatever cannot be read takes its neutral default (0, False, "").
// The class has no constructor; its getters take a shared borrow.
//
// Thread-safety: needs the interpreter lock.
#pragma once

#include <cstdint>
#include <string>

#include "bindings/pyapi/record.h"

namespace drova::bindings {

struct ErrorInfo {
  std::uint16_t status_code = 0;
  bool is_transient = false;
  std::string error_type;
};

// The definition of the module function (static storage).
PyMethodDef* error_info_function();

}  // namespace drova::bindings

namespace drova::pyapi {

template <>
struct PyClass<bindings::ErrorInfo> : Record<bindings::ErrorInfo> {
  static constexpr const char* name = "DrovaLlmErrorInfo";
  static constexpr bool constructible = false;
  static constexpr bool borrow_tracked = true;
  static constexpr auto fields = std::tuple{
      field(&bindings::ErrorInfo::status_code, "status_code",
            "HTTP status code for this error (0 means no associated status)."),
      field(&bindings::ErrorInfo::is_transient, "is_transient",
            "Returns `true` if the error is transient and a retry may succeed."),
      field(&bindings::ErrorInfo::error_type, "error_type",
            "Machine-readable error category string for matching and logging."),
  };
};

}  // namespace drova::pyapi
