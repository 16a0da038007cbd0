// The module functions that price completions and count tokens without a
// client: `completion_cost`, `completion_cost_with_cache`, `count_tokens` and
// `count_request_tokens`.
//
// Each runs to completion on the calling thread with the interpreter lock held
// (the first count of a tokenizer family may download its definition meanwhile).
// Arguments are converted in parameter order and the first failure is raised;
// an unpriced model gives None, and token-counting errors become RuntimeError
// with the error's display text. The definitions have static storage.
#pragma once

#include "bindings/python.h"

namespace drova::bindings {

PyMethodDef* completion_cost_function();
PyMethodDef* completion_cost_with_cache_function();
PyMethodDef* count_tokens_function();

}  // namespace drova::bindings
