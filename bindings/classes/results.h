// Python objects made from the client's results.
//
// Each `wrap` moves a decoded core record into a new object of its Python
// class: no copy, no re-encoding, and the object is indistinguishable from one
// made by the class's constructor or `from_json`. Returns a new reference, or
// null with the Python error set (the record is then released). Needs the
// interpreter lock (a runtime thread must take it first).
#pragma once

#include "bindings/python.h"
#include "core/model/chat_response.h"
#include "core/model/embeddings.h"

namespace drova::bindings {

PyObject* wrap(model::ChatCompletionResponse&& response);
PyObject* wrap(model::ChatCompletionChunk&& chunk);
PyObject* wrap(model::EmbeddingResponse&& response);

}  // namespace drova::bindings
