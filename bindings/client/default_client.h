// `DefaultClient`, `ChatStreamIterator` and the module functions that make
// clients: `create_client`, `create_client_from_json`, `ensure_crypto_provider`.
//
// A DefaultClient holds one shared reference to an immutable LlmClient and the
// identity of the thread that created it; every method checks that it is
// called there. Its awaitable methods are rows of the request-method frame
// (method_frame.h) in the table of default_client.cpp: adding a method is one
// row naming the method, its parameter and the LlmClient operation (or a task
// body of the same shape). `chat_stream` returns a ChatStreamIterator
// (stream.h), which any thread with a running loop may iterate; its class is
// not a module attribute. Neither class can be instantiated from Python.
//
// Releasing a DefaultClient on any thread hands the LlmClient reference to the
// runtime (thread_bound.h); tasks in flight keep their own references.
//
// Thread-safety: needs the interpreter lock.
#pragma once

#include <tuple>

#include "bindings/classes/stream.h"
#include "bindings/client/bridge.h"
#include "bindings/client/stream.h"
#include "bindings/client/thread_bound.h"
#include "bindings/pyapi/classes.h"
#include "core/client/llm_client.h"
#include "core/model/chat_response.h"

namespace drova::bindings {

using ClientValue = BoundHandle<client::ClientHandle>;
using ChatStreamValue = StreamIterator<model::ChatCompletionChunk>;

// A client's tasks run on the strand of its transfers.
template <>
struct TaskPlacement<client::ClientHandle> {
  static http::TaskStrand strand(const client::ClientHandle& handle) { return handle->http()->strand(); }
};

// The module functions' definitions (static storage).
PyMethodDef* create_client_function();
PyMethodDef* create_client_from_json_function();
PyMethodDef* ensure_crypto_provider_function();

}  // namespace drova::bindings

namespace drova::pyapi {

template <>
struct PyClass<bindings::ClientValue> : Record<bindings::ClientValue> {
  static constexpr const char* name = "DefaultClient";
  static constexpr const char* unsendable_name = "_internal_bindings::DefaultClient";
  static constexpr bool constructible = false;
  static constexpr bool borrow_tracked = true;
  static constexpr auto fields = std::tuple{};
  static std::span<const PyMethodDef> methods();
};

template <>
struct PyClass<bindings::ChatStreamValue> : Record<bindings::ChatStreamValue> {
  static constexpr const char* name = "ChatStreamIterator";
  static constexpr bool constructible = false;
  static constexpr bool borrow_tracked = true;
  static constexpr auto fields = std::tuple{};
  static std::span<const PyType_Slot> slots() {
    return bindings::StreamIteratorSlots<model::ChatCompletionChunk>::slots();
  }
};

}  // namespace drova::pyapi
