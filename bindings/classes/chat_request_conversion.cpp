/*
 * Turns the value of a Python request into the core request in three nested steps. The object form
 * copies the value out and hands it to the value form, which calls chat_request_from_python, the
 * step that does the work without touching Python state. JSON texts go through parse_text, which
 * reports failure by its result and a filled error; the value form turns that error into a
 * ValueError.
 */
#include "bindings/classes/chat_request_conversion.h"

#include <utility>

#include "bindings/classes/chat_request.h"
#include "core/json/value.h"

namespace drova::bindings {

namespace {

// Parses one optional free-JSON text; the text is released either way.
bool parse_text(std::optional<std::string>&& text, std::optional<json::Value>& out, std::string&& field,
                std::optional<ChatRequestConversionError>& failure) {
  // An absent text counts as success and leaves `out` as it was; the text `null` is present and
  // does get parsed.
  if (!text) return true;
  auto parsed = json::parse(*text);
  // Empties the caller's own optional, since `text` is only a reference to it. The value or error
  // in `parsed` is used afterwards, so neither may point into this string.
  text.reset();
  if (!parsed) {
    failure = ChatRequestConversionError{std::move(field), std::move(parsed.error())};
    return false;
  }
  out = std::move(*parsed);
  return true;
}

}  // namespace

std::string ChatRequestConversionError::to_string() const {
  return "invalid JSON in " + field + ": " + error.to_string();
}

std::expected<model::CoreChatCompletionRequest, ChatRequestConversionError> chat_request_from_python(
    model::ChatCompletionRequest&& value) {
  std::optional<ChatRequestConversionError> failure;
  model::CoreChatCompletionRequest core;
  if (!parse_text(std::move(value.extra_body), core.extra_body, "extra_body", failure)) {
    return std::unexpected(std::move(*failure));
  }
  // Absent tools stay absent, while an empty list becomes a present, empty list.
  if (value.tools) {
    auto& tools = core.tools.emplace();
    tools.reserve(value.tools->size());
    for (std::size_t i = 0; i < value.tools->size(); ++i) {
      model::ChatCompletionTool& tool = (*value.tools)[i];
      model::CoreChatCompletionTool& out = tools.emplace_back();
      out.tool_type = tool.tool_type;
      out.function.name = std::move(tool.function.name);
      out.function.description = std::move(tool.function.description);
      out.function.strict = tool.function.strict;
      if (!parse_text(std::move(tool.function.parameters), out.function.parameters,
                      "tools[" + std::to_string(i) + "].function.parameters", failure)) {
        return std::unexpected(std::move(*failure));
      }
    }
  }
  // These moves are written out by hand, so a field added to both records is silently dropped
  // until it gets a line here.
  core.model = std::move(value.model);
  core.messages = std::move(value.messages);
  core.temperature = value.temperature;
  core.top_p = value.top_p;
  core.n = value.n;
  core.stream = value.stream;
  core.stop = std::move(value.stop);
  core.max_tokens = value.max_tokens;
  core.presence_penalty = value.presence_penalty;
  core.frequency_penalty = value.frequency_penalty;
  core.logit_bias = std::move(value.logit_bias);  // already ordered by the keys' bytes
  core.user = std::move(value.user);
  core.tool_choice = std::move(value.tool_choice);
  core.parallel_tool_calls = value.parallel_tool_calls;
  core.response_format = std::move(value.response_format);
  core.stream_options = std::move(value.stream_options);
  core.seed = value.seed;
  core.reasoning_effort = value.reasoning_effort;
  return core;
}

std::optional<model::CoreChatCompletionRequest> core_chat_request(model::ChatCompletionRequest&& value) {
  auto converted = chat_request_from_python(std::move(value));
  if (!converted) {
    pyapi::raise(PyExc_ValueError, converted.error().to_string());
    return std::nullopt;
  }
  // Without the move, the whole request would be copied out of the expected.
  return std::move(*converted);
}

std::optional<model::CoreChatCompletionRequest> core_chat_request(pyapi::Borrowed request) {
  model::ChatCompletionRequest value;
  if (!pyapi::extract(request, value)) return std::nullopt;
  // Only the local copy is consumed, so the Python object keeps its values.
  return core_chat_request(std::move(value));
}

}  // namespace drova::bindings
