#include "bindings/client/stream.h"

namespace drova::bindings::detail {

pyapi::Ref make_waker(std::shared_ptr<StreamPort> port) {
  return make_callback([port = std::move(port)](std::span<PyObject* const> args) -> pyapi::Ref {
    if (args.size() == 1) port->wake(args[0]);
    return pyapi::none();
  });
}

pyapi::Ref make_forgetter(std::weak_ptr<StreamPort> port) {
  // Weak: a waiting future must not keep the channel alive (the channel holds
  // the future, which holds this callback).
  return make_callback([port = std::move(port)](std::span<PyObject* const> args) -> pyapi::Ref {
    if (args.size() == 1 && future_cancelled(args[0])) {
      if (auto live = port.lock()) live->forget(args[0]);
    }
    return pyapi::none();
  });
}

pyapi::Ref stop_iteration_value() { return pyapi::Ref::steal(PyObject_CallNoArgs(PyExc_StopAsyncIteration)); }

}  // namespace drova::bindings::detail
