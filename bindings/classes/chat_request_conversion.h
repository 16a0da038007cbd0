// From the value of a Python ChatCompletionRequest to the core request that
// the client sends.
//
// Every field moves across unchanged except the free-JSON texts, `extra_body`
// and each tool's `parameters`, which are parsed into JSON values. A text that
// does not parse is refused, naming the field, before anything is sent: the
// request never goes out without the settings the caller gave.
//
// `chat_request_from_python` is plain C++ and safe on any thread; the object
// forms need the interpreter lock.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "bindings/pyapi/ref.h"
#include "core/json/error.h"
#include "core/model/chat_request.h"
#include "core/model/core_chat_request.h"

namespace drova::bindings {

// A free-JSON field whose text is not JSON: `field` names it ("extra_body",
// "tools[1].function.parameters"), `error` is the JSON reader's failure.
struct ChatRequestConversionError {
  std::string field;
  json::Error error;

  // "invalid JSON in {field}: {reader's text}".
  std::string to_string() const;
};

// Consumes the class value and returns the core request, or the first field
// (extra_body first, then the tools in order) whose JSON text does not parse.
std::expected<model::CoreChatCompletionRequest, ChatRequestConversionError> chat_request_from_python(
    model::ChatCompletionRequest&& value);

// The same for a request value already copied out of its object; on failure
// raises ValueError with the error's text and returns empty.
std::optional<model::CoreChatCompletionRequest> core_chat_request(model::ChatCompletionRequest&& value);

// Copies the value of `request`, which must be a ChatCompletionRequest (or an
// instance of a subclass), and converts it. Empty with the error set: the cast
// TypeError ("'{}' object is not an instance of 'ChatCompletionRequest'") or
// the ValueError of a free-JSON field.
std::optional<model::CoreChatCompletionRequest> core_chat_request(pyapi::Borrowed request);

}  // namespace drova::bindings
