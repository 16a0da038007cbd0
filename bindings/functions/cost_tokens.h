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

#include <span>
#include <vector>

#include "bindings/python.h"
#include "core/model/messages.h"
#include "core/tokens/token_counter.h"

namespace drova::bindings {

PyMethodDef* completion_cost_function();
PyMethodDef* completion_cost_with_cache_function();
PyMethodDef* count_tokens_function();
PyMethodDef* count_request_tokens_function();

// The texts of each message that a request's token count reads, one entry per
// message (possibly without texts): the content of system, developer, tool and
// function messages; a user message's text or its "text" parts in order; an
// assistant message's content, or when it has none the arguments of each tool
// call. Names, ids, refusals and function calls count nothing. The views point
// into `messages`, which must outlive the result.
std::vector<tokens::MessageTexts> message_texts(std::span<const model::Message> messages);

}  // namespace drova::bindings
