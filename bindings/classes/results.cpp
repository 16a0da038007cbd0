/*
 * Moves each finished client result into a new Python object and hands the caller the owning
 * reference; the included class headers supply the bindings that `create_object` needs.
 */
#include "bindings/classes/results.h"

#include <utility>

#include "bindings/classes/embeddings.h"
#include "bindings/classes/stream.h"

namespace drova::bindings {

PyObject* wrap(model::ChatCompletionResponse&& response) {
  // `response` has a name and so counts as an lvalue; `std::move` is what keeps this a move.
  return pyapi::create_object<model::ChatCompletionResponse>(std::move(response)).release();
}

PyObject* wrap(model::ChatCompletionChunk&& chunk) {
  return pyapi::create_object<model::ChatCompletionChunk>(std::move(chunk)).release();
}

PyObject* wrap(model::EmbeddingResponse&& response) {
  return pyapi::create_object<model::EmbeddingResponse>(std::move(response)).release();
}

}  // namespace drova::bindings
