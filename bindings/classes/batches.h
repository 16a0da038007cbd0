// The Python classes of the batches endpoint: BatchStatus, the state of a
// batch job.
//
// One shared object per variant, created with the class and never released;
// usable from any Python thread. Everything here needs the interpreter lock.
#pragma once

#include "bindings/pyapi/classes.h"
#include "core/model/batches.h"

namespace drova::pyapi {

template <>
struct PyClass<model::BatchStatus> : Enum<model::BatchStatus> {
  static constexpr const char* name = "BatchStatus";
  static constexpr EnumVariant variants[] = {
      {"VALIDATING", "validating"}, {"FAILED", "failed"},       {"IN_PROGRESS", "in_progress"},
      {"FINALIZING", "finalizing"}, {"COMPLETED", "completed"}, {"EXPIRED", "expired"},
      {"CANCELLING", "cancelling"}, {"CANCELLED", "cancelled"},
  };
};

}  // namespace drova::pyapi
