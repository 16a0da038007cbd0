// A pilot client class on the request-method frame and the bridge.
//
// `PilotClient` is declared exactly as the module's client class is: a
// thread-bound holder of a shared native handle with rows of awaitable
// methods and a streaming method. Its tasks are test coroutines on the
// runtime (scripted waits, results, errors and faults, and scripted item
// streams) that count what they do, so the tests can see cancellation,
// back-pressure and releases from the native side.
#pragma once

#include "bindings/pyapi/ref.h"

namespace drova::pilot {

// Adds PilotClient's functions (make_client, bridge_stats, ...) to the module.
bool add_pilot_client(PyObject* module);

}  // namespace drova::pilot
